// The lamp's tilt of each scene light as a factor on its light: the TILT table of the profile
// that equips the light, at the light's "tilt".
#pragma once

#include <vector>

#include "renderer/scenes/scene_file.h"

namespace renderer {

// One factor per light of `scene`, in its order: the tilt factor of the profile file of the last
// setup entry that lists the light (the run that equips it last), at the light's tilt. 1 for a
// light without tilt, without a profile or whose profile has no TILT table, and where the file
// cannot be read (its setup run reports that).
std::vector<float> light_tilt_factors(const Scene& scene);

}  // namespace renderer
