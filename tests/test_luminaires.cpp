// Luminaires that look like luminaires: a luminaire's body (its light's housing) casts no shadow
// for its own light but blocks every other, and the luminous opening its profile file states
// shows its luminance L = I(direction) / projected area to the camera, in the luminance pass
// alone. I comes from what the library's light shader gives at a point along that direction
// times d^2, the areas from closed forms, the footprints from the pixels' rays.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gltf_builder.h"
#include "lit_scene.h"
#include "renderer/contract/session.h"
#include "renderer/contract/setup_declaration.h"
#include "renderer/render/scene_render.h"
#include "renderer/scenes/scene_file.h"
#include "renderer/tracing/raycast.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using renderer::Vec3;

constexpr double kPi = 3.14159265358979323846;

// A type C profile, rotationally symmetric, vertical angles 0 to 180 every 5 degrees, in metres
// with the luminous opening `width length height` as LM-63 writes it.
std::string ies(const std::string& opening, const std::function<double(double gamma)>& candela) {
  std::string text = "IESNA:LM-63-2002\n[TEST] made by the luminaire test\nTILT=NONE\n1 -1 1 37 1 1 2 " + opening +
                     "\n1 1 0\n";
  for (int g = 0; g <= 180; g += 5) text += std::to_string(g) + " ";
  text += "\n0\n";
  for (int g = 0; g <= 180; g += 5) text += std::to_string(candela(g * kPi / 180)) + " ";
  return text + "\n";
}

// ---- the body of a luminaire -------------------------------------------------------------

// A closed box of 0.2 m around a light 2 m above the floor (1000 cd every way), a point light of
// 500 cd at (1, 3, 0) whose light the box shadows at x = -2, and floor points measured by
// `lightprofile illuminance`.
class Housing : public ::testing::Test {
 protected:
  enum class Mark { own_mesh, housing_of, none };

  // The file, with the box marked as `mark` says.
  static std::string file(Mark mark) {
    test::GltfBuilder b;
    std::vector<float> corners;
    for (int k = 0; k < 8; ++k)
      for (int axis = 0; axis < 3; ++axis) corners.push_back(k >> axis & 1 ? 0.1f : -0.1f);
    const int pos = b.positions(corners);
    // Two triangles a face, counter-clockwise from outside.
    const int idx = b.indices<std::uint16_t>({0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                              2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5});
    const int box = b.mesh({{"attributes", {{"POSITION", pos}}}, {"indices", idx}});
    b.doc["extensionsUsed"] = {"EXT_lights_ies", "KHR_lights_punctual"};
    b.doc["extensions"] = {{"EXT_lights_ies", {{"lights", {{{"uri", "down.ies"}}}}}},
                           {"KHR_lights_punctual", {{"lights", {{{"type", "point"}, {"intensity", 500}}}}}}};
    json light = {{"name", "downlight"}, {"translation", {0, 2, 0}}, {"rotation", {-0.7071068, 0, 0, 0.7071068}},
                  {"extensions", {{"EXT_lights_ies", {{"light", 0}}}}}};
    if (mark == Mark::own_mesh) light["mesh"] = box;
    const int lit = b.node(light);
    if (mark != Mark::own_mesh) {
      json body = {{"name", "body"}, {"mesh", box}, {"translation", {0, 2, 0}}};
      if (mark == Mark::housing_of) body["extras"] = {{"housing_of", lit}};
      b.node(body);
    }
    b.node({{"name", "lamp"}, {"translation", {1, 3, 0}}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
    return b.gltf();
  }

  // The illuminance at (x, 0, 0) for x = -2, -1, 0, 1.
  std::vector<double> measure(Mark mark) const {
    folder_.write("down.ies", ies("0 0 0", [](double) { return 1000.0; }));
    folder_.write("box.gltf", file(mark));
    const fs::path scene = folder_.write("scene.json", R"({"gltf": "box.gltf", "grids": [{"name": "floor",
        "origin": [-2.5, 0, -0.05], "u": [4, 0, 0], "v": [0, 0, 0.1], "counts": [4, 1], "normal": [0, 1, 0]}]})");
    const fs::path out = folder_.path() / "out.csv", err = folder_.path() / "err.txt";
    const std::string command = std::string(LIGHTPROFILE_PATH) + " illuminance " + scene.string() + " -o " +
                                out.string() + " --quiet 2>" + err.string();
    const int status = std::system(command.c_str());
    std::ifstream errors(err);
    std::stringstream text;
    text << errors.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
    std::ifstream csv(out);
    std::vector<double> lux;
    std::string line;
    std::getline(csv, line);  // the header
    while (std::getline(csv, line)) lux.push_back(std::stod(line.substr(line.rfind(',') + 1)));
    return lux;
  }

  test::TempFolder folder_{"housing"};
};

TEST_F(Housing, ABoxAroundALightStillLightsTheFloorAndBlocksAnother) {
  struct Case {
    const char* what;
    Mark mark;
    bool downlight_reaches;  // the box does not shadow its own light
  };
  const Case cases[] = {{"the light node's own mesh", Mark::own_mesh, true},
                        {"a node with extras.housing_of", Mark::housing_of, true},
                        {"an unmarked box", Mark::none, false}};
  const double xs[] = {-2, -1, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> lux = measure(c.mark);
    ASSERT_EQ(lux.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      const double x = xs[k];
      // E = I cos^3(gamma) / h^2 under the downlight, I cos(theta) / d^2 from the lamp, which
      // the box shadows at x = -2 (its segment to the lamp passes the box at y = 2, x = 0).
      const double cos_down = 2 / std::hypot(x, 2.0), d_lamp = std::hypot(x - 1, 3.0);
      const double downlight = c.downlight_reaches ? 1000 * std::pow(cos_down, 3) / 4 : 0;
      const double lamp = x == -2 ? 0 : 500 * (3 / d_lamp) / (d_lamp * d_lamp);
      EXPECT_NEAR(lux[k], downlight + lamp, 1e-4 * (downlight + lamp) + 1e-6) << "x = " << x;
    }
  }
  test::keep_for_validator("Housing_own_mesh.gltf", file(Mark::own_mesh));
  test::keep_for_validator("Housing_housing_of.gltf", file(Mark::housing_of));
}

// ---- the luminous opening ------------------------------------------------------------------

// A scene made real in a renderer session of its own, as the render command makes it.
class Lit {
 public:
  Lit(const std::string& text, const fs::path& folder)
      : scene_(test::parsed_scene(text, "luminaire", folder)), lights_(test::equipped_lights(session_, scene_)) {
    illuminator_.emplace(session_, lights_, scene_);
  }
  ~Lit() {
    illuminator_.reset();
    EXPECT_EQ(session_.contract_problems(), std::vector<std::string>{});
  }
  Lit(const Lit&) = delete;
  Lit& operator=(const Lit&) = delete;

  const renderer::Scene& scene() const { return scene_; }
  const renderer::ShaderIlluminator& illuminator() const { return *illuminator_; }
  renderer::Passes render() const {
    renderer::RenderOptions options;
    options.width = scene_.width;
    options.height = scene_.height;
    options.threads = 2;
    auto passes = renderer::render_passes(scene_.geometry, scene_.camera, scene_.light_positions(), *illuminator_, options);
    EXPECT_TRUE(passes) << passes.error().text();
    return passes ? std::move(*passes) : renderer::Passes{};
  }
  // What the light gives at distance d along `toward` from it, on a surface facing it, times d^2.
  Vec3 intensity(const Vec3& toward, double d) const {
    const Vec3 at = scene_.lights[0].position + toward * d;
    float rgb[3] = {0, 0, 0};
    const renderer::IlluminationQuery q{0, 0, at, -toward, -toward, d};
    EXPECT_TRUE(illuminator_->illuminate(q, rgb));
    return Vec3(rgb[0], rgb[1], rgb[2]) * (d * d);
  }

 private:
  renderer::Session session_;
  renderer::SessionScope scope_{session_};
  renderer::Scene scene_;
  std::vector<miTag> lights_;
  std::optional<renderer::ShaderIlluminator> illuminator_;
};

std::string vec(const Vec3& v) {
  return "[" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + "]";
}

// A downlight at (0, 3, 0), C0 along +x (so C90 along -z), seen by an orthographic camera 2 m
// away along `toward` (60 x 60 pixels of 1 cm); a wall at x = -1 behind it, lit by its upward light.
std::string opening_scene(const std::string& profile, const Vec3& toward) {
  const Vec3 light{0, 3, 0};
  return R"({"image": {"width": 60, "height": 60},
    "camera": {"projection": "orthographic", "position": )" + vec(light + toward * 2) +
         R"(, "look_at": [0, 3, 0], "up": [0, 0, 1], "width": 0.6},
    "lights": [{"name": "L", "position": [0, 3, 0], "direction": [0, -1, 0], "c0": [1, 0, 0]}],
    "objects": [{"type": "plane", "point": [-1, 0, 0], "normal": [1, 0, 0]}],
    "setup": [{"file": ")" + profile + R"(", "intensity": "candela", "color": [1, 0.8, 0.5], "stop": 1000,
               "lights": ["L"]}]})";
}

TEST(LuminousOpening, ShowsIOverTheProjectedAreaInTheLuminancePassAlone) {
  test::TempFolder folder("opening");
  const auto candela = [](double gamma) { return 1000 * (1 + 0.5 * std::cos(gamma)); };
  struct Case {
    const char* what;
    std::string opening;  // LM-63's width length height, metres
    double gamma_deg;     // the eye's direction from the axis, in the C0 plane
    double area;          // the projected area that way, m^2 (closed form)
    // Whether a point of the opening's plane (x along C0, z along -C90) lies in it; null: not checked.
    std::function<bool(double x, double z, double margin)> inside;
  };
  const double g40 = 40 * kPi / 180;
  auto disc = [](double x, double z, double margin) { return std::hypot(x, z) < 0.1 + margin; };
  auto rectangle = [](double x, double z, double margin) {
    return std::abs(x) < 0.15 + margin && std::abs(z) < 0.05 + margin;
  };
  const Case cases[] = {
      {"round at the nadir", "-0.2 0 0", 0, kPi * 0.01, disc},
      {"rectangular at the nadir", "0.1 0.3 0", 0, 0.03, rectangle},
      {"round off the axis", "-0.2 0 0", 40, kPi * 0.01 * std::cos(g40), disc},
      {"rectangular off the axis", "0.1 0.3 0", 40, 0.03 * std::cos(g40), rectangle},
      // The bottom and the side facing C0 (0.1 m long, 0.05 m high).
      {"rectangular with luminous sides", "0.1 0.3 0.05", 40, 0.03 * std::cos(g40) + 0.1 * 0.05 * std::sin(g40),
       nullptr},
  };
  folder.write("plain.ies", ies("0 0 0", candela));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.write("opening.ies", ies(c.opening, candela));
    const double g = c.gamma_deg * kPi / 180;
    const Vec3 toward{std::sin(g), -std::cos(g), 0};
    const Lit with(opening_scene("opening.ies", toward), folder.path());
    const Lit without(opening_scene("plain.ies", toward), folder.path());
    ASSERT_EQ(with.illuminator().openings().size(), 1u);
    ASSERT_EQ(without.illuminator().openings().size(), 0u);

    // The light's intensity towards the eye, independently of the opening: E d^2 at 2.5 m.
    const Vec3 i = with.intensity(toward, 2.5);
    EXPECT_NEAR(i.x, candela(g), 2e-3 * candela(g)) << "the profile's candela that way";
    const Vec3 expected = i * (1 / c.area);
    const renderer::Passes seen = with.render(), plain = without.render();
    const renderer::Camera& camera = with.scene().camera;
    int lit = 0;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 60; ++x) {
        const float* l = seen.luminance.pixel(x, y);
        const float* reference = plain.luminance.pixel(x, y);
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(seen.illuminance.pixel(x, y)[k], plain.illuminance.pixel(x, y)[k]) << "the illuminance at " << x << "," << y;
          EXPECT_EQ(seen.albedo.pixel(x, y)[k], plain.albedo.pixel(x, y)[k]);
        }
        const bool glows = l[0] != reference[0];
        lit += glows;
        if (glows) {
          EXPECT_NEAR(l[0], expected.x, 1e-5 * expected.x) << x << "," << y;
          EXPECT_NEAR(l[1], expected.y, 1e-5 * expected.y);
          EXPECT_NEAR(l[2], expected.z, 1e-5 * expected.z);
        }
        if (!c.inside) continue;
        // The pixel's ray meets the opening's plane y = 3 at (px, pz): in the opening, or beside it.
        const renderer::Ray ray = camera.ray(x + 0.5, y + 0.5);
        const double t = (3 - ray.origin.y) / ray.direction.y;
        const double px = ray.origin.x + ray.direction.x * t, pz = ray.origin.z + ray.direction.z * t;
        if (c.inside(px, pz, -0.002)) {
          EXPECT_TRUE(glows) << "in the opening at " << px << "," << pz;
        } else if (!c.inside(px, pz, 0.002)) {
          EXPECT_FALSE(glows) << "beside the opening at " << px << "," << pz;
        }
      }
    }
    // The pixels that glow cover the projected area (1 cm^2 each).
    EXPECT_NEAR(lit * 1e-4, c.area, 0.15 * c.area);
  }
}

// The bundled office: every luminaire has a body and an opening, and the openings glow in its
// picture: a pixel of a surface shows rho E / pi, a pixel of an opening far more than the
// room's surfaces on average.
TEST(LuminousOpening, TheOfficesLuminairesGlow) {
  const fs::path scenes = fs::path(JUPO_SOURCE_DIR) / "scenes";
  std::ifstream in(scenes / "office.json");
  std::stringstream text;
  text << in.rdbuf();
  json office = json::parse(text.str());
  office["image"] = {{"width", 320}, {"height", 200}};
  const Lit lit(office.dump(), scenes);
  ASSERT_EQ(lit.scene().lights.size(), 8u);
  for (const renderer::SceneLight& light : lit.scene().lights) EXPECT_GE(light.housing, 0) << light.name;
  EXPECT_EQ(lit.illuminator().openings().size(), 8u);
  const renderer::Passes passes = lit.render();
  int glowing = 0, surfaces = 0;
  double glow = 0, surface = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double l = passes.luminance.pixel(x, y)[1];
      const double reflected = passes.albedo.pixel(x, y)[1] * passes.illuminance.pixel(x, y)[1] / kPi;
      if (l > 1.01 * reflected + 1e-3) {
        ++glowing;
        glow += l;
      } else {
        ++surfaces;
        surface += l;
      }
    }
  }
  // The pendants' cut-off optics send next to nothing towards an eye at the desks (above 60
  // degrees from their axis), so the recessed downlights' openings are what glows in this view.
  ASSERT_GE(glowing, 10) << "pixels of the openings";
  EXPECT_GT(glow / glowing, 10 * surface / surfaces) << "the openings' mean luminance against the surfaces'";
}

}  // namespace
