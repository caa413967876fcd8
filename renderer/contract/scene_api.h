// The scene-construction calls (mi_api_*) as the stand-in renderer offers
// them: the state of what they have half made, and the ways a test can make
// them fail as a real renderer might.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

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

// What the scene-construction calls have begun and not yet ended.
struct SceneConstruction {
  struct ParameterNode {
    miParameter parameter{};
    std::string name;
  };
  struct PendingProfile {
    std::string name;
    miLight_profile record{};
  };
  struct PendingDeclaration {
    std::string name;
    miParameter* result = nullptr;
    miParameter* parameters = nullptr;
    miFunction_decl record{};
  };
  struct PendingCall {
    miTag decl = miNULLTAG;
    std::string parameter;  // named by the last mi_api_parameter_name
    std::vector<Database::Value> values;
  };

  ApiFailures failures;
  std::deque<ParameterNode> nodes;  // stable addresses until the declaration ends
  std::optional<PendingProfile> profile;
  std::optional<PendingDeclaration> declaration;
  std::optional<PendingCall> call;

  // Forgets half-made profiles, declarations and calls, and clears the failures.
  void reset() { *this = SceneConstruction{}; }
};

}  // namespace renderer
