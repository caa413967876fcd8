// lightprofile render, run as users run it: a scene file in, the shader
// library loaded by the stand-in renderer, an image out. Pixel values are
// checked against the shading formula on a small orthographic scene.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "renderer/images/image.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A PFM the command wrote; an empty image (and a failure) when it cannot be read.
renderer::Image read_pfm(const fs::path& path) {
  renderer::Expected<renderer::Image> image = renderer::read_pfm(path);
  if (!image) {
    ADD_FAILURE() << image.error().text();
    return renderer::Image();
  }
  return std::move(*image);
}

class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(JUPO_SOURCE_DIR "/tests/data/simple.ies", dir_ / "simple.ies");
  }

  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  // Runs the command; its exit status, standard error in *err.
  int run(const std::string& arguments, std::string* err = nullptr) const {
    const fs::path err_file = dir_ / "stderr.txt";
    const std::string command = std::string(LIGHTPROFILE_PATH) + " render " + arguments + " 2>" + err_file.string();
    const int status = std::system(command.c_str());
    if (err) {
      std::ifstream in(err_file);
      std::stringstream text;
      text << in.rdbuf();
      *err = text.str();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TempDir temp_{"jupo_render"};
  const fs::path& dir_ = temp_.path();
};

// An 8 x 8 view straight down on a floor of albedo 0.5, one world unit per
// pixel: pixel (i, j) shows the floor point (i - 3.5, 0, j - 3.5).
std::string scene(const std::string& extra_objects, const std::string& setup,
                  const std::string& floor_albedo = "[0.5, 0.5, 0.5]") {
  return R"({
  "image": {"width": 8, "height": 8},
  "camera": {"projection": "orthographic", "position": [0, 10, 0], "look_at": [0, 0, 0],
             "up": [0, 0, -1], "width": 8},
  "lights": [
    {"name": "L1", "position": [0.5, 2, 0.5], "direction": [0, -1, 0], "c0": [1, 0, 0], "decay": 2},
    {"name": "L2", "position": [-1.5, 2, -2.5], "direction": [0, -1, 0], "c0": [1, 0, 0], "decay": 2}
  ],
  "objects": [
    {"type": "plane", "point": [0, 0, 0], "normal": [0, 1, 0], "albedo": )" + floor_albedo + "}" +
         extra_objects + R"(
  ],
  "setup": [)" + setup + R"(]
})";
}

// Light 1 stops at 3: it reaches pixel (4, 4) below it, not the corners.
const std::string kL1 =
    R"({"color": [1, 1, 1, 8], "start": 0, "stop": 3, "file": "simple.ies", "format": 1, "lights": ["L1"]})";
// Light 2 is shadowed at pixel (1, 1) by a small sphere halfway to it.
const std::string kL2 =
    R"({"color": [1, 1, 1, 8], "start": 0, "stop": 3, "factor": 0.25, "file": "simple.ies", "lights": ["L2"]})";
const std::string kOccluder = R"(,
    {"type": "sphere", "center": [-2, 1, -2.5], "radius": 0.2, "albedo": [1, 1, 1]})";

TEST_F(RenderCommand, PixelsFollowTheShadingFormula) {
  const fs::path lit = write("lit.json", scene(kOccluder, kL1 + "," + kL2));
  const fs::path open = write("open.json", scene("", kL1 + "," + kL2));
  std::string err;
  ASSERT_EQ(run(lit.string() + " -o " + (dir_ / "lit.pfm").string() + " --quiet", &err), 0) << err;
  ASSERT_EQ(run(open.string() + " -o " + (dir_ / "open.pfm").string() + " --quiet", &err), 0) << err;
  ASSERT_EQ(run(lit.string() + " -o " + (dir_ / "lux.pfm").string() + " --pass illuminance --quiet", &err), 0)
      << err;
  const renderer::Image image = read_pfm(dir_ / "lit.pfm");
  const renderer::Image unshadowed = read_pfm(dir_ / "open.pfm");
  const renderer::Image lux = read_pfm(dir_ / "lux.pfm");

  // Below light 1: 8 cd at the profile's peak x 1/d^2 (d = 2) x N.L 1 = 2 lx,
  // seen on albedo 0.5 as 0.5 x 2 / pi cd/m^2.
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(lux.pixel(4, 4)[c], 2.0f);
    EXPECT_FLOAT_EQ(image.pixel(4, 4)[c], static_cast<float>(1 / M_PI));
  }
  // Shadowed: a quarter of the light arrives through the complete shadow.
  ASSERT_GT(unshadowed.pixel(1, 1)[0], 0.f);
  EXPECT_FLOAT_EQ(image.pixel(1, 1)[0], 0.25f * unshadowed.pixel(1, 1)[0]);
  // Beyond stop of both lights.
  EXPECT_EQ(image.pixel(7, 7)[0], 0.f);
  EXPECT_EQ(image.pixel(7, 7)[1], 0.f);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The lux map shows the light falling on the floor, not how much of it the
// floor reflects: a white and a brown floor under the same lights give the
// same map, and their luminance differs by their albedo.
TEST_F(RenderCommand, LuxMapDoesNotDependOnTheSurfaceColour) {
  const std::string floors[] = {"[0.9, 0.9, 0.9]", "[0.45, 0.3, 0.15]"};
  for (int k = 0; k < 2; ++k) {
    const fs::path file = write("floor" + std::to_string(k) + ".json", scene("", kL1 + "," + kL2, floors[k]));
    const std::string name = (dir_ / ("floor" + std::to_string(k))).string();
    std::string err;
    ASSERT_EQ(run(file.string() + " --quiet -o " + name + ".png --false-color 3", &err), 0) << err;
    ASSERT_EQ(run(file.string() + " --quiet -o " + name + ".pfm --pass illuminance", &err), 0) << err;
    ASSERT_EQ(run(file.string() + " --quiet -o " + name + "_beauty.pfm", &err), 0) << err;
  }
  const std::string white_map = read_bytes(dir_ / "floor0.png"), brown_map = read_bytes(dir_ / "floor1.png");
  ASSERT_FALSE(white_map.empty());
  EXPECT_TRUE(white_map == brown_map) << "the lux maps differ";
  const renderer::Image white_lux = read_pfm(dir_ / "floor0.pfm");
  EXPECT_EQ(white_lux.data(), read_pfm(dir_ / "floor1.pfm").data());
  EXPECT_FLOAT_EQ(white_lux.pixel(4, 4)[0], 2.0f) << "8 cd at 2 m straight below";

  const renderer::Image white = read_pfm(dir_ / "floor0_beauty.pfm");
  const renderer::Image brown = read_pfm(dir_ / "floor1_beauty.pfm");
  const double brown_albedo[3] = {0.45, 0.3, 0.15};
  for (int c = 0; c < 3; ++c)
    EXPECT_FLOAT_EQ(brown.pixel(4, 4)[c], static_cast<float>(white.pixel(4, 4)[c] * brown_albedo[c] / 0.9));
}

TEST_F(RenderCommand, SecondSetupRunChangesTheLightInPlace) {
  const std::string recolour =
      R"({"color": [1, 0.5, 0.25, 8], "start": 0, "stop": 3, "file": "simple.ies", "lights": ["L1"]})";
  const fs::path file = write("s.json", scene("", kL1 + "," + recolour));
  ASSERT_EQ(run(file.string() + " -o " + (dir_ / "s.pfm").string() + " --quiet --log " + (dir_ / "log.txt").string()), 0);
  const renderer::Image image = read_pfm(dir_ / "s.pfm");
  EXPECT_FLOAT_EQ(image.pixel(4, 4)[0], static_cast<float>(1 / M_PI));
  EXPECT_FLOAT_EQ(image.pixel(4, 4)[1], static_cast<float>(0.5 / M_PI));
  EXPECT_FLOAT_EQ(image.pixel(4, 4)[2], static_cast<float>(0.25 / M_PI));
  std::ifstream log(dir_ / "log.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  // Silent runs log nothing: only the renderer's own line before each run.
  EXPECT_EQ(lines, (std::vector<std::string>{"setup[0]: file simple.ies, lights L1",
                                             "setup[1]: file simple.ies, lights L1"}));
}

TEST_F(RenderCommand, SameImageForEveryThreadCount) {
  const fs::path file = write("s.json", scene(kOccluder, kL1 + "," + kL2));
  ASSERT_EQ(run(file.string() + " -o " + (dir_ / "one.pfm").string() + " --quiet --threads 1 --samples 3"), 0);
  ASSERT_EQ(run(file.string() + " -o " + (dir_ / "four.pfm").string() + " --quiet --threads 4 --samples 3"), 0);
  EXPECT_EQ(read_pfm(dir_ / "one.pfm").data(), read_pfm(dir_ / "four.pfm").data());
}

// With a noise target each pixel stops by its own samples: the same image on 1 and 4 threads,
// and a closing line that says what the pixels reached.
TEST_F(RenderCommand, NoiseTargetGivesTheSameImageForEveryThreadCount) {
  const fs::path file = write("s.json", scene(kOccluder, kL1 + "," + kL2));
  const std::string common = " --bounces 2 --noise 0.02 --samples 256";
  std::string err;
  ASSERT_EQ(run(file.string() + " -o " + (dir_ / "one.pfm").string() + " --threads 1" + common, &err), 0) << err;
  EXPECT_NE(err.find("rendering: 100% (noise "), std::string::npos) << err;
  EXPECT_NE(err.find("of pixels at the target of 2%"), std::string::npos) << err;
  ASSERT_EQ(run(file.string() + " -o " + (dir_ / "four.pfm").string() + " --quiet --threads 4" + common), 0);
  EXPECT_EQ(read_pfm(dir_ / "one.pfm").data(), read_pfm(dir_ / "four.pfm").data());
}

TEST_F(RenderCommand, VerboseLogIsOneMessagePerLineAndSetupOnlyWritesNoImage) {
  const std::string verbose =
      R"({"verbose": true, "file": "simple.ies", "format": 1, "lights": ["L1", "L2"]})";
  const fs::path file = write("s.json", scene("", verbose));
  std::string err;
  ASSERT_EQ(run(file.string() + " --setup-only --log " + (dir_ / "log.txt").string(), &err), 0) << err;
  EXPECT_FALSE(fs::exists(dir_ / "s.png"));
  std::ifstream log(dir_ / "log.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "setup[0]: file simple.ies, lights L1 L2") << "the renderer names the entry first";
  EXPECT_EQ(lines[2], "--[ jupo.lightprofile ]-----------------------");
  EXPECT_EQ(lines.back(), std::string(46, '-'));
  // Standard error carries the same messages.
  EXPECT_NE(err.find("jupo_lightprofile-> light lookuped:: L2"), std::string::npos);
}

TEST_F(RenderCommand, UnwritableLogStopsBeforeRenderingAndLeavesNothing) {
  const fs::path file = write("s.json", scene("", kL1));
  std::string err;
  EXPECT_EQ(run(file.string() + " -o " + (dir_ / "s.png").string() + " --log " + (dir_ / "no" / "log.txt").string(),
                &err),
            2) << "a log folder that does not exist is a usage error";
  EXPECT_NE(err.find("--log: " + (dir_ / "no" / "log.txt").string() + ": the folder"), std::string::npos) << err;
  EXPECT_EQ(err.find("rendering"), std::string::npos) << "nothing was rendered";
  EXPECT_FALSE(fs::exists(dir_ / "s.png"));
}

// A scene without lights renders: black light, the floor's own albedo, and one warning that
// says so, even with --quiet (it is neither log nor progress), but not for --setup-only.
TEST_F(RenderCommand, ASceneWithoutLightsRendersAndSaysSo) {
  const fs::path dark = write("dark.json", R"({
  "image": {"width": 8, "height": 8},
  "camera": {"projection": "orthographic", "position": [0, 10, 0], "look_at": [0, 0, 0], "up": [0, 0, -1], "width": 8},
  "objects": [{"type": "plane", "point": [0, 0, 0], "normal": [0, 1, 0], "albedo": [0.5, 0.5, 0.5]}]})");
  const std::string warning = "lightprofile: warning: the scene has no lights: every pass but albedo is black\n";
  std::string err;
  ASSERT_EQ(run(dark.string() + " --quiet -o " + (dir_ / "dark.exr").string(), &err), 0) << err;
  EXPECT_EQ(err, warning);
  for (const auto& [pass, value] : {std::pair{"luminance", 0.f}, {"illuminance", 0.f}, {"albedo", 0.5f}}) {
    SCOPED_TRACE(pass);
    const fs::path pfm = dir_ / (std::string(pass) + ".pfm");
    ASSERT_EQ(run(dark.string() + " --quiet --pass " + pass + " -o " + pfm.string(), &err), 0) << err;
    EXPECT_EQ(err, warning);
    const renderer::Image image = read_pfm(pfm);
    ASSERT_EQ(image.width(), 8);
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) EXPECT_EQ(image.pixel(i, j)[1], value) << i << "," << j;
  }
  ASSERT_EQ(run(dark.string() + " --setup-only", &err), 0) << err;
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
  ASSERT_EQ(run(write("lit.json", scene("", kL1)).string() + " --quiet -o " + (dir_ / "lit.pfm").string(), &err), 0);
  EXPECT_EQ(err, "") << "a lit scene has nothing to warn of";
  const fs::path sunlit = write("sunlit.json", R"({
  "image": {"width": 8, "height": 8},
  "camera": {"projection": "orthographic", "position": [0, 10, 0], "look_at": [0, 0, 0], "up": [0, 0, -1], "width": 8},
  "directional_lights": [{"direction": [0, -1, 0], "illuminance": 1000}],
  "objects": [{"type": "plane", "point": [0, 0, 0], "normal": [0, 1, 0], "albedo": [0.5, 0.5, 0.5]}]})");
  ASSERT_EQ(run(sunlit.string() + " --quiet -o " + (dir_ / "sunlit.pfm").string(), &err), 0);
  EXPECT_EQ(err, "") << "the renderer's own directional light is a light";
}

struct BadScene {
  const char* name;
  std::string text;
  int status;
  std::string message;
};

class RenderCommandErrors : public RenderCommand, public ::testing::WithParamInterface<BadScene> {};

void PrintTo(const BadScene& b, std::ostream* out) { *out << b.name; }

TEST_P(RenderCommandErrors, ExitStatusMessageAndNoImage) {
  const BadScene& bad = GetParam();
  const fs::path file = write("bad.json", bad.text);
  std::string err;
  EXPECT_EQ(run(file.string() + " -o " + (dir_ / "out.png").string(), &err), bad.status) << err;
  EXPECT_NE(err.find(bad.message), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, RenderCommandErrors,
    ::testing::Values(
        BadScene{"unknown_light", scene("", R"({"file": "simple.ies", "lights": ["L9"]})"), 2,
                 "setup[0].lights[0]: no light named \"L9\""},
        BadScene{"not_json", "{\"image\": ", 2, "bad.json"},
        BadScene{"absurd_width",
                 R"({"image": {"width": 1000000000, "height": 4},
                     "camera": {"position": [0, 1, 0], "look_at": [0, 0, 0], "fov": 50}})",
                 2, "image.width"},
        BadScene{"unreadable_profile_fails_its_run",
                 scene("", R"({"file": "missing.ies", "lights": ["L1"]})"), 1,
                 "jupo_lightprofile-> profile block, problems creating it"}),
    [](const ::testing::TestParamInfo<BadScene>& i) { return std::string(i.param.name); });

TEST_F(RenderCommand, UsageErrorsAreStatusTwo) {
  const fs::path file = write("s.json", scene("", kL1));
  EXPECT_EQ(run((dir_ / "missing.json").string() + " -o x.png"), 2);
  EXPECT_EQ(run(file.string()), 2) << "no output and no --setup-only";
  EXPECT_EQ(run(file.string() + " -o x.png --threads -3"), 2);
  EXPECT_EQ(run(file.string() + " -o x.png --noise 0"), 2) << "a target must be positive";
  EXPECT_EQ(run(file.string() + " --setup-only --noise 0.01"), 2);
  std::string few;
  EXPECT_EQ(run(file.string() + " -o " + (dir_ / "x.png").string() + " --noise 0.01 --samples 8", &few), 2);
  EXPECT_NE(few.find("--noise needs --samples of at least 16"), std::string::npos) << few;
  EXPECT_EQ(run(file.string() + " -o " + (dir_ / "x.pfm").string() + " --pass beauty"), 2) << "unknown pass";
  EXPECT_FALSE(fs::exists(dir_ / "x.pfm"));
  std::string err;
  EXPECT_EQ(run(file.string() + " -o " + (dir_ / "x.tiff").string(), &err), 2);
  EXPECT_NE(err.find("x.tiff: unknown image format"), std::string::npos) << err;
  EXPECT_EQ(err.find("rendering"), std::string::npos) << "refused before rendering";
  EXPECT_EQ(run("--help"), 0);
}

}  // namespace
