// A scene made real in a test's own renderer session: its text parsed, the library loaded and
// its lights equipped by the setup runs, as the commands do it. Failures are the test's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "renderer/contract/session.h"
#include "renderer/contract/setup_declaration.h"
#include "renderer/render/scene_render.h"
#include "renderer/scenes/scene_file.h"

namespace test {

// The scene of `text` (files named in it relative to `folder`), or an empty one.
inline renderer::Scene parsed_scene(const std::string& text, const std::string& name,
                                    const std::filesystem::path& folder) {
  auto scene = renderer::parse_scene(text, name, folder);
  EXPECT_TRUE(scene) << scene.error().text();
  return scene ? std::move(*scene) : renderer::Scene();
}

// The library (JUPO_LIBRARY_PATH) loaded into `session`, the scene's lights built and every
// setup entry run on them.
inline std::vector<miTag> equipped_lights(renderer::Session& session, const renderer::Scene& scene) {
  const auto loaded = session.libraries().load(JUPO_LIBRARY_PATH);
  EXPECT_TRUE(loaded) << loaded.error().text();
  renderer::declare_setup_shader(session.database());
  std::vector<miTag> lights = renderer::build_lights(session.database(), scene);
  for (const renderer::SceneSetup& entry : scene.setup)
    EXPECT_TRUE(renderer::run_setup(session, renderer::setup_run(entry, lights)));
  return lights;
}

}  // namespace test
