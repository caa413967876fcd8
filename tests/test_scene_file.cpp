// Reading the scene file: a complete scene, the defaults, and one table of
// bad scenes with their messages.
#include "renderer/scenes/scene_file.h"

#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace renderer {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The scene, or a test failure with the reader's error (and an empty scene).
Scene parsed(const std::string& text, const std::string& name, const fs::path& folder) {
  auto scene = parse_scene(text, name, folder);
  if (!scene) {
    ADD_FAILURE() << scene.error().text();
    return Scene{};
  }
  return std::move(scene).value();
}

std::array<float, 4> rgba(const miColor& c) { return {c.r, c.g, c.b, c.a}; }


const char* const kScene = R"({
  "library": "../lib/jupo_lightprofile.so",
  "image":  {"width": 64, "height": 40},
  "camera": {"projection": "perspective", "position": [0, 1.6, 6], "look_at": [0, 1, 0], "up": [0, 1, 0], "fov": 55},
  "lights": [
    {"name": "L1", "position": [0, 3, 0], "direction": [0, -2, 0], "c0": [1, 0, 1], "decay": 1},
    {"name": "L2", "position": [2, 3, 0], "direction": [1, 0, 0]}
  ],
  "directional_lights": [{"direction": [0, -2, 0], "illuminance": 1000, "color": [1, 0.5, 0.25]}],
  "objects": [
    {"type": "plane",  "point": [0, 0, 0], "normal": [0, 1, 0], "albedo": [0.8, 0.8, 0.8]},
    {"type": "sphere", "center": [0, 1, 0], "radius": 0.3, "albedo": [0.5, 0.5, 0.5]},
    {"type": "box",    "min": [1, 0, 1], "max": [2, 1, 2]}
  ],
  "setup": [
    {"enable": true, "verbose": true, "color": [1, 0.5, 0.25, 2], "shadow": false, "factor": 0.25,
     "start": 1, "stop": 10, "file": "profiles/downlight.ies", "format": 1, "quality": 2,
     "nh_angle": 5, "nv_angle": 7, "flags": 1, "lights": ["L2", "L1"]},
    {"lights": []}
  ]
})";

TEST(SceneFile, ReadsEveryField) {
  const Scene scene = parsed(kScene, "scene.json", "/data/scenes");
  ASSERT_TRUE(scene.library);
  EXPECT_EQ(*scene.library, fs::path("/data/lib/jupo_lightprofile.so"));
  EXPECT_EQ(scene.width, 64);
  EXPECT_EQ(scene.height, 40);
  EXPECT_EQ(scene.camera.image_width(), 64);

  ASSERT_EQ(scene.lights.size(), 2u);
  EXPECT_EQ(scene.lights[0].name, "L1");
  EXPECT_EQ(scene.lights[0].direction, Vec3(0, -1, 0));
  // c0 made perpendicular to the axis and unit length.
  EXPECT_NEAR(scene.lights[0].c0.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(scene.lights[0].c0.z, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(scene.lights[0].decay, 1);
  EXPECT_EQ(scene.lights[1].decay, 2);
  EXPECT_EQ(scene.lights[1].c0, Vec3(0, 1, 0)) << "default c0 for an axis along x";
  EXPECT_EQ(scene.light_positions()[1], Vec3(2, 3, 0));
  ASSERT_EQ(scene.directional_lights.size(), 1u);
  EXPECT_EQ(scene.directional_lights[0].direction, Vec3(0, -1, 0));
  EXPECT_EQ(scene.directional_lights[0].illuminance, Vec3(1000, 500, 250)) << "lux x colour";

  // The objects are there: a ray down the middle meets the sphere.
  const auto hit = scene.geometry.intersect({{0, 5, 0}, {0, -1, 0}});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 3.7, 1e-12);
  EXPECT_EQ(hit->albedo, Vec3(0.5, 0.5, 0.5));
  const auto box = scene.geometry.intersect({{1.5, 5, 1.5}, {0, -1, 0}});
  ASSERT_TRUE(box);
  EXPECT_EQ(box->albedo, Vec3(0.8, 0.8, 0.8)) << "default albedo";

  ASSERT_EQ(scene.setup.size(), 2u);
  const SetupRun& a = scene.setup[0].run;
  EXPECT_TRUE(a.enable);
  EXPECT_TRUE(a.verbose);
  EXPECT_EQ(rgba(a.color), (std::array<float, 4>{1, 0.5f, 0.25f, 2}));
  EXPECT_FALSE(a.shadow);
  EXPECT_EQ(a.factor, 0.25f);
  EXPECT_EQ(a.start, 1);
  EXPECT_EQ(a.stop, 10);
  EXPECT_EQ(a.file, "/data/scenes/profiles/downlight.ies");
  EXPECT_EQ(a.format, 1);
  EXPECT_EQ(a.quality, 2);
  EXPECT_EQ(a.nh_angle, 5);
  EXPECT_EQ(a.nv_angle, 7);
  EXPECT_EQ(a.flags, 1);
  EXPECT_TRUE(a.lights.empty()) << "no tags before the renderer has the lights";
  EXPECT_EQ(scene.setup[0].lights, (std::vector<size_t>{1, 0}));

  const SetupRun& b = scene.setup[1].run;  // all defaults
  EXPECT_TRUE(b.enable);
  EXPECT_FALSE(b.verbose);
  EXPECT_EQ(rgba(b.color), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_TRUE(b.shadow);
  EXPECT_EQ(b.factor, 0);
  EXPECT_EQ(b.start, 0);
  EXPECT_EQ(b.stop, 0);
  EXPECT_EQ(b.file, "");
  EXPECT_EQ(b.format, 0);
  EXPECT_EQ(b.quality, 1);
  EXPECT_EQ(b.nh_angle, 0);
  EXPECT_EQ(b.nv_angle, 0);
  EXPECT_EQ(b.flags, 0);
  EXPECT_TRUE(scene.setup[1].lights.empty());
}

TEST(SceneFile, MinimalSceneTakesDefaults) {
  const Scene scene = parsed(
      R"({"camera": {"projection": "orthographic", "position": [0, 5, 0], "look_at": [0, 0, 0],
                     "up": [0, 0, -1], "width": 4},
          "lights": [{"name": "A", "position": [0, 3, 0], "direction": [0, -1, 0]}]})",
      "s.json", "");
  EXPECT_EQ(scene.width, 640);
  EXPECT_EQ(scene.height, 400);
  EXPECT_FALSE(scene.library);
  EXPECT_EQ(scene.lights[0].c0, Vec3(1, 0, 0));
  EXPECT_TRUE(scene.geometry.empty());
  EXPECT_TRUE(scene.setup.empty());
  // The orthographic camera 4 units across 640 pixels.
  EXPECT_NEAR(scene.camera.pixel_ray(0, 0).origin.x, -2 + 2.0 / 640, 1e-12);
}

// Each case changes the good scene by a JSON patch and names the message.
// A library's bare name is left for the command to look up in its trusted
// folders; a path resolves against the scene's folder as any other.
TEST(SceneFile, LibraryByNameOrPath) {
  const std::pair<const char*, const char*> cases[] = {{"jupo_lightprofile.so", "jupo_lightprofile.so"},
                                                       {"./jupo_lightprofile.so", "/data/scenes/jupo_lightprofile.so"},
                                                       {"/opt/lp/x.so", "/opt/lp/x.so"}};
  for (const auto& [library, expected] : cases) {
    json scene = json::parse(kScene);
    scene["library"] = library;
    EXPECT_EQ(parsed(scene.dump(), "scene.json", "/data/scenes").library, fs::path(expected)) << library;
  }
}

TEST(SceneFile, BadScenesNameThePlace) {
  struct Case {
    const char* patch;
    const char* message;
  };
  const Case cases[] = {
      {R"([{"op": "add", "path": "/colour", "value": 1}])", "colour: unknown key"},
      {R"([{"op": "remove", "path": "/camera"}])", "camera: missing"},
      {R"([{"op": "replace", "path": "/camera/fov", "value": "wide"}])", "camera.fov: expected a number"},
      {R"([{"op": "replace", "path": "/camera/fov", "value": 180}])", "camera.fov: must be between 0 and 180 degrees"},
      {R"([{"op": "remove", "path": "/camera/fov"}])", "camera.fov: missing"},
      {R"([{"op": "replace", "path": "/camera/projection", "value": "fisheye"}])",
       R"(camera.projection: expected "perspective" or "orthographic")"},
      {R"([{"op": "replace", "path": "/camera/projection", "value": "orthographic"}])",
       "camera.fov: only for a perspective camera"},
      {R"([{"op": "add", "path": "/camera/width", "value": 3}])", "camera.width: only for an orthographic camera"},
      {R"([{"op": "replace", "path": "/camera/up", "value": [0, 1, 10]}])", "camera.up: parallel to the viewing direction"},
      {R"([{"op": "replace", "path": "/camera/look_at", "value": [0, 1.6, 6]}])", "camera.look_at: equals the position"},
      {R"([{"op": "replace", "path": "/camera/position", "value": [0, 1]}])",
       "camera.position: expected an array of 3 numbers"},
      {R"([{"op": "replace", "path": "/camera/position/1", "value": null}])", "camera.position[1]: expected a number"},
      {R"([{"op": "replace", "path": "/image/width", "value": 0}])", "image.width: must be 1 to 16384"},
      {R"([{"op": "replace", "path": "/image/height", "value": 16385}])", "image.height: must be 1 to 16384"},
      {R"([{"op": "replace", "path": "/image/width", "value": 64.5}])", "image.width: expected an integer"},
      {R"([{"op": "replace", "path": "/image", "value": {"width": 16384, "height": 16384}}])",
       "image: 16384x16384 is more than 67108864 pixels"},
      {R"([{"op": "replace", "path": "/lights/1/name", "value": "L1"}])", R"(lights[1].name: duplicate light name "L1")"},
      {R"([{"op": "replace", "path": "/lights/0/name", "value": ""}])", "lights[0].name: must not be empty"},
      {R"([{"op": "replace", "path": "/lights/0/direction", "value": [0, 0, 0]}])", "lights[0].direction: must not be zero"},
      {R"([{"op": "replace", "path": "/lights/0/c0", "value": [0, 3, 0]}])", "lights[0].c0: parallel to direction"},
      {R"([{"op": "remove", "path": "/lights/1/position"}])", "lights[1].position: missing"},
      {R"([{"op": "replace", "path": "/directional_lights/0/direction", "value": [0, 0, 0]}])",
       "directional_lights[0].direction: must not be zero"},
      {R"([{"op": "replace", "path": "/directional_lights/0/illuminance", "value": -1}])",
       "directional_lights[0].illuminance: must not be negative"},
      {R"([{"op": "remove", "path": "/directional_lights/0/illuminance"}])", "directional_lights[0].illuminance: missing"},
      {R"([{"op": "replace", "path": "/directional_lights/0/color", "value": [1, -1, 1]}])",
       "directional_lights[0].color: must not be negative"},
      {R"([{"op": "add", "path": "/directional_lights/0/name", "value": "sun"}])", "directional_lights[0].name: unknown key"},
      {R"([{"op": "replace", "path": "/lights", "value": {"L1": {}}}])", "lights: expected an array"},
      {R"([{"op": "replace", "path": "/objects/1/radius", "value": -0.3}])", "objects[1].radius: must be positive"},
      {R"([{"op": "replace", "path": "/objects/0/normal", "value": [0, 0, 0]}])", "objects[0].normal: must not be zero"},
      {R"([{"op": "replace", "path": "/objects/2/max", "value": [2, 0, 2]}])", "objects[2].max: must be above min on every axis"},
      {R"([{"op": "replace", "path": "/objects/0/albedo/2", "value": -1}])", "objects[0].albedo: must not be negative"},
      {R"([{"op": "replace", "path": "/objects/2/type", "value": "cone"}])",
       R"(objects[2].type: unknown object type "cone" (expected plane, sphere or box))"},
      {R"([{"op": "add", "path": "/objects/1/normal", "value": [0, 1, 0]}])", "objects[1].normal: unknown key"},
      {R"([{"op": "remove", "path": "/objects/0/type"}])", "objects[0].type: missing"},
      {R"([{"op": "replace", "path": "/setup/1/lights", "value": ["L9"]}])", R"(setup[1].lights[0]: no light named "L9")"},
      {R"([{"op": "replace", "path": "/setup/0/lights/1", "value": 1}])", "setup[0].lights[1]: expected a string"},
      {R"([{"op": "remove", "path": "/setup/1/lights"}])", "setup[1].lights: missing"},
      {R"([{"op": "replace", "path": "/setup/0/shadow", "value": 1}])", "setup[0].shadow: expected true or false"},
      {R"([{"op": "replace", "path": "/setup/0/format", "value": 1.5}])", "setup[0].format: expected an integer"},
      {R"([{"op": "replace", "path": "/setup/0/quality", "value": 4294967296}])", "setup[0].quality: out of the 32-bit range"},
      {R"([{"op": "replace", "path": "/setup/0/stop", "value": 1e300}])", "setup[0].stop: out of the range of a float"},
      {R"([{"op": "replace", "path": "/setup/0/color", "value": [1, 1, 1]}])",
       "setup[0].color: expected an array of 4 numbers (r, g, b, a)"},
      {R"([{"op": "replace", "path": "/setup/0/file", "value": ""}])", "setup[0].file: must not be empty"},
      {R"([{"op": "replace", "path": "/library", "value": ""}])", "library: must not be empty"},
      {R"([{"op": "add", "path": "/setup/1/profile", "value": "x.ies"}])", "setup[1].profile: unknown key"},
      // Values the light shader takes but that give negative light, no light, or silently nothing.
      {R"([{"op": "replace", "path": "/setup/0/factor", "value": -0.5}])",
       "setup[0].factor: must be 0 to 1 (the share of light through a full shadow), found -0.5"},
      {R"([{"op": "replace", "path": "/setup/0/factor", "value": 2}])",
       "setup[0].factor: must be 0 to 1 (the share of light through a full shadow), found 2"},
      {R"([{"op": "replace", "path": "/setup/0/start", "value": -1}])", "setup[0].start: must not be negative, found -1"},
      {R"([{"op": "replace", "path": "/setup/0/stop", "value": -0.5}])", "setup[0].stop: must not be negative, found -0.5"},
      {R"([{"op": "replace", "path": "/setup/0/start", "value": 20}])",
       "setup[0].start: 20 is beyond stop 10: no light would arrive"},
      {R"([{"op": "replace", "path": "/setup/0/color/3", "value": -470}])",
       "setup[0].color[3]: must not be negative: it would give negative light"},
      {R"([{"op": "replace", "path": "/setup/0/format", "value": 3}])",
       "setup[0].format: expected 0 (detect), 1 (IES) or 2 (EULUMDAT), found 3"},
      {R"([{"op": "replace", "path": "/setup/0/format", "value": -1}])",
       "setup[0].format: expected 0 (detect), 1 (IES) or 2 (EULUMDAT), found -1"},
      {R"([{"op": "replace", "path": "/setup/0/quality", "value": -1}])", "setup[0].quality: must not be negative, found -1"},
      {R"([{"op": "replace", "path": "/setup/0/nh_angle", "value": -4}])", "setup[0].nh_angle: must not be negative, found -4"},
      {R"([{"op": "replace", "path": "/setup/0/nv_angle", "value": 1}])",
       "setup[0].nv_angle: must be 0 (the file's angles) or at least 2, found 1"},
      {R"([{"op": "replace", "path": "/setup/0/flags", "value": 2}])",
       "setup[0].flags: expected 0 or 1 (the file's angles run clockwise), found 2"},
      {R"([{"op": "add", "path": "/setup/0/intensity", "value": "lux"},
           {"op": "replace", "path": "/setup/0/color", "value": [1, 1, 1]}])",
       R"(setup[0].intensity: expected "candela", {"candela": N} or {"lumens": N})"},
      {R"([{"op": "add", "path": "/setup/0/intensity", "value": {"candela": 1, "lumens": 1}},
           {"op": "replace", "path": "/setup/0/color", "value": [1, 1, 1]}])",
       R"(setup[0].intensity: expected "candela", {"candela": N} or {"lumens": N})"},
      {R"([{"op": "add", "path": "/setup/0/intensity", "value": {"lumens": 0}},
           {"op": "replace", "path": "/setup/0/color", "value": [1, 1, 1]}])",
       "setup[0].intensity.lumens: must be above 0, found 0"},
      {R"([{"op": "add", "path": "/setup/0/intensity", "value": {"candela": "bright"}},
           {"op": "replace", "path": "/setup/0/color", "value": [1, 1, 1]}])",
       "setup[0].intensity.candela: expected a number"},
      {R"([{"op": "add", "path": "/setup/0/intensity", "value": "candela"}])",
       R"(setup[0].color: expected an array of 3 numbers (r, g, b): "intensity" gives the alpha)"},
      {R"([{"op": "add", "path": "/setup/1/intensity", "value": {"lumens": 800}}])",
       R"(setup[1].intensity: needs a profile "file")"},
      {R"([{"op": "add", "path": "/setup/0/intensity", "value": "candela"},
           {"op": "replace", "path": "/setup/0/color", "value": [1, 1, 1]}])",
       "setup[0].file: /data/profiles/downlight.ies: cannot read: no such file"},
  };
  const json good = json::parse(kScene);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    const std::string text = good.patch(json::parse(c.patch)).dump();
    const auto scene = parse_scene(text, "scene.json", "/data");
    ASSERT_FALSE(scene) << "accepted";
    EXPECT_EQ(scene.error().path, "scene.json");
    EXPECT_EQ(scene.error().line, 0) << "a JSON path, no line";
    EXPECT_EQ(scene.error().message, c.message);
  }
}

TEST(SceneFile, TextErrors) {
  struct Case {
    const char* text;
    int line;
    const char* message;  // the whole message; for a syntax error its start
  };
  const Case cases[] = {
      {"[1, 2]", 0, "expected a JSON object at the top level"},
      {R"({"camera": {}, "objects": [{"type": "sphere", "radius": 1, "radius": 2}]})", 0,
       "objects[0].radius: duplicate key"},
      {R"({"camera": {"fov": 1e999}})", 0, "number overflow parsing '1e999'"},
      {"{\n  \"camera\": {,\n}", 2, "parse error at column 14: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto scene = parse_scene(c.text, "scene.json", "");
    ASSERT_FALSE(scene) << "accepted";
    EXPECT_EQ(scene.error().path, "scene.json");
    EXPECT_EQ(scene.error().line, c.line);
    if (c.line)
      EXPECT_EQ(scene.error().message.rfind(c.message, 0), 0u) << scene.error().message;
    else
      EXPECT_EQ(scene.error().message, c.message);
  }
}

TEST(SceneFile, ReadsFromDiskRelativeToItsFolder) {
  const test::TempDir folder("jupo_scene_file");
  const fs::path& dir = folder.path();
  fs::create_directories(dir / "scenes");
  const fs::path path = dir / "scenes" / "room.json";
  std::ofstream(path) << kScene;
  const auto scene = read_scene_file(path);
  ASSERT_TRUE(scene) << scene.error().text();
  EXPECT_EQ(scene->path, path);
  EXPECT_EQ(scene->setup[0].run.file, (dir / "scenes" / "profiles" / "downlight.ies").string());
  EXPECT_EQ(*scene->library, dir / "lib" / "jupo_lightprofile.so");

  const auto missing = read_scene_file(dir / "missing.json");
  ASSERT_FALSE(missing) << "accepted";
  EXPECT_EQ(missing.error().path, (dir / "missing.json").string());
  EXPECT_EQ(missing.error().message, "cannot open: No such file or directory");
  const auto folder_given = read_scene_file(dir);
  ASSERT_FALSE(folder_given) << "accepted";
  EXPECT_EQ(folder_given.error().message, "is a folder, not a scene file");
}

// An IES file of type C, one plane (rotationally symmetric), in absolute candela.
std::string ies_file(const std::vector<double>& vertical, const std::vector<double>& candela) {
  std::string text = "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 " + std::to_string(vertical.size()) + " 1 1 2 0 0 0\n1 1 0\n";
  for (double a : vertical) text += fmt::format("{} ", a);
  text += "\n0\n";
  for (double c : candela) text += fmt::format("{:.17g} ", c);
  return text + "\n";
}

float alpha_of(const fs::path& folder, const std::string& file, const std::string& intensity) {
  const std::string scene = R"({"camera": {"position": [0, 1, 5], "look_at": [0, 0, 0], "fov": 50},
      "lights": [{"name": "L", "position": [0, 3, 0], "direction": [0, -1, 0]}],
      "setup": [{"file": ")" + file + R"(", "color": [1, 1, 1], "intensity": )" + intensity +
                            R"(, "lights": ["L"]}]})";
  return parsed(scene, "scene.json", folder).setup.at(0).run.color.a;
}

// The alpha scales relative values (peak 1): checked against distributions whose
// peak and flux are known in closed form.
TEST(SceneFile, IntensityFromTheProfile) {
  constexpr double kPi = 3.14159265358979323846;
  const test::TempDir folder("jupo_scene_file");
  // 100 cd in every direction: flux 4 pi x 100 lm.
  std::ofstream(folder.path() / "isotropic.ies") << ies_file({0, 90, 180}, {100, 100, 100});
  // A Lambertian downlight, I0 cos(gamma) with I0 = 500, dark above the horizon: flux pi x I0.
  std::vector<double> angles, values;
  for (int g = 0; g <= 90; ++g) {
    angles.push_back(g);
    values.push_back(500 * std::cos(g * kPi / 180));
  }
  std::ofstream(folder.path() / "lambert.ies") << ies_file(angles, values);

  EXPECT_FLOAT_EQ(alpha_of(folder.path(), "isotropic.ies", R"("candela")"), 100);
  EXPECT_FLOAT_EQ(alpha_of(folder.path(), "lambert.ies", R"("candela")"), 500);
  EXPECT_FLOAT_EQ(alpha_of(folder.path(), "lambert.ies", R"({"candela": 1200})"), 1200);
  // N lumens from a light of N / (4 pi) cd everywhere.
  EXPECT_FLOAT_EQ(alpha_of(folder.path(), "isotropic.ies", R"({"lumens": 1000})"), 1000 / (4 * kPi));
  // N lumens from a Lambertian light of peak N / pi; the file's angles sample the cosine
  // finely enough for 1e-4.
  EXPECT_NEAR(alpha_of(folder.path(), "lambert.ies", R"({"lumens": 3000})") / (3000 / kPi), 1, 1e-4);
}

TEST(SceneFile, FormatThatTheFileContradicts) {
  const test::TempDir folder("jupo_scene_file");
  fs::copy_file(JUPO_SOURCE_DIR "/tests/data/simple.ldt", folder.path() / "simple.ldt");
  fs::copy_file(JUPO_SOURCE_DIR "/tests/data/simple.ies", folder.path() / "simple.ies");
  struct Case {
    const char* file;
    int format;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"simple.ldt", 1, "setup[0].format: expected IES, the file looks like EULUMDAT: "},
      {"simple.ies", 2, "setup[0].format: expected EULUMDAT, the file looks like IES: "},
      {"simple.ldt", 2, ""},
      {"simple.ies", 1, ""},
      {"simple.ies", 0, ""},
      {"missing.ies", 2, ""},  // left to the run, which reports the missing file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + std::to_string(c.format));
    const std::string scene = R"({"camera": {"position": [0, 1, 5], "look_at": [0, 0, 0], "fov": 50},
        "setup": [{"file": ")" + std::string(c.file) + R"(", "format": )" + std::to_string(c.format) +
                              R"(, "lights": []}]})";
    const auto read = parse_scene(scene, "scene.json", folder.path());
    if (c.message.empty()) {
      EXPECT_TRUE(read) << read.error().text();
    } else {
      ASSERT_FALSE(read) << "accepted";
      EXPECT_EQ(read.error().path, "scene.json");
      EXPECT_EQ(read.error().message, c.message + (folder.path() / c.file).string());
    }
  }
}

}  // namespace
}  // namespace renderer
