// The photometric light shader, evaluated by the stand-in renderer as it
// does while rendering: shader init, instance init, samples, exit.

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "renderer/contract/memory.h"
#include "renderer/contract/scene_api.h"
#include "support.h"

namespace {

using renderer::Database;

// A profile whose relative value is the same in every direction.
class ConstantProfile final : public renderer::ProfileSampler {
 public:
  explicit ConstantProfile(float value) : value_(value) {}
  float relative(double, double, double) const noexcept override { return value_; }
  double peak_candela() const noexcept override { return 100; }

 private:
  float value_;
};

miTag add_profile(const std::string& name, float value) {
  auto& db = test::db();
  const miTag tag = db.add(renderer::ElementKind::LightProfile, name);
  db.find(tag)->profile.sampler = std::make_shared<ConstantProfile>(value);
  return tag;
}


struct Settings {
  miColor color{1, 0.5f, 0.25f, 0.8f};
  bool shadow = false;
  float factor = 0;
  float start = 0;
  float stop = 0;
  float profile = -1;  // < 0: no profile
};

miTag define_call(const Settings& s, std::vector<Database::Value> extra = {}) {
  const miTag profile = s.profile >= 0 ? add_profile("test_profile", s.profile) : miNULLTAG;
  std::vector<Database::Value> values = {
      renderer::color_value("color", s.color),     renderer::boolean_value("shadow", s.shadow),
      renderer::scalar_value("factor", s.factor),  renderer::scalar_value("start", s.start),
      renderer::scalar_value("stop", s.stop),      renderer::tag_value("profile", miTYPE_LIGHTPROFILE, profile)};
  for (auto& v : extra) values.push_back(v);
  return test::db().define_call(test::light_shader_declaration(), values);
}

miTag equipped_light(miTag call, float exponent, const std::string& name = "L1") {
  const miTag instance = test::add_light(name, exponent);
  auto& db = test::db();
  db.find(db.find(instance)->instance.item)->light.shader = call;
  return instance;
}

struct Case {
  const char* name;
  Settings settings;
  float exponent;
  double distance;
  int ray_type;
  miColor transmission;
  bool lit;
  float r, g, b;  // multipliers of the colour's r, g, b
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class LightShaderCases : public test::LibraryTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LightShaderCases, ColourAndResult) {
  const Case& c = GetParam();
  const miTag call = define_call(c.settings);
  const miTag light = equipped_light(call, c.exponent);
  test::session().set_default_transmission(c.transmission);
  {
    renderer::LightShading shading(test::session(), {light});
    ASSERT_TRUE(shading.has_shader(0));
    miState state{};
    state.ray_type = c.ray_type;
    state.dist = c.distance;
    state.dir = {0, 0, 1};
    miColor result{};
    EXPECT_EQ(shading.shade(0, state, &result), c.lit);
    const miColor& k = c.settings.color;
    EXPECT_FLOAT_EQ(result.r, k.r * c.r);
    EXPECT_FLOAT_EQ(result.g, k.g * c.g);
    EXPECT_FLOAT_EQ(result.b, k.b * c.b);
    EXPECT_EQ(result.a, k.a) << "alpha is never scaled";
  }
}

Settings with(float start, float stop, float profile = -1) {
  Settings s;
  s.start = start;
  s.stop = stop;
  s.profile = profile;
  return s;
}

Settings shadowed(float factor, float profile = -1, float stop = 0) {
  Settings s = with(0, stop, profile);
  s.shadow = true;
  s.factor = factor;
  return s;
}

const miColor kOpen{1, 1, 1, 1};
const miColor kBlocked{0, 0, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Evaluation, LightShaderCases,
    ::testing::Values(
        // Only light rays are shaded; any other gets the colour as evaluated.
        Case{"eye_ray_beyond_stop", shadowed(0, 0.5f, 20), 2, 30, miRAY_EYE, kBlocked, true, 1, 1, 1},
        Case{"no_falloff_stop_zero", with(0, 0), 2, 100, miRAY_LIGHT, kOpen, true, 1, 1, 1},
        Case{"no_falloff_stop_negative_profile_and_shadow_apply", shadowed(0.25f, 0.5f, -1), 2, 100,
             miRAY_LIGHT, {0.5f, 0, 0, 1}, true, 0.5f * 0.625f, 0.5f * 0.25f, 0.5f * 0.25f},
        // At and beyond stop nothing arrives; the result keeps the colour.
        Case{"at_stop", with(10, 20, 0.5f), 2, 20, miRAY_LIGHT, kOpen, false, 1, 1, 1},
        Case{"beyond_stop", with(10, 20), 2, 25, miRAY_LIGHT, kOpen, false, 1, 1, 1},
        Case{"below_start", with(10, 20), 2, 5, miRAY_LIGHT, kOpen, true, 1, 1, 1},
        Case{"at_start", with(10, 20), 2, 10, miRAY_LIGHT, kOpen, true, 1, 1, 1},
        Case{"linear_halfway", with(10, 20), 1, 15, miRAY_LIGHT, kOpen, true, 0.5f, 0.5f, 0.5f},
        Case{"linear_with_profile", with(10, 20, 0.5f), 1, 15, miRAY_LIGHT, kOpen, true, 0.25f, 0.25f, 0.25f},
        Case{"inverse_square", with(10, 20), 2, 15, miRAY_LIGHT, kOpen, true, 1.f / 225, 1.f / 225, 1.f / 225},
        Case{"inverse_power_three_halves", with(1, 100), 1.5f, 4, miRAY_LIGHT, kOpen, true, 0.125f, 0.125f,
             0.125f},
        Case{"window_too_narrow", with(10, 10.00005f), 2, 10.00001, miRAY_LIGHT, kOpen, true, 1, 1, 1},
        Case{"profile_only", with(0, 0, 0.5f), 2, 3, miRAY_LIGHT, kOpen, true, 0.5f, 0.5f, 0.5f},
        // Shadows and their factor.
        Case{"shadow_off_ignores_blocker", with(0, 0), 2, 3, miRAY_LIGHT, kBlocked, true, 1, 1, 1},
        Case{"factor_above_one_traces_nothing", shadowed(1.5f), 2, 3, miRAY_LIGHT, kBlocked, true, 1, 1, 1},
        Case{"factor_one_traces_nothing", shadowed(1), 2, 3, miRAY_LIGHT, kBlocked, true, 1, 1, 1},
        Case{"partial_transmission", shadowed(0.25f), 2, 3, miRAY_LIGHT, {0.5f, 0, 0, 1}, true, 0.625f, 0.25f,
             0.25f},
        Case{"open_shadow", shadowed(0.25f), 2, 3, miRAY_LIGHT, kOpen, true, 1, 1, 1},
        Case{"blocked_factor_zero", shadowed(0), 2, 3, miRAY_LIGHT, kBlocked, false, 0, 0, 0},
        Case{"blocked_factor_point_three", shadowed(0.3f), 2, 3, miRAY_LIGHT, kBlocked, true, 0.3f, 0.3f,
             0.3f}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

using LightShader = test::LibraryTest;

TEST_F(LightShader, ConnectedParametersAreEvaluated) {
  // start and stop are stored as 0 (no falloff) but connected to 10 and 20.
  auto start = renderer::scalar_value("start", 0);
  auto stop = renderer::scalar_value("stop", 0);
  float ten = 10, twenty = 20;
  start.connected = std::vector<std::uint32_t>{0};
  stop.connected = std::vector<std::uint32_t>{0};
  std::memcpy(start.connected->data(), &ten, 4);
  std::memcpy(stop.connected->data(), &twenty, 4);
  Settings s;
  const miTag call = test::db().define_call(
      test::light_shader_declaration(),
      {renderer::color_value("color", s.color), start, stop, renderer::scalar_value("factor", 0),
       renderer::boolean_value("shadow", false), renderer::tag_value("profile", miTYPE_LIGHTPROFILE, 0)});
  const miTag light = equipped_light(call, 1);
  renderer::LightShading shading(test::session(), {light});
  miState state{};
  state.ray_type = miRAY_LIGHT;
  state.dist = 15;
  miColor result{};
  EXPECT_TRUE(shading.shade(0, state, &result));
  EXPECT_FLOAT_EQ(result.r, 0.5f);
}

TEST_F(LightShader, NaNDistanceAndColourDoNotCrash) {
  const miTag call = define_call(with(10, 20, 0.5f));
  const miTag light = equipped_light(call, 2);
  renderer::LightShading shading(test::session(), {light});
  miState state{};
  state.ray_type = miRAY_LIGHT;
  state.dist = std::numeric_limits<double>::quiet_NaN();
  miColor result{};
  // Every comparison with NaN is false: no cut-off, no falloff, the profile applies.
  EXPECT_TRUE(shading.shade(0, state, &result));
  EXPECT_FLOAT_EQ(result.r, 0.5f);

  Settings nan_colour;
  nan_colour.color.r = std::numeric_limits<float>::quiet_NaN();
  const miTag call2 = define_call(nan_colour);
  const miTag light2 = equipped_light(call2, 2, "L2");
  renderer::LightShading shading2(test::session(), {light2});
  state.dist = 3;
  EXPECT_TRUE(shading2.shade(0, state, &result));
  EXPECT_TRUE(std::isnan(result.r));
  EXPECT_FLOAT_EQ(result.g, 0.5f);
}

TEST_F(LightShader, WithoutItsBlockTheLightGivesNothing) {
  const miTag call = define_call(with(0, 0));
  auto& db = test::db();
  renderer::ShaderInstance instance;
  instance.function = call;
  instance.record = &db.find(call)->function.record;
  instance.entries = test::session().libraries().find_shader("lprofile_lightshader");
  ASSERT_NE(instance.entries.shade, nullptr);
  renderer::SampleContext context{&instance, nullptr};
  miState state{};
  state.ray_type = miRAY_LIGHT;
  state.dist = 2;
  state.shader = instance.record;
  state.renderer = &context;
  miColor result{};
  EXPECT_FALSE(instance.entries.shade(&result, &state, instance.record->parameters));
  EXPECT_EQ(result.r, 0);
  EXPECT_EQ(result.g, 0);
  EXPECT_EQ(result.b, 0);
  EXPECT_FLOAT_EQ(result.a, 0.8f);
  // Exit without a block releases nothing and does not crash.
  instance.entries.exit(&state, instance.record->parameters);
}

TEST_F(LightShader, InstanceInitAndExitBalanceRendererMemory) {
  const miTag call = define_call(with(0, 0));
  const std::size_t before = test::session().memory().allocation_count();
  {
    renderer::LightShading shading(test::session(), {equipped_light(call, 2, "A"), equipped_light(call, 1, "B")});
    // One 8-byte block per instance, whatever the number of samples.
    EXPECT_EQ(test::session().memory().allocation_count(), before + 2);
    EXPECT_EQ(test::session().memory().live_blocks().size(), 2u);
    miColor result{};
    for (int i = 0; i < 1000; ++i) shading.illuminate(i % 2, {0, 0, -2}, {0, 0, 1}, 0, &result);
    EXPECT_EQ(test::session().memory().allocation_count(), before + 2);
  }
  EXPECT_TRUE(test::session().memory().live_blocks().empty());
}

TEST_F(LightShader, EachLightSharingACallKeepsItsOwnExponent) {
  const miTag call = define_call(with(10, 20));
  renderer::LightShading shading(test::session(), {equipped_light(call, 1, "linear"), equipped_light(call, 2, "square")});
  miState state{};
  state.ray_type = miRAY_LIGHT;
  state.dist = 15;
  miColor linear{}, square{};
  shading.shade(0, state, &linear);
  shading.shade(1, state, &square);
  EXPECT_FLOAT_EQ(linear.r, 0.5f);
  EXPECT_FLOAT_EQ(square.r, 1.f / 225);
}

TEST_F(LightShader, HorizontalAnglesTurnCounterClockwiseSeenFromAboveADownlight) {
  // Light leaves only through C90. A downlight at the origin, C0 along +x:
  // seen from above, C90 lies counter-clockwise of +x, which is -z.
  miLight_profile record{};
  record.base = miLP_BASIS_HERMITE;
  record.format = miLP_FORMAT_IES;
  auto sampler = renderer::make_profile_sampler(record, JUPO_SOURCE_DIR "/tests/data/c90_only.ies");
  ASSERT_TRUE(sampler) << sampler.error().text();
  auto& db = test::db();
  const miTag profile = db.add(renderer::ElementKind::LightProfile, "c90");
  db.find(profile)->profile.sampler = *sampler;
  Settings s;
  const miTag call = test::db().define_call(
      test::light_shader_declaration(),
      {renderer::color_value("color", {1, 1, 1, 1}), renderer::tag_value("profile", miTYPE_LIGHTPROFILE, profile)});
  const miTag light = test::add_light("down", 2, {0, 0, 0}, {0, -1, 0}, {1, 0, 0});
  db.find(db.find(light)->instance.item)->light.shader = call;
  renderer::LightShading shading(test::session(), {light});
  miColor towards_minus_z{}, towards_plus_z{}, towards_x{};
  shading.illuminate(0, {0, -1, -1}, {0, 1, 0}, 0, &towards_minus_z);
  shading.illuminate(0, {0, -1, 1}, {0, 1, 0}, 0, &towards_plus_z);
  shading.illuminate(0, {1, -1, 0}, {0, 1, 0}, 0, &towards_x);
  EXPECT_FLOAT_EQ(towards_minus_z.r, 1.0f);
  EXPECT_EQ(towards_plus_z.r, 0.f);
  EXPECT_EQ(towards_x.r, 0.f);
}

TEST_F(LightShader, VersionsAgree) {
  auto* library = test::session().libraries().at(0);
  using Version = int (*)();
  auto light = reinterpret_cast<Version>(library->symbol("lprofile_lightshader_version"));
  auto setup = reinterpret_cast<Version>(library->symbol("jupo_lprofile_version"));
  ASSERT_TRUE(light && setup);
  EXPECT_EQ(light(), 1);
  EXPECT_EQ(setup(), 1);
}

}  // namespace
