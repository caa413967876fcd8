// lightprofile render on glTF scenes: a floor of albedo 0.5 under a light
// that hangs from a rotated, scaled parent node, seen straight down. Each
// colour channel of the luminance must be 0.5 E / pi with
// E = I(gamma, C) cos(incidence) / d^2, the light's position, axis and C0
// plane worked out here from the node transforms, for a profile by
// EXT_lights_ies and for the punctual lights of KHR_lights_punctual. The
// lights the renderer computes itself against their closed forms: a
// directional light and its shadow, in the image and on a grid, and a room
// of emitting walls. And surfaces: a cut-out plate that lets light and the
// camera through its holes only, instances that render as the copies they
// stand for.

#include "box_mesh.h"
#include "gltf_builder.h"
#include "renderer/images/image.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;

struct V {
  double x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A rotation by `degrees` about a unit axis, as a glTF quaternion and as a function.
struct Rotation {
  V axis;
  double degrees;
  json quaternion() const {
    const double h = degrees * kPi / 360;
    return {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)};
  }
  // Rodrigues' formula.
  V operator()(V v) const {
    const double a = degrees * kPi / 180;
    return v * std::cos(a) + cross(axis, v) * std::sin(a) + axis * (dot(axis, v) * (1 - std::cos(a)));
  }
};

// The scene: parent at translation T, rotation R, uniform scale S; the
// light's node below it at translation t with rotation r.
const V kT{0.5, 0, -0.25};
const Rotation kR{{0, 1, 0}, 30};
const double kS = 2;
const V kt{0.25, 1.2, 0.4};
const Rotation kr{{1, 0, 0}, -75};  // -Z tipped 15 degrees off straight down

struct LightFrame {
  V position, axis, c0, c90;
};

LightFrame light_frame() {
  LightFrame f;
  f.position = kT + kR(kt * kS);
  f.axis = kR(kr({0, 0, -1}));
  f.c0 = kR(kr({1, 0, 0}));
  f.c90 = cross(f.c0, f.axis);  // the node's +Y
  return f;
}

// An asymmetric type C profile: I = 1000 (1 + 0.5 cos C) cos(gamma) up to 90 degrees.
double profile_candela(double gamma, double c) {
  return gamma >= kPi / 2 ? 0 : 1000 * (1 + 0.5 * std::cos(c)) * std::cos(gamma);
}

std::string profile_ies() {
  std::string text = "IESNA:LM-63-2002\n[TEST] made by the glTF render test\nTILT=NONE\n";
  std::vector<double> v, h;
  for (int g = 0; g <= 180; g += 2) v.push_back(g);
  for (int c = 0; c <= 360; c += 10) h.push_back(c);
  text += "1 -1 1 " + std::to_string(v.size()) + " " + std::to_string(h.size()) + " 1 2 0 0 0\n1 1 0\n";
  for (double a : v) text += std::to_string(a) + " ";
  text += "\n";
  for (double a : h) text += std::to_string(a) + " ";
  text += "\n";
  for (double c : h) {
    for (double g : v) text += std::to_string(profile_candela(g * kPi / 180, c * kPi / 180)) + " ";
    text += "\n";
  }
  return text;
}

// The floor, the camera straight down (8 x 8 world units) and the parent
// node; `light` makes the light node's extensions.
test::GltfBuilder scene(const json& light_extensions, const json& top_extensions, const std::vector<std::string>& used) {
  test::GltfBuilder b;
  const int pos = b.positions({-8, 0, -8, -8, 0, 8, 8, 0, 8, 8, 0, -8});
  const int nor = b.floats({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, "VEC3", 3);
  b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5, 1}}}}}};
  b.node({{"name", "floor"},
          {"mesh", b.mesh({{"attributes", {{"POSITION", pos}, {"NORMAL", nor}}},
                           {"indices", b.indices<std::uint16_t>({0, 1, 2, 0, 2, 3})},
                           {"material", 0}})}});
  b.doc["cameras"] = {{{"type", "orthographic"}, {"orthographic", {{"xmag", 4}, {"ymag", 4}, {"znear", 0.1}, {"zfar", 50}}}}};
  b.node({{"camera", 0}, {"translation", {0, 10, 0}}, {"rotation", Rotation{{1, 0, 0}, -90}.quaternion()}});
  const int light = b.node({{"name", "lamp"}, {"translation", {kt.x, kt.y, kt.z}}, {"rotation", kr.quaternion()},
                            {"extensions", light_extensions}},
                           false);
  b.node({{"name", "pendant"}, {"translation", {kT.x, kT.y, kT.z}}, {"rotation", kR.quaternion()},
          {"scale", {kS, kS, kS}}, {"children", {light}}});
  b.doc["extensionsUsed"] = used;
  b.doc["extensions"] = top_extensions;
  return b;
}

class GltfRender : public ::testing::Test {
 protected:
  int run(const std::string& arguments, std::string* err) const { return command("render " + arguments, err); }
  // A command of lightprofile, quiet; its standard output in *out when given.
  int command(const std::string& arguments, std::string* err, std::string* out = nullptr) const {
    const fs::path err_file = folder_.path() / "stderr.txt", out_file = folder_.path() / "stdout.txt";
    const std::string line = std::string(LIGHTPROFILE_PATH) + " " + arguments + " --quiet 2>" + err_file.string() +
                             (out ? " >" + out_file.string() : "");
    const int status = std::system(line.c_str());
    auto text_of = [](const fs::path& file) {
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    *err = text_of(err_file);
    if (out) *out = text_of(out_file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Every pixel of the luminance against the expected illuminance.
  void expect_luminance(const fs::path& pfm, const std::function<V(double gamma, double c)>& rgb_candela) {
    const auto image = renderer::read_pfm(pfm);
    ASSERT_TRUE(image) << image.error().text();
    const int w = image->width(), h = image->height();
    const LightFrame f = light_frame();
    double peak = 0;
    int checked = 0, lit = 0, wrong = 0;
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        // Orthographic, 8 units across, image up along -z.
        const V p{-4 + (i + 0.5) * 8.0 / w, 0, -4 + (j + 0.5) * 8.0 / h};
        const V v = p - f.position;
        const double d = std::sqrt(dot(v, v));
        const V u = v * (1 / d);
        const double gamma = std::acos(std::clamp(dot(u, f.axis), -1.0, 1.0));
        const double c = std::atan2(dot(u, f.c90), dot(u, f.c0));
        const double incidence = f.position.y / d;
        const V e = rgb_candela(gamma, c) * (incidence / (d * d));  // lux
        const V luminance = e * (0.5 / kPi);
        const float* px = image->pixel(i, j);
        const double expected[3] = {luminance.x, luminance.y, luminance.z};
        peak = std::max(peak, e.x);
        for (int k = 0; k < 3; ++k) {
          if (std::abs(px[k] - expected[k]) <= 0.01 * expected[k] + 0.003) continue;
          if (++wrong <= 5) ADD_FAILURE() << "pixel " << i << "," << j << " channel " << k << ": " << px[k] << ", expected " << expected[k];
        }
        ++checked;
        if (e.x > 1) ++lit;
      }
    }
    EXPECT_EQ(wrong, 0) << "channels off by more than 1 %";
    EXPECT_GT(checked, 100);
    EXPECT_GT(lit, checked / 20) << "the light reaches the floor";
    EXPECT_GT(peak, 3);
  }

  test::TempFolder folder_{"render"};
};

TEST_F(GltfRender, ProfileByExtLightsIesMatchesTheInverseSquareLaw) {
  // Embedded as a data URI, multiplier 2, colour (1, 0.5, 0.25).
  const json light = {{"EXT_lights_ies", {{"light", 0}, {"multiplier", 2}, {"color", {1, 0.5, 0.25}}}}};
  const json top = {{"EXT_lights_ies",
                     {{"lights", {{{"uri", "data:application/x-ies-lm-63;base64," + test::base64(profile_ies())}}}}}}};
  const test::GltfBuilder b = scene(light, top, {"EXT_lights_ies"});
  // The .glb alone: its camera and the image size it implies (640 x 640).
  const fs::path file = folder_.write("room.glb", b.glb());
  test::keep_for_validator("GltfRender_ext_lights_ies.glb", b.glb());
  std::string err;
  ASSERT_EQ(run(file.string() + " -o " + (folder_.path() / "out.pfm").string(), &err), 0) << err;
  expect_luminance(folder_.path() / "out.pfm", [](double gamma, double c) {
    const double i = 2 * profile_candela(gamma, c);
    return V{i, 0.5 * i, 0.25 * i};
  });
  // Nothing but the image in the folder: the embedded profile was read from memory.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.pfm", "room.glb", "stderr.txt"}));
}

TEST_F(GltfRender, PunctualLightsMatchTheInverseSquareLaw) {
  struct Case {
    const char* what;
    json light;
    std::function<V(double, double)> candela;
  };
  const double inner = 0.35, outer = 0.6;
  const Case cases[] = {
      {"point", {{"type", "point"}, {"intensity", 40}, {"color", {1, 0.8, 0.6}}},
       [](double, double) { return V{40, 32, 24}; }},
      {"spot", {{"type", "spot"}, {"intensity", 90}, {"spot", {{"innerConeAngle", inner}, {"outerConeAngle", outer}}}},
       [&](double gamma, double) {
         const double t = std::clamp((std::cos(gamma) - std::cos(outer)) / (std::cos(inner) - std::cos(outer)), 0.0, 1.0);
         return V{90 * t * t, 90 * t * t, 90 * t * t};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json light = {{"KHR_lights_punctual", {{"light", 0}}}};
    const json top = {{"KHR_lights_punctual", {{"lights", {c.light}}}}};
    const test::GltfBuilder b = scene(light, top, {"KHR_lights_punctual"});
    folder_.write("room.gltf", b.gltf());
    test::keep_for_validator(std::string("GltfRender_") + c.what + ".gltf", b.gltf());
    // Through a JSON scene that names the file and sets the image size.
    const fs::path json_scene = folder_.write("scene.json", R"({"gltf": "room.gltf", "image": {"width": 48, "height": 48}})");
    std::string err;
    ASSERT_EQ(run(json_scene.string() + " -o " + (folder_.path() / "out.pfm").string(), &err), 0) << err;
    expect_luminance(folder_.path() / "out.pfm", c.candela);
  }
}

// What the file holds and the render leaves out is a warning on standard
// error, even with --quiet, and the first lines of the log.
TEST_F(GltfRender, IgnoredExtensionsAreWarnedOnStandardErrorAndInTheLog) {
  const json light = {{"KHR_lights_punctual", {{"light", 0}}}};
  const json top = {{"KHR_lights_punctual", {{"lights", {{{"type", "point"}, {"intensity", 40}}}}}}};
  test::GltfBuilder b = scene(light, top, {"KHR_lights_punctual", "KHR_materials_sheen"});
  b.doc["materials"][0]["extensions"] = {{"KHR_materials_sheen", {{"sheenRoughnessFactor", 0.5}}}};
  const fs::path file = folder_.write("room.gltf", b.gltf());
  test::keep_for_validator("GltfRender_ignored.gltf", b.gltf());
  const fs::path log = folder_.path() / "log.txt";
  std::string err;
  ASSERT_EQ(run(file.string() + " --setup-only --log " + log.string(), &err), 0) << err;
  const std::string warning = file.string() + ": ignored: KHR_materials_sheen (optional) on 1 material";
  EXPECT_EQ(err, "lightprofile: warning: " + warning + "\n");
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"warning: " + warning, "setup[0]: profile nodes[2] (in memory), lights lamp"}));
}

// A mesh's positions and triangles into the builder: a primitive of `material`, its mesh's index.
int add_mesh(test::GltfBuilder& b, const renderer::TriangleMesh& mesh, int material) {
  std::vector<float> xyz;
  for (const renderer::Vec3& p : mesh.positions)
    xyz.insert(xyz.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
  std::vector<std::uint16_t> indices;
  for (const auto& t : mesh.triangles)
    for (std::uint32_t k : t) indices.push_back(static_cast<std::uint16_t>(k));
  return b.mesh({{"attributes", {{"POSITION", b.positions(xyz)}}}, {"indices", b.indices(indices)}, {"material", material}});
}

double luma(V c) { return 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z; }

// A directional light of 2000 lux, tipped 30 degrees from straight down towards +x, over a
// floor with a slab 1 to 1.2 above it: on the floor and the slab's top E = 2000 cos 30
// (its Y, in the illuminance pass), none in the slab's shadow, x 0.08 to 1.19 and |z| < 0.5;
// the same at the points of a grid on the floor, measured by the illuminance command.
TEST_F(GltfRender, DirectionalLightAndItsShadowInTheImageAndOnAGrid) {
  test::GltfBuilder b;
  b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5, 1}}}}}};
  renderer::TriangleMesh floor = test::box_mesh({-8, -1, -8}, {8, 0, 8}, false);
  floor.triangles = {floor.triangles[6], floor.triangles[7]};  // its top face alone
  b.node({{"name", "floor"}, {"mesh", add_mesh(b, floor, 0)}});
  b.node({{"name", "slab"}, {"mesh", add_mesh(b, test::box_mesh({-0.5, 1, -0.5}, {0.5, 1.2, 0.5}, false), 0)}});
  b.doc["cameras"] = {{{"type", "orthographic"}, {"orthographic", {{"xmag", 4}, {"ymag", 4}, {"znear", 0.1}, {"zfar", 50}}}}};
  b.node({{"camera", 0}, {"translation", {0, 10, 0}}, {"rotation", Rotation{{1, 0, 0}, -90}.quaternion()}});
  const V colour{1, 0.8, 0.6};
  b.doc["extensionsUsed"] = {"KHR_lights_punctual"};
  b.doc["extensions"] = {{"KHR_lights_punctual",
                          {{"lights", {{{"type", "directional"}, {"intensity", 2000}, {"color", {colour.x, colour.y, colour.z}}}}}}}};
  // -Z turned down by -90 degrees about x, then 30 degrees about z towards +x.
  const Rotation down{{1, 0, 0}, -90}, tip{{0, 0, 1}, 30};
  b.node({{"name", "sun"}, {"rotation", tip.quaternion()},
          {"children", {b.node({{"rotation", down.quaternion()}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}}, false)}}});
  folder_.write("sun.gltf", b.gltf());
  test::keep_for_validator("GltfRender_directional.gltf", b.gltf());
  const double lit = 2000 * std::cos(kPi / 6) * luma(colour);
  auto shadowed = [](double x, double z) { return x > 0.077 && x < 1.193 && std::abs(z) < 0.5; };
  // Within a pixel of an edge of the slab or its shadow, either answer.
  auto near_edge = [](double x, double z) {
    const double h = 0.5 * 8 / 64 * 1.5;
    for (double e : {-0.5, 0.077, 0.5, 1.193})
      if (std::abs(x - e) < h && std::abs(z) < 0.5 + h) return true;
    return std::abs(std::abs(z) - 0.5) < h && x > -0.5 - h && x < 1.193 + h;
  };

  const fs::path out = folder_.path() / "lux.pfm";
  std::string err;
  ASSERT_EQ(run(folder_.write("scene.json", R"({"gltf": "sun.gltf", "image": {"width": 64, "height": 64}})").string() +
                    " -o " + out.string() + " --pass illuminance",
                &err),
            0)
      << err;
  const auto image = renderer::read_pfm(out);
  ASSERT_TRUE(image) << image.error().text();
  int dark = 0, wrong = 0;
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) {
      const double x = -4 + (i + 0.5) / 8, z = -4 + (j + 0.5) / 8;
      if (near_edge(x, z)) continue;
      const bool on_slab = std::abs(x) < 0.5 && std::abs(z) < 0.5;
      const double expected = shadowed(x, z) && !on_slab ? 0 : lit;
      dark += expected == 0;
      if (std::abs(image->pixel(i, j)[0] - expected) > 1e-4 * lit && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << i << "," << j << ": " << image->pixel(i, j)[0] << " lux, expected " << expected;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(dark, 20) << "the shadow is in the picture";

  // The grid's points at x, z = -3.75 + 0.5 k: none near an edge.
  const fs::path grid = folder_.write("grid.json", R"({"gltf": "sun.gltf", "grids": [{"name": "floor",
    "origin": [-4, 0, -4], "u": [8, 0, 0], "v": [0, 0, 8], "counts": [16, 16], "normal": [0, 1, 0]}]})");
  std::string text;
  ASSERT_EQ(command("illuminance " + grid.string() + " --json", &err, &text), 0) << err;
  const json points = json::parse(text)["grids"][0]["points"];
  ASSERT_EQ(points.size(), 256u);
  int in_shadow = 0;
  for (const json& p : points) {
    const double x = p["position"][0], z = p["position"][2];
    const double expected = shadowed(x, z) ? 0 : lit;
    in_shadow += expected == 0;
    EXPECT_NEAR(p["E"].get<double>(), expected, 1e-4 * lit) << x << " " << z;
  }
  EXPECT_EQ(in_shadow, 4);
}

// A closed room whose walls, single-sided facing in, emit L = emissiveFactor x strength. With
// black walls the camera sees L on every wall and every point inside takes pi L, for the cache
// and for paths alike; with walls of albedo rho every wall's luminance is L / (1 - rho) (the
// integrating sphere's).
TEST_F(GltfRender, ARoomOfEmittingWalls) {
  const V emitted{3, 1.5, 0.75};
  for (double rho : {0.0, 0.5}) {
    SCOPED_TRACE(testing::Message() << "albedo " << rho);
    test::GltfBuilder b;
    b.doc["extensionsUsed"] = {"KHR_materials_emissive_strength"};
    b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {rho, rho, rho, 1}}}},
                           {"emissiveFactor", {1, 0.5, 0.25}},
                           {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 3}}}}}}};
    b.node({{"name", "room"}, {"mesh", add_mesh(b, test::box_mesh({-2, 0, -2}, {2, 3, 2}, true), 0)}});
    b.doc["cameras"] = {{{"type", "perspective"}, {"perspective", {{"yfov", 1.2}, {"aspectRatio", 1.5}, {"znear", 0.05}}}}};
    b.node({{"camera", 0}, {"translation", {0.5, 1.4, 1.5}}, {"rotation", Rotation{{0, 1, 0}, 25}.quaternion()}});
    folder_.write("room.gltf", b.gltf());
    test::keep_for_validator(rho == 0 ? "GltfRender_emitting_room.gltf" : "GltfRender_emitting_room_grey.gltf", b.gltf());

    const fs::path out = folder_.path() / "out.pfm";
    std::string err;
    const fs::path view = folder_.write("view.json", R"({"gltf": "room.gltf", "image": {"width": 60, "height": 40}})");
    ASSERT_EQ(run(view.string() + " -o " + out.string() + " --bounces 100", &err), 0) << err;
    const auto image = renderer::read_pfm(out);
    ASSERT_TRUE(image) << image.error().text();
    const double expected[3] = {emitted.x / (1 - rho), emitted.y / (1 - rho), emitted.z / (1 - rho)};
    double sum = 0, worst = 0;
    const int pixels = image->width() * image->height();
    for (int j = 0; j < image->height(); ++j)
      for (int i = 0; i < image->width(); ++i)
        for (int c = 0; c < 3; ++c) {
          const double share = image->pixel(i, j)[c] / expected[c];
          if (rho == 0) {
            ASSERT_NEAR(share, 1, 1e-6) << "pixel " << i << "," << j;
          }
          if (c == 0) sum += share;
          worst = std::max(worst, std::abs(share - 1));
        }
    EXPECT_NEAR(sum / pixels, 1, 0.005) << "the mean";
    EXPECT_LT(worst, 0.03) << "every pixel";
    if (rho > 0) continue;

    const fs::path grid = folder_.write("grid.json", R"({"gltf": "room.gltf", "grids": [{"name": "inside",
      "origin": [-1.5, 0.5, -1.5], "u": [3, 0, 0], "v": [0, 2, 1], "counts": [4, 3], "normal": [0.3, 1, -0.2]}]})");
    for (const char* method : {"cache", "path --samples 4"}) {
      SCOPED_TRACE(method);
      std::string text;
      ASSERT_EQ(command("illuminance " + grid.string() + " --json --bounces 1 --method " + method, &err, &text), 0) << err;
      const json result = json::parse(text);  // kept: the loop reads into it
      for (const json& p : result["grids"][0]["points"])
        EXPECT_NEAR(p["E"].get<double>(), kPi * luma(emitted), 1e-5 * kPi * luma(emitted));
    }
  }
}

// A floor (albedo 0.2) under a 2 x 2 m plate 1 m up (albedo 0.8) whose texture's alpha is a
// 2 x 2 checker, 0.2 and 0.9 (clamped at the edges), and a 100 cd point light 2 m up over the
// plate's centre. The four floor points (+-1, 0, +-1) see the light through the plate's texel
// centres (+-0.5, 1, +-0.5): where the plate is cut out each gets E = I cos / d^2 =
// 100 x 2 / 6^1.5 lx, elsewhere nothing; the camera, straight down, sees the floor through
// the same cut-outs and the plate elsewhere.
TEST_F(GltfRender, CutOutPlateLetsLightAndTheCameraThroughItsHoles) {
  struct Case {
    const char* what;
    json material;          // alphaMode and alphaCutoff
    bool low_cut, high_cut; // whether the texels of alpha 0.2 and of 0.9 are cut out
    bool warned;
  };
  const Case cases[] = {
      {"MASK at the default cutoff", {{"alphaMode", "MASK"}}, true, false, false},
      {"MASK at 0.95", {{"alphaMode", "MASK"}, {"alphaCutoff", 0.95}}, true, true, false},
      {"BLEND, read as MASK at 0.5", {{"alphaMode", "BLEND"}}, true, false, true},
      {"OPAQUE", {{"alphaMode", "OPAQUE"}, {"alphaCutoff", 0.95}}, false, false, false},
  };
  const double intensity = 100;
  const double open_lux = intensity * 2 / std::pow(6, 1.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::GltfBuilder b;
    // Floor and plate, both facing up; the plate's uv = ((x + 1) / 2, (z + 1) / 2).
    const int floor = b.positions({-5, 0, -5, -5, 0, 5, 5, 0, 5, 5, 0, -5});
    const int plate = b.positions({-1, 1, -1, -1, 1, 1, 1, 1, 1, 1, 1, -1});
    const int uv = b.floats({0, 0, 0, 1, 1, 1, 1, 0}, "VEC2", 2);
    const int quad = b.indices<std::uint16_t>({0, 1, 2, 0, 2, 3});
    json plate_material = c.material;
    plate_material["pbrMetallicRoughness"] = {{"baseColorFactor", {0.8, 0.8, 0.8, 1}}, {"baseColorTexture", {{"index", 0}}}};
    b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.2, 0.2, 0.2, 1}}}}}, plate_material};
    const std::string image = test::png(2, 2, {255, 255, 255, 51, 255, 255, 255, 230, 255, 255, 255, 230, 255, 255, 255, 51}, 4);
    b.doc["images"] = {{{"bufferView", b.view(image)}, {"mimeType", "image/png"}}};
    b.doc["samplers"] = {{{"wrapS", 33071}, {"wrapT", 33071}}};
    b.doc["textures"] = {{{"source", 0}, {"sampler", 0}}};
    b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", floor}}}, {"indices", quad}, {"material", 0}})}});
    b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", plate}, {"TEXCOORD_0", uv}}}, {"indices", quad}, {"material", 1}})}});
    b.doc["cameras"] = {{{"type", "orthographic"}, {"orthographic", {{"xmag", 1}, {"ymag", 1}, {"znear", 0.1}, {"zfar", 50}}}}};
    b.node({{"camera", 0}, {"translation", {0, 5, 0}}, {"rotation", Rotation{{1, 0, 0}, -90}.quaternion()}});
    b.doc["extensionsUsed"] = {"KHR_lights_punctual"};
    b.doc["extensions"] = {{"KHR_lights_punctual", {{"lights", {{{"type", "point"}, {"intensity", intensity}}}}}}};
    b.node({{"translation", {0, 2, 0}}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
    folder_.write("plate.gltf", b.gltf());
    test::keep_for_validator(std::string("GltfRender_cut_out_") + std::to_string(&c - cases) + ".gltf", b.gltf());
    const fs::path scene = folder_.write("plate.json", R"({"gltf": "plate.gltf", "image": {"width": 32, "height": 32},
      "grids": [{"name": "floor", "origin": [-2, 0, -2], "u": [4, 0, 0], "v": [0, 0, 4], "counts": [2, 2], "normal": [0, 1, 0]}]})");

    std::string out, err;
    ASSERT_EQ(command("illuminance " + scene.string() + " --json", &err, &out), 0) << err;
    EXPECT_EQ(err.find("alphaMode BLEND read as MASK at 0.5 on 1 material") != std::string::npos, c.warned) << err;
    const json result = json::parse(out);
    const json& points = result["grids"][0]["points"];
    ASSERT_EQ(points.size(), 4u);
    for (const json& p : points) {
      const double x = p["position"][0], z = p["position"][2];
      const bool cut = (x < 0) == (z < 0) ? c.low_cut : c.high_cut;
      EXPECT_NEAR(p["E"].get<double>(), cut ? open_lux : 0, 1e-4 * open_lux) << "at x " << x << ", z " << z;
    }

    const fs::path albedo = folder_.path() / "albedo.pfm";
    ASSERT_EQ(run(scene.string() + " --pass albedo -o " + albedo.string(), &err), 0) << err;
    const auto pixels = renderer::read_pfm(albedo);
    ASSERT_TRUE(pixels) << pixels.error().text();
    // Image up along -z: pixel (i, j) sees x = -1 + (i + 0.5) / 16, z = -1 + (j + 0.5) / 16.
    for (const int i : {8, 24})
      for (const int j : {8, 24}) {
        const bool cut = (i < 16) == (j < 16) ? c.low_cut : c.high_cut;
        EXPECT_NEAR(pixels->pixel(i, j)[1], cut ? 0.2 : 0.8, 1e-6) << "pixel " << i << ", " << j;
      }
  }
}

// Five boxes placed by EXT_mesh_gpu_instancing under a turned, moved parent (turned, stretched,
// mirrored, tilted, scaled), over a floor and lit by a point light; then the same boxes as
// child nodes of their own: the two images agree pixel for pixel, shadows included.
TEST_F(GltfRender, InstancesRenderAsTheCopiedNodes) {
  struct Instance {
    V translation;
    Rotation rotation;
    V scale;
  };
  const Instance instances[] = {
      {{-1.5, 0.25, -1}, {{0, 1, 0}, 30}, {1, 0.5, 0.6}},
      {{1.2, 0.4, -0.8}, {{0, 1, 0}, -15}, {0.5, 0.8, 1.5}},
      {{0, 0.3, 0.8}, {{0, 1, 0}, 0}, {-0.7, 0.6, 0.7}},
      {{-1.2, 0.6, 1.3}, {{0.6, 0, 0.8}, 40}, {0.5, 0.5, 0.5}},
      {{1.4, 0.2, 1.2}, {{0, 0, 1}, 90}, {0.4, 0.9, 0.4}},
  };
  auto file = [&](bool instanced) {
    test::GltfBuilder b;
    const int floor = b.positions({-4, 0, -4, -4, 0, 4, 4, 0, 4, 4, 0, -4});
    const int box = b.positions({-0.5, -0.5, -0.5, 0.5, -0.5, -0.5, 0.5, 0.5, -0.5, -0.5, 0.5, -0.5,
                                 -0.5, -0.5, 0.5,  0.5, -0.5, 0.5,  0.5, 0.5, 0.5,  -0.5, 0.5, 0.5});
    b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5, 1}}}}},
                          {{"pbrMetallicRoughness", {{"baseColorFactor", {0.9, 0.7, 0.3, 1}}}}}};
    b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", floor}}},
                             {"indices", b.indices<std::uint16_t>({0, 1, 2, 0, 2, 3})},
                             {"material", 0}})}});
    const int mesh = b.mesh({{"attributes", {{"POSITION", box}}},
                             {"indices", b.indices<std::uint16_t>({0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                                                   3, 6, 2, 3, 7, 6, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5})},
                             {"material", 1}});
    json parent = {{"translation", {0.2, 0, -0.1}}, {"rotation", Rotation{{0, 1, 0}, 20}.quaternion()}};
    if (instanced) {
      std::vector<float> t, r, sc;
      for (const Instance& i : instances) {
        const json q = i.rotation.quaternion();
        t.insert(t.end(), {static_cast<float>(i.translation.x), static_cast<float>(i.translation.y),
                           static_cast<float>(i.translation.z)});
        for (int k = 0; k < 4; ++k) r.push_back(q[k].get<float>());
        sc.insert(sc.end(), {static_cast<float>(i.scale.x), static_cast<float>(i.scale.y), static_cast<float>(i.scale.z)});
      }
      parent["mesh"] = mesh;
      parent["extensions"] = {{"EXT_mesh_gpu_instancing",
                               {{"attributes", {{"TRANSLATION", b.floats(t, "VEC3", 3)},
                                                {"ROTATION", b.floats(r, "VEC4", 4)},
                                                {"SCALE", b.floats(sc, "VEC3", 3)}}}}}};
      b.doc["extensionsUsed"] = {"EXT_mesh_gpu_instancing", "KHR_lights_punctual"};
    } else {
      for (const Instance& i : instances) {
        // The same single-precision numbers the accessors hold.
        const json q = i.rotation.quaternion();
        json rotation = json::array();
        for (int k = 0; k < 4; ++k) rotation.push_back(static_cast<double>(q[k].get<float>()));
        auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
        parent["children"].push_back(b.node({{"mesh", mesh},
                                             {"translation", {f(i.translation.x), f(i.translation.y), f(i.translation.z)}},
                                             {"rotation", rotation},
                                             {"scale", {f(i.scale.x), f(i.scale.y), f(i.scale.z)}}},
                                            false));
      }
      b.doc["extensionsUsed"] = {"KHR_lights_punctual"};
    }
    b.node(parent);
    b.doc["cameras"] = {{{"type", "perspective"}, {"perspective", {{"yfov", 0.9}, {"aspectRatio", 1.5}, {"znear", 0.1}}}}};
    b.node({{"camera", 0}, {"translation", {0, 4, 5}}, {"rotation", Rotation{{1, 0, 0}, -38}.quaternion()}});
    b.doc["extensions"] = {{"KHR_lights_punctual", {{"lights", {{{"type", "point"}, {"intensity", 60}}}}}}};
    b.node({{"translation", {0.7, 3, 0.4}}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
    return b.gltf();
  };
  auto render = [&](bool instanced) {
    const std::string name = instanced ? "instanced" : "copied";
    const std::string text = file(instanced);
    test::keep_for_validator("GltfRender_boxes_" + name + ".gltf", text);
    folder_.write(name + ".gltf", text);
    const fs::path scene = folder_.write(name + ".json", R"({"gltf": ")" + name + R"(.gltf", "image": {"width": 96, "height": 64}})");
    const fs::path out = folder_.path() / (name + ".pfm");
    std::string err;
    EXPECT_EQ(run(scene.string() + " -o " + out.string(), &err), 0) << err;
    auto image = renderer::read_pfm(out);
    EXPECT_TRUE(image) << image.error().text();
    return image;
  };
  const auto instanced = render(true), copied = render(false);
  ASSERT_TRUE(instanced && copied);
  ASSERT_EQ(instanced->width(), copied->width());
  int differ = 0, boxes = 0, dark = 0;
  double sum = 0;
  for (int j = 0; j < copied->height(); ++j)
    for (int i = 0; i < copied->width(); ++i) {
      const float* a = instanced->pixel(i, j);
      const float* e = copied->pixel(i, j);
      for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - e[k]) > 1e-4 * std::max(1.0f, e[k])) ++differ;
      sum += e[1];
      boxes += e[2] > 0 && e[0] > 1.5 * e[2];  // the boxes' warm colour
      dark += e[1] == 0;
    }
  // A pixel whose ray grazes an edge may fall either side of it.
  EXPECT_LE(differ, 6) << "channels that differ";
  EXPECT_GT(boxes, 300) << "the boxes are in view";
  EXPECT_GT(sum, 0);
  EXPECT_GT(dark, 20) << "shadows or the background";
}

}  // namespace

// The minimal file that docs/gltf.md shows, word for word, renders as it stands from the docs
// folder itself: each of its three lights (a profile by uri, one by bufferView, a spot) gets its
// setup run, and the light reaches the image.
TEST_F(GltfRender, TheDocumentedMinimalFileRendersAsItStands) {
  const fs::path docs = fs::path(JUPO_SOURCE_DIR) / "docs";
  const fs::path file = docs / "examples" / "minimal.gltf";
  auto text_of = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string gltf = text_of(file);
  ASSERT_FALSE(gltf.empty()) << file;
  EXPECT_NE(text_of(docs / "gltf.md").find("```json\n" + gltf + "```"), std::string::npos)
      << "docs/gltf.md does not show " << file << " as it is";
  const fs::path out = folder_.path() / "out.pfm", log = folder_.path() / "log.txt";
  std::string err;
  ASSERT_EQ(run(file.string() + " -o " + out.string() + " --pass illuminance --log " + log.string(), &err), 0) << err;
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"setup[0]: file downlight.ies, lights downlight",
                                             "setup[1]: profile wide beam (in memory), lights wide light",
                                             "setup[2]: profile nodes[4] (in memory), lights spot"}));
  const auto image = renderer::read_pfm(out);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->width(), 640);
  EXPECT_EQ(image->height(), 400);
  double peak = 0;
  for (int j = 0; j < image->height(); ++j)
    for (int i = 0; i < image->width(); ++i) peak = std::max(peak, static_cast<double>(image->pixel(i, j)[1]));
  EXPECT_GT(peak, 50) << "lux at the brightest pixel";
}

// --camera is the command line overriding the file: it picks the glTF camera over the JSON
// scene's own, and is refused where there is no glTF camera to pick.
TEST_F(GltfRender, CameraOptionOverridesTheJsonCamera) {
  const json light = {{"KHR_lights_punctual", {{"light", 0}}}};
  const json top = {{"KHR_lights_punctual", {{"lights", {{{"type", "point"}, {"intensity", 10}}}}}}};
  folder_.write("room.gltf", scene(light, top, {"KHR_lights_punctual"}).gltf());
  // The scene's own camera looks up, into nothing.
  const std::string own = R"("image": {"width": 8, "height": 8},
    "camera": {"position": [0, 1, 0], "look_at": [0, 5, 0], "up": [0, 0, -1], "fov": 60})";
  const fs::path with_file = folder_.write("scene.json", R"({"gltf": "room.gltf", )" + own + "}");
  const fs::path out = folder_.path() / "albedo.pfm";
  auto albedo_range = [&](const std::string& options) {
    std::string err;
    EXPECT_EQ(run(with_file.string() + " --pass albedo -o " + out.string() + options, &err), 0) << err;
    const auto image = renderer::read_pfm(out);
    if (!image) ADD_FAILURE() << image.error().text();
    std::pair<float, float> range{1e9f, -1e9f};
    for (int j = 0; image && j < image->height(); ++j)
      for (int i = 0; i < image->width(); ++i)
        range = {std::min(range.first, image->pixel(i, j)[0]), std::max(range.second, image->pixel(i, j)[0])};
    return range;
  };
  EXPECT_EQ(albedo_range(""), (std::pair{0.f, 0.f})) << "the scene's own camera sees no floor";
  EXPECT_EQ(albedo_range(" --camera 0"), (std::pair{0.5f, 0.5f})) << "the glTF camera looks down on it";

  const fs::path without_file = folder_.write("own.json", "{" + own + "}");
  std::string err;
  EXPECT_EQ(run(without_file.string() + " --camera 0 -o " + out.string(), &err), 2);
  EXPECT_NE(err.find("lightprofile: " + without_file.string() +
                     ": --camera: \"0\": the scene has no \"gltf\" file to choose a camera from"),
            std::string::npos)
      << err;
}
