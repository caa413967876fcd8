// What the library's tests share: the built shader library loaded into the
// stand-in renderer once, a clean scene per test, and the renderer's
// accounting checked after every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/contract/database.h"
#include "renderer/contract/info_log.h"
#include "renderer/contract/setup_declaration.h"
#include "renderer/contract/shading.h"

namespace test {

// Loads JUPO_LIBRARY_PATH into the renderer the first time it is asked.
inline void load_library() {
  if (!renderer::shader_library(0)) renderer::load_shader_library(JUPO_LIBRARY_PATH);
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    load_library();
    renderer::reset_scene();
  }
  void TearDown() override {
    EXPECT_EQ(renderer::contract_problems(), std::vector<std::string>{});
    renderer::reset_scene();
  }
};

// A light and its instance; the instance's tag.
inline miTag add_light(const std::string& name, float exponent = 2, miVector origin = {0, 0, 0},
                       miVector axis = {0, 0, -1}, miVector c0 = {1, 0, 0}) {
  auto& db = renderer::Database::get();
  miLight light{};
  light.exponent = exponent;
  light.origin = origin;
  light.axis = axis;
  light.c0 = c0;
  const miTag item = db.add_light(light, name + "_shape");
  return db.add_instance(item, name);
}

// The light shader's declaration as the scene setup shader makes it,
// declared once per scene.
inline miTag light_shader_declaration() {
  auto& db = renderer::Database::get();
  if (miTag known = db.lookup("lprofile_lightshader")) return known;
  return db.declare("lprofile_lightshader", miTYPE_COLOR,
                    {{"color", miTYPE_COLOR, false, 0},
                     {"shadow", miTYPE_BOOLEAN, false, 0},
                     {"factor", miTYPE_SCALAR, false, 0},
                     {"start", miTYPE_SCALAR, false, 0},
                     {"stop", miTYPE_SCALAR, false, 0},
                     {"profile", miTYPE_LIGHTPROFILE, false, 0}},
                    1, miAPPLY_LIGHT);
}

inline const miLight& light_of(miTag instance) {
  auto& db = renderer::Database::get();
  return db.find(db.find(instance)->instance.item)->light;
}

}  // namespace test
