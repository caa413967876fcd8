// What the commands that light a scene share: the scene file read, the log
// opened, a renderer session with the shader library, the scene's lights
// equipped by its setup runs, the work, the contract audit, the log written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "renderer/contract/session.h"
#include "renderer/scenes/scene_file.h"

namespace cli {

struct SceneRun {
  std::string scene;     // the scene file
  std::string log_file;  // "" for none
  bool quiet = false;    // no log or progress on standard error (but a failed setup run's messages)
  std::string camera;    // a glTF scene's camera, by name or index; "" for its first
  std::vector<std::string> shader_path;  // --shader-path: more folders a scene's "library" may come from
  // What the command makes of a scene without lights, for the warning that says so; "" for none.
  std::string without_lights;
};

// Reads the scene (status 2 when it cannot), shows its warnings on standard
// error ("lightprofile: warning: room.gltf: ignored: ...", also with quiet)
// and keeps them first in the log, calls `check` with it (its
// non-zero status ends the command before anything is loaded or written),
// warns of a scene without lights (run.without_lights), refuses a scene's
// library outside the trusted folders (status 2, before it is loaded),
// opens the log, loads the library (a scene's library that
// cannot serve: status 2; the default one: 1) and makes the setup runs,
// each after a line of the renderer's own naming it, then calls `work`
// when they all succeeded. Returns the command's exit status: `work`'s,
// or 1 when a setup run failed, the renderer's contract was not kept or
// the log could not be written.
int run_lit_scene(const SceneRun& run, const std::function<int(const renderer::Scene&)>& check,
                  const std::function<int(renderer::Session&, const renderer::Scene&,
                                          const std::vector<miTag>& lights)>& work);

}  // namespace cli
