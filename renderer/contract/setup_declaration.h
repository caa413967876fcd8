// The scene setup shader jupo_lprofile as the renderer knows it: its
// declaration (which the renderer reads before it can run the shader) and a
// run of it with a set of values.
#pragma once

#include <string>
#include <vector>

#include "renderer/contract/database.h"

namespace renderer {

class Session;

// The parameters of jupo_lprofile, in block order, with their types.
const std::vector<DeclaredParameter>& setup_shader_parameters();
// Declares "jupo_lprofile" (version 1) unless the database has it; its tag.
miTag declare_setup_shader(Database& db);

// The values of one run.
struct SetupRun {
  bool enable = true;
  bool verbose = false;
  miColor color{1, 1, 1, 1};
  bool shadow = true;
  float factor = 0;
  float start = 0;
  float stop = 0;
  std::string file;             // empty: no file (tag 0)
  int format = 0;
  int quality = 1;
  int nh_angle = 0;
  int nv_angle = 0;
  int flags = 0;
  std::vector<miTag> lights;    // every stored element of the light array
  int lights_start = 0;         // i_lights
  int lights_count = -1;        // n_lights; -1: all elements from the start
};

// Lays out jupo_lprofile's parameter block from the values; the call's tag.
miTag define_setup_call(Database& db, const SetupRun& run);
// Runs jupo_lprofile in the session with the values, as the renderer does
// before rendering; its result.
bool run_setup(Session& session, const SetupRun& run);

}  // namespace renderer
