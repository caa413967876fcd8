// The scene-construction calls (mi_api_*) as the stand-in renderer offers
// them, and the ways a test can make them fail as a real renderer might.
#pragma once

#include <memory>
#include <string>

#include "renderer/contract/database.h"

namespace renderer {

// Each flag makes the named call fail once it is reached, until cleared.
struct ApiFailures {
  bool lightprofile_end = false;   // returns 0
  bool funcdecl_end = false;       // returns 0
  bool function_call = false;      // returns false
  bool function_call_end = false;  // returns 0
  bool shader_add = false;         // refuses the name
};
ApiFailures& api_failures();

// Forgets half-made profiles, declarations and calls (between tests).
void reset_scene_api();

// Makes the sampler of a light profile from its record, reading its file.
// Null with a message naming the file (and line) when it cannot be read.
std::shared_ptr<const ProfileSampler> make_profile_sampler(const miLight_profile& record,
                                                           const std::string& file, std::string* error);

}  // namespace renderer
