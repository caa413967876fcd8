// lightprofile illuminance, run as users run it: a scene with calculation
// grids, the library's light over a floor, lux out as JSON, CSV or an
// isolux picture.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

class IlluminanceCommand : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(JUPO_SOURCE_DIR "/tests/data/simple.ies", dir_ / "simple.ies"); }

  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs the command; its exit status, standard output and error in *out, *err.
  int run(const std::string& arguments, std::string* out = nullptr, std::string* err = nullptr) const {
    const std::string command = std::string(LIGHTPROFILE_PATH) + " illuminance " + arguments + " >" +
                                (dir_ / "stdout.txt").string() + " 2>" + (dir_ / "stderr.txt").string();
    const int status = std::system(command.c_str());
    if (out) *out = read(dir_ / "stdout.txt");
    if (err) *err = read(dir_ / "stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TempDir temp_{"jupo_illuminance"};
  const fs::path& dir_ = temp_.path();
};

// A light of simple.ies (1000 cd straight down, 900 at 22.5 degrees ...)
// 2 above a floor; grid "below" is one point right under it (facing up:
// u x v), grid "floor"
// 4 x 3 points around it.
std::string scene(const std::string& floor_albedo = "[0.5, 0.5, 0.5]", const std::string& grids = "") {
  return R"({
  "camera": {"position": [0, 5, 5], "look_at": [0, 0, 0], "fov": 50},
  "lights": [{"name": "L1", "position": [0.5, 2, 0.5], "direction": [0, -1, 0], "c0": [1, 0, 0], "decay": 2}],
  "objects": [{"type": "plane", "point": [0, 0, 0], "normal": [0, 1, 0], "albedo": )" +
         floor_albedo + R"(}],
  "setup": [{"color": [1, 1, 1, 1000], "start": 0, "stop": 1e6, "file": "simple.ies", "lights": ["L1"]}],
  "grids": [)" +
         (grids.empty() ? R"({"name": "below", "origin": [0, 0, 1], "u": [1, 0, 0], "v": [0, 0, -1], "counts": [1, 1]},
    {"name": "floor", "origin": [-1.5, 0, -1], "u": [4, 0, 0], "v": [0, 0, 3], "counts": [4, 3], "normal": [0, 1, 0]})"
                        : grids) +
         "]}";
}

// A grid takes the lamp's tilt as an image does: the profile's TILT table (factor 1 at 0
// degrees, 0.5 at 90) at the light's "tilt" scales its light.
TEST_F(IlluminanceCommand, GridsTakeTheLampsTilt) {
  write("tilted.ies",
        "IESNA:LM-63-2002\nTILT=INCLUDE\n1\n2\n0 90\n1 0.5\n1 1000 1 3 1 1 2 0 0 0\n1 1 10\n0 45 90\n0\n100 80 60\n");
  double upright = 0;
  for (const auto& [tilt, factor] : {std::pair{0, 1.0}, {90, 0.5}, {45, 0.75}}) {
    SCOPED_TRACE(testing::Message() << "tilt " << tilt);
    const fs::path file = write("tilt.json", R"({
  "camera": {"position": [0, 5, 5], "look_at": [0, 0, 0], "fov": 50},
  "lights": [{"name": "L1", "position": [0, 2, 0], "direction": [0, -1, 0], "decay": 2, "tilt": )" +
                                                 std::to_string(tilt) + R"(}],
  "setup": [{"color": [1, 1, 1, 100], "start": 0, "stop": 1e6, "file": "tilted.ies", "lights": ["L1"]}],
  "grids": [{"name": "below", "origin": [0, 0, 0], "u": [1, 0, 0], "v": [0, 0, -1], "counts": [1, 1]}]})");
    std::string out, err;
    ASSERT_EQ(run(file.string() + " --json --quiet", &out, &err), 0) << err;
    const double e = nlohmann::json::parse(out)["grids"][0]["points"][0]["E"].get<double>();
    if (tilt == 0) upright = e;
    EXPECT_GT(upright, 0);
    EXPECT_NEAR(e, factor * upright, 1e-6 * upright) << "the upright lamp's light times the factor";
  }
}

TEST_F(IlluminanceCommand, JsonGivesEveryPointAndTheSummary) {
  const fs::path file = write("s.json", scene());
  std::string out, err;
  ASSERT_EQ(run(file.string() + " --json --quiet", &out, &err), 0) << err;
  const nlohmann::json result = nlohmann::json::parse(out);
  ASSERT_EQ(result["grids"].size(), 2u);
  const nlohmann::json& below = result["grids"][0];
  EXPECT_EQ(below["name"], "below");
  ASSERT_EQ(below["points"].size(), 1u);
  EXPECT_EQ(below["points"][0]["position"], (nlohmann::json{0.5, 0, 0.5}));
  EXPECT_NEAR(below["points"][0]["E"].get<double>(), 1000 / 4.0, 1e-4) << "I / d^2 straight below";

  const nlohmann::json& floor = result["grids"][1];
  ASSERT_EQ(floor["points"].size(), 12u);
  double sum = 0, min = INFINITY, max = 0;
  for (const nlohmann::json& p : floor["points"]) {
    const double e = p["E"].get<double>();
    sum += e;
    min = std::min(min, e);
    max = std::max(max, e);
  }
  // First point: the centre of the first cell, (-1, 0, -0.5).
  EXPECT_EQ(floor["points"][0]["position"], (nlohmann::json{-1, 0, -0.5}));
  EXPECT_DOUBLE_EQ(floor["E_avg"].get<double>(), sum / 12);
  EXPECT_DOUBLE_EQ(floor["E_min"].get<double>(), min);
  EXPECT_DOUBLE_EQ(floor["E_max"].get<double>(), max);
  EXPECT_DOUBLE_EQ(floor["U0"].get<double>(), min / (sum / 12));
  EXPECT_DOUBLE_EQ(floor["Ud"].get<double>(), min / max);
  EXPECT_GT(max, 0.0);
}

// Written files: a CSV row per point, the JSON as on standard output, an
// isolux picture of one grid; the lux do not depend on the floor's colour.
TEST_F(IlluminanceCommand, FilesAndTheFloorsColour) {
  const fs::path white = write("white.json", scene("[0.9, 0.9, 0.9]"));
  const fs::path brown = write("brown.json", scene("[0.45, 0.3, 0.15]"));
  std::string out, err;
  ASSERT_EQ(run(white.string() + " --quiet -o " + (dir_ / "white.csv").string(), &out, &err), 0) << err;
  ASSERT_EQ(run(brown.string() + " --quiet -o " + (dir_ / "brown.csv").string()), 0);
  const std::string csv = read(dir_ / "white.csv");
  EXPECT_EQ(csv, read(dir_ / "brown.csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 1 + 12);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "grid,i,j,x,y,z,E_lux");
  EXPECT_EQ(csv.substr(csv.find('\n') + 1, 18), "below,0,0,0.5,0,0.");

  ASSERT_EQ(run(white.string() + " --quiet --json", &out), 0);
  ASSERT_EQ(run(white.string() + " --quiet -o " + (dir_ / "white.json.out.json").string()), 0);
  EXPECT_EQ(nlohmann::json::parse(read(dir_ / "white.json.out.json")), nlohmann::json::parse(out));

  ASSERT_EQ(run(white.string() + " --quiet --grid floor --bounces 2 --method path --samples 4 -o " +
                    (dir_ / "floor.png").string(),
                nullptr, &err),
            0)
      << err;
  EXPECT_EQ(read(dir_ / "floor.png").substr(1, 3), "PNG");

  // Without an output: a summary table on standard output.
  ASSERT_EQ(run(white.string() + " --quiet", &out), 0);
  EXPECT_NE(out.find("E_avg/lx"), std::string::npos) << out;
  EXPECT_NE(out.find("floor"), std::string::npos) << out;
}

// With a noise target each point stops by its own paths: the same lux on 1 and 4 threads, and
// a closing line that says what the points reached.
TEST_F(IlluminanceCommand, NoiseTargetGivesTheSameLuxForEveryThreadCount) {
  const fs::path file = write("s.json", scene("[0.8, 0.8, 0.8]"));
  const std::string common = " --bounces 3 --method path --noise 0.01 --samples 512 --json";
  std::string one, four, err;
  ASSERT_EQ(run(file.string() + " --threads 1" + common, &one, &err), 0) << err;
  EXPECT_NE(err.find("of points at the target of 1%"), std::string::npos) << err;
  ASSERT_EQ(run(file.string() + " --quiet --threads 4" + common, &four), 0);
  EXPECT_EQ(one, four);
}

// Without lights every point reads 0 lux, and a warning says why.
TEST_F(IlluminanceCommand, ASceneWithoutLightsReadsZeroAndSaysSo) {
  const fs::path dark = write("dark.json", R"({
  "objects": [{"type": "plane", "point": [0, 0, 0], "normal": [0, 1, 0]}],
  "camera": {"position": [0, 5, 5], "look_at": [0, 0, 0], "fov": 50},
  "grids": [{"name": "floor", "origin": [-1, 0, -1], "u": [2, 0, 0], "v": [0, 0, 2], "counts": [2, 2]}]})");
  std::string out, err;
  ASSERT_EQ(run(dark.string() + " --json --quiet --bounces 2", &out, &err), 0) << err;
  EXPECT_EQ(err, "lightprofile: warning: the scene has no lights: every grid reads 0 lux\n");
  const nlohmann::json j = nlohmann::json::parse(out);
  ASSERT_EQ(j["grids"][0]["points"].size(), 4u);
  for (const auto& point : j["grids"][0]["points"]) EXPECT_EQ(point["E"], 0.0);
  ASSERT_EQ(run(write("lit.json", scene()).string() + " --json --quiet", &out, &err), 0) << err;
  EXPECT_EQ(err, "");
}

TEST_F(IlluminanceCommand, BadRequestsAreStatusTwoAndWriteNothing) {
  const struct {
    const char* name;
    std::string scene, arguments, message;
  } cases[] = {
      {"no grids", scene("[0.5, 0.5, 0.5]", " "), "", "the scene has no \"grids\""},
      {"unknown grid", scene(), "--grid desk", "no grid named \"desk\" (the scene has below, floor)"},
      {"picture of two grids", scene(), "-o " + (dir_ / "out.png").string(), "choose it with --grid"},
      {"unknown format", scene(), "-o " + (dir_ / "out.txt").string(), "unknown output format \".txt\""},
      {"missing folder", scene(), "-o " + (dir_ / "no" / "out.csv").string(), (dir_ / "no").string()},
      {"noise with too few samples", scene(), "--bounces 2 --method path --noise 0.01 --samples 4",
       "--noise needs --samples of at least 16"},
      {"samples with the cache", scene(), "--bounces 2 --samples 64",
       "--samples has no effect with --method cache (the default), whose light is the same on every path"},
      {"noise with the cache", scene(), "--bounces 2 --method cache --noise 0.01",
       "--noise has no effect with --method cache, whose light is the same on every path"},
      {"accuracy with paths", scene(), "--bounces 2 --method path --accuracy 0.1",
       "--accuracy has no effect with --method path"},
      {"method without bounces", scene(), "--method cache", "--method has no effect without --bounces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = write("bad.json", c.scene);
    std::string err;
    EXPECT_EQ(run(file.string() + " " + c.arguments, nullptr, &err), 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
    EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  }
  EXPECT_EQ(run("--help"), 0);
}

}  // namespace
