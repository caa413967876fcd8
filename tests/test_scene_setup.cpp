// The scene setup shader jupo_lprofile, run by the stand-in renderer as it
// does while building a scene: the logs of fresh and cached runs, every way
// a run ends, the light list, cache detection, and the lights it leaves.

#include <cstdlib>
#include <cstring>

#include "renderer/contract/memory.h"
#include "renderer/contract/scene_api.h"
#include "support.h"

namespace {

using renderer::Database;
using renderer::ElementKind;
using Lines = std::vector<std::string>;

const std::string kRule(46, '-');
const std::string kBanner = "--[ jupo.lightprofile ]-----------------------";
const std::string kFile = JUPO_SOURCE_DIR "/tests/data/simple.ies";

std::string p(const std::string& text) { return "jupo_lightprofile-> " + text; }

// The suffix the next run draws: rand is reseeded so the test knows it.
std::string next_suffix(unsigned seed) {
  std::srand(seed);
  const std::string suffix = std::to_string(std::rand());
  std::srand(seed);
  return suffix;
}

renderer::SetupRun run_for(std::vector<miTag> lights, bool verbose = false) {
  renderer::SetupRun run;
  run.verbose = verbose;
  run.file = kFile;
  run.format = 1;
  run.lights = std::move(lights);
  return run;
}

miTag shader_of(miTag instance) { return test::light_of(instance).shader; }

template <class T>
T call_value(miTag call, int offset) {
  const miFunction& f = test::db().find(call)->function.record;
  T value;
  std::memcpy(&value, static_cast<const char*>(f.parameters) + offset, sizeof value);
  return value;
}

// Offsets of the light shader's parameter block.
constexpr int kColor = 0, kStart = 24, kStop = 28, kProfile = 32;

const char* name_of(miTag tag) { return test::db().name_of(tag); }

using SceneSetup = test::LibraryTest;

TEST_F(SceneSetup, FreshVerboseRunLogsEveryStepAndEquipsTheLight) {
  const miTag light = test::add_light("L1");
  const std::string s = next_suffix(11);
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({light}, true)));

  const miTag call = shader_of(light);
  ASSERT_NE(call, miNULLTAG);
  EXPECT_STREQ(name_of(call), ("jupo_photometriclightshader_" + s).c_str());
  const miTag decl = test::db().lookup("lprofile_lightshader");
  const std::string decl_text = test::db().find(decl)->decl.text;
  EXPECT_EQ(test::session().info_log().lines(),
            (Lines{kRule, kBanner, kRule, kRule,
                   p("defining lightprofile..."),
                   p("lprofile name myProfile_" + s),
                   p("lprofile->format:: IES"),
                   p("lprofile->base:: " + kFile),
                   p("lprofile->base:: hermite"),
                   p("lprofile->quality:: 1"),
                   p("lprofile->nh_angle:: 0"),
                   p("lprofile->nv_angle:: 0"),
                   p("lprofile->flags:: counter-clockwise"),
                   kRule,
                   p("declaring function..."),
                   p("function declared:: lprofile_lightshader"),
                   p("function decl check string:: " + decl_text),
                   kRule,
                   p("defining function..."),
                   p("function <jupo_photometriclightshader_" + s + "> defined"),
                   kRule, kRule,
                   p("editing light..."),
                   p("lights number:: 1"),
                   kRule,
                   p("light lookuped:: L1"),
                   p("lightshape lookuped:: L1_shape"),
                   p("light shader lookuped:: "),
                   p("light shader attached:: jupo_photometriclightshader_" + s),
                   kRule}));
  EXPECT_EQ(decl_text,
            "color lprofile_lightshader(color color, boolean shadow, scalar factor, scalar start, "
            "scalar stop, lightprofile profile) version 1 apply 4");
  EXPECT_EQ(call_value<miTag>(call, kProfile), test::db().lookup("myProfile_" + s));
}

TEST_F(SceneSetup, CachedVerboseRunChangesTheShaderInPlace) {
  const miTag light = test::add_light("L1");
  const std::string s = next_suffix(12);
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({light})));
  const miTag call = shader_of(light);
  const std::size_t elements = test::db().size();
  test::session().info_log().clear();

  auto second = run_for({light}, true);
  second.start = 2;
  second.stop = 9;
  second.file = JUPO_SOURCE_DIR "/no/such/file.ies";  // the existing profile is reused by name
  second.format = 2;
  ASSERT_TRUE(renderer::run_setup(test::session(), second));
  EXPECT_EQ(test::session().info_log().lines(),
            (Lines{kRule, kBanner, kRule, kRule,
                   p("finding cache... "),
                   p("light shader cached:: jupo_photometriclightshader_" + s),
                   p("lightprofile cached:: myProfile_" + s),
                   kRule,
                   p("declaring function..."),
                   p("function <lprofile_lightshader> already declared"),
                   kRule,
                   p("defining function..."),
                   p("function incrementally changed"),
                   kRule, kRule,
                   p("editing light..."),
                   p("lights number:: 1"),
                   p("all light shaders cached"),
                   kRule}));
  EXPECT_EQ(shader_of(light), call);
  EXPECT_FLOAT_EQ(call_value<float>(call, kStart), 2);
  EXPECT_FLOAT_EQ(call_value<float>(call, kStop), 9);
  // Only the run's own call and its file name string are new.
  EXPECT_EQ(test::db().size(), elements + 2);
}

// Each failure end, forced through the renderer, with its messages.
struct FailureEnd {
  const char* name;
  void (*arrange)(renderer::SetupRun&);
  bool result;
  Lines tail;  // the last messages of the run
};

void PrintTo(const FailureEnd& f, std::ostream* out) { *out << f.name; }

class SceneSetupFailures : public test::LibraryTest, public ::testing::WithParamInterface<FailureEnd> {};

TEST_P(SceneSetupFailures, EndsWithItsResultAndMessages) {
  const FailureEnd& f = GetParam();
  auto run = run_for({test::add_light("L1")});
  f.arrange(run);
  EXPECT_EQ(renderer::run_setup(test::session(), run), f.result);
  const Lines lines = test::session().info_log().lines();
  ASSERT_GE(lines.size(), f.tail.size());
  EXPECT_EQ(Lines(lines.end() - static_cast<long>(f.tail.size()), lines.end()), f.tail) << testing::PrintToString(lines);
  test::session().construction().reset();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SceneSetupFailures,
    ::testing::Values(
        FailureEnd{"profile_not_created", [](renderer::SetupRun&) { test::session().construction().failures.lightprofile_end = true; },
                   false, {p("profile block, problems creating it"), kRule}},
        FailureEnd{"unreadable_profile_file",
                   [](renderer::SetupRun& r) { r.file = JUPO_SOURCE_DIR "/no/such/file.ies"; },
                   false, {p("profile block, problems creating it"), kRule}},
        FailureEnd{"declaration_not_created", [](renderer::SetupRun&) { test::session().construction().failures.funcdecl_end = true; },
                   false, {p("function declaration, problems creating it"), kRule}},
        FailureEnd{"call_not_opened", [](renderer::SetupRun&) { test::session().construction().failures.function_call = true; },
                   false, {p("function definition, problems creating it"), kRule}},
        FailureEnd{"no_call_tag", [](renderer::SetupRun&) { test::session().construction().failures.function_call_end = true; },
                   false, {p("function definition, problems")}},
        FailureEnd{"verbose_profile_without_file",
                   [](renderer::SetupRun& r) {
                     r.verbose = true;
                     r.file.clear();
                     r.format = 0;
                   },
                   false, {p("lprofile->format:: file specified?"), p("lprofile, no profile path")}},
        FailureEnd{"name_refused_but_call_made_is_not_a_failure",
                   [](renderer::SetupRun&) { test::session().construction().failures.shader_add = true; }, true, {}}),
    [](const ::testing::TestParamInfo<FailureEnd>& i) { return std::string(i.param.name); });

TEST_F(SceneSetup, DisabledRunTouchesNothing) {
  const miTag light = test::add_light("L1");
  auto run = run_for({light}, true);
  run.enable = false;
  const miTag call = renderer::define_setup_call(test::db(), run);
  const std::size_t elements = test::db().size();
  const std::size_t allocations = test::session().memory().allocation_count();
  std::srand(3);
  const int expected = std::rand();
  std::srand(3);
  EXPECT_TRUE(renderer::run_scene_shader(test::session(), "jupo_lprofile", call));
  EXPECT_EQ(std::rand(), expected) << "no names made";
  EXPECT_EQ(test::session().memory().allocation_count(), allocations);
  EXPECT_EQ(test::db().size(), elements);
  EXPECT_TRUE(test::session().info_log().lines().empty());
  EXPECT_EQ(shader_of(light), miNULLTAG);
}

TEST_F(SceneSetup, SilentRunLogsNothingAndPremultipliesTheColour) {
  const miTag light = test::add_light("L1");
  auto run = run_for({light});
  run.color = {1, 0.5f, 0, 2};
  ASSERT_TRUE(renderer::run_setup(test::session(), run));
  EXPECT_TRUE(test::session().info_log().lines().empty());
  const auto colour = call_value<miColor>(shader_of(light), kColor);
  EXPECT_EQ(colour.r, 2);
  EXPECT_EQ(colour.g, 1);
  EXPECT_EQ(colour.b, 0);
  EXPECT_EQ(colour.a, 2);
}

TEST_F(SceneSetup, NoLightsStillMakesProfileDeclarationAndNamedShader) {
  const miTag light = test::add_light("L1");
  const std::string s = next_suffix(13);
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({})));
  EXPECT_NE(test::db().lookup("myProfile_" + s), miNULLTAG);
  EXPECT_NE(test::db().lookup("lprofile_lightshader"), miNULLTAG);
  EXPECT_NE(test::db().lookup("jupo_photometriclightshader_" + s), miNULLTAG);
  EXPECT_EQ(shader_of(light), miNULLTAG);
}

TEST_F(SceneSetup, LightListStartsAtItsStartIndex) {
  std::vector<miTag> lights;
  for (int i = 0; i < 5; ++i) lights.push_back(test::add_light("L" + std::to_string(i)));
  auto run = run_for(lights);
  run.lights_start = 2;
  run.lights_count = 3;
  ASSERT_TRUE(renderer::run_setup(test::session(), run));
  EXPECT_EQ(shader_of(lights[0]), miNULLTAG);
  EXPECT_EQ(shader_of(lights[1]), miNULLTAG);
  EXPECT_NE(shader_of(lights[2]), miNULLTAG);
  EXPECT_EQ(shader_of(lights[3]), shader_of(lights[2]));
  EXPECT_EQ(shader_of(lights[4]), shader_of(lights[2]));
}

TEST_F(SceneSetup, FreshRunReplacesEveryListedLightsShaderEvenTwice) {
  const miTag a = test::add_light("A");
  const miTag b = test::add_light("B");
  // B carries some other shader: a fresh run replaces it.
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({})));
  auto& db = test::db();
  const miTag other = db.define_call(db.lookup("lprofile_lightshader"), {});
  db.set_name(other, "other_shader");
  db.find(db.find(b)->instance.item)->light.shader = other;

  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({a, a, b}, true)));
  const miTag call = shader_of(a);
  EXPECT_NE(call, other);
  EXPECT_EQ(shader_of(b), call);
  const Lines lines = test::session().info_log().lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), p("light lookuped:: A")), 2);
  EXPECT_NE(std::find(lines.begin(), lines.end(), p("light shader lookuped:: other_shader")), lines.end());
}

TEST_F(SceneSetup, TwoRunsUseDifferentNames) {
  std::srand(1);
  const miTag a = test::add_light("A");
  const miTag b = test::add_light("B");
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({a})));
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({b})));
  EXPECT_STRNE(name_of(shader_of(a)), name_of(shader_of(b)));
}

// A light carrying a shader named like an earlier run's, whose call is of
// a declaration that the test chooses.
miTag light_with_shader(const std::string& light_name, const std::string& shader_name, miTag decl,
                        std::vector<Database::Value> values) {
  auto& db = test::db();
  const miTag call = db.define_call(decl, values);
  db.set_name(call, shader_name);
  const miTag light = test::add_light(light_name);
  db.find(db.find(light)->instance.item)->light.shader = call;
  return light;
}

miTag light_shader_decl() {
  // Declared by a first run, as the renderer would have it.
  EXPECT_TRUE(renderer::run_setup(test::session(), run_for({})));
  test::session().info_log().clear();
  return test::db().lookup("lprofile_lightshader");
}

TEST_F(SceneSetup, CacheMatchIsASubstringAndReadsBackTheProfileNameUpToTheFirstDot) {
  const miTag decl = light_shader_decl();
  auto& db = test::db();
  const miTag dotted = db.add(ElementKind::LightProfile, "myProfile_42.1");
  const miTag plain = db.add(ElementKind::LightProfile, "myProfile_42");
  const miTag light = light_with_shader("L", "x_jupo_photometriclightshader_7", decl,
                                        {renderer::tag_value("profile", miTYPE_LIGHTPROFILE, dotted)});
  const miTag call = shader_of(light);
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({light}, true)));
  const Lines lines = test::session().info_log().lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), p("lightprofile cached:: myProfile_42")), lines.end());
  EXPECT_EQ(shader_of(light), call);
  EXPECT_EQ(call_value<miTag>(call, kProfile), plain);
}

struct CachedEnd {
  const char* name;
  std::vector<renderer::DeclaredParameter> params;  // of the cached shader's declaration
  const char* profile_name;                         // of the profile its call holds; null: none
  std::string message;
};

void PrintTo(const CachedEnd& c, std::ostream* out) { *out << c.name; }

class CachedShaderUnreadable : public test::LibraryTest, public ::testing::WithParamInterface<CachedEnd> {};

TEST_P(CachedShaderUnreadable, EndsTrueAndLeavesTheSceneAlone) {
  const CachedEnd& c = GetParam();
  light_shader_decl();
  auto& db = test::db();
  const miTag decl = db.declare(std::string("decl_") + c.name, miTYPE_COLOR, c.params, 1, miAPPLY_LIGHT);
  std::vector<Database::Value> values;
  if (c.profile_name)
    values.push_back(renderer::tag_value("profile", miTYPE_LIGHTPROFILE, db.add(ElementKind::LightProfile, c.profile_name)));
  const miTag light = light_with_shader("L", "jupo_photometriclightshader_9", decl, values);
  const miTag call = shader_of(light);
  const std::size_t elements = db.size();
  // Silent: these messages are always written.
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({light})));
  EXPECT_EQ(test::session().info_log().lines(), Lines{c.message});
  EXPECT_EQ(shader_of(light), call);
  EXPECT_EQ(db.size(), elements + 2) << "only the run's own call and file name";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CachedShaderUnreadable,
    ::testing::Values(
        CachedEnd{"no_profile_parameter", {{"color", miTYPE_COLOR, false, 0}}, nullptr,
                  p("lightprofile param lookup failed")},
        CachedEnd{"profile_of_the_wrong_type", {{"profile", miTYPE_SCALAR, false, 0}}, nullptr,
                  p("cached lightprofile lookup failed")},
        CachedEnd{"profile_named_only_dots", {{"profile", miTYPE_LIGHTPROFILE, false, 0}}, "...",
                  p("cached lightprofile lookup failed")},
        CachedEnd{"profile_without_name", {{"profile", miTYPE_LIGHTPROFILE, false, 0}}, "",
                  p("cached lightprofile lookup failed")}),
    [](const ::testing::TestParamInfo<CachedEnd>& i) { return std::string(i.param.name); });

TEST_F(SceneSetup, CachedRunOnlyCountsTheFirstMatchAndEquipsNoNewLight) {
  const miTag a = test::add_light("A");
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({a})));
  const miTag b = test::add_light("B");  // added after the first run
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({b, a})));
  EXPECT_EQ(shader_of(b), miNULLTAG);
  EXPECT_NE(shader_of(a), miNULLTAG);
}

TEST_F(SceneSetup, WithoutTheDeclarationNoLightIsExamined) {
  // The light carries a shader named like an earlier run's, but the
  // renderer knows no light shader declaration: a fresh run.
  auto& db = test::db();
  const miTag decl = db.declare("unrelated", miTYPE_COLOR, {}, 1, miAPPLY_LIGHT);
  const miTag light = light_with_shader("L", "jupo_photometriclightshader_5", decl, {});
  const miTag old = shader_of(light);
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({light})));
  EXPECT_NE(shader_of(light), old);
}

TEST_F(SceneSetup, TagsThatNameNoLightArePassedOver) {
  const miTag light = test::add_light("L");
  const miTag not_an_instance = test::db().add_string("just text");
  const miTag nothing = 9999;
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({nothing, not_an_instance, light}, true)));
  EXPECT_NE(shader_of(light), miNULLTAG);
  // And in cache detection.
  ASSERT_TRUE(renderer::run_setup(test::session(), run_for({nothing, not_an_instance, light})));
  EXPECT_NE(shader_of(light), miNULLTAG);
}

TEST_F(SceneSetup, FormatsBeyondTheKnownOnesLeaveDetectionToTheRenderer) {
  auto run = run_for({}, true);
  run.format = 7;
  ASSERT_TRUE(renderer::run_setup(test::session(), run));
  const Lines lines = test::session().info_log().lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), p("lprofile->format:: file specified?")), lines.end());
}

TEST_F(SceneSetup, VerboseDumpNamesEulumdatAndClockwise) {
  auto run = run_for({}, true);
  run.format = 2;
  run.flags = 1;
  run.file = JUPO_SOURCE_DIR "/tests/data/simple.ldt";
  ASSERT_TRUE(renderer::run_setup(test::session(), run));
  const Lines lines = test::session().info_log().lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), p("lprofile->format:: Eulumdat")), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), p("lprofile->flags:: non standard clockwise")), lines.end());
}

TEST_F(SceneSetup, EquippedLightShadesWithTheRunsValuesAndASecondRunChangesIt) {
  const miTag near_light = test::add_light("near", 1);
  const miTag far_light = test::add_light("far", 2);
  auto run = run_for({near_light, far_light});
  run.color = {1, 1, 1, 0.5f};
  run.start = 10;
  run.stop = 20;
  run.shadow = false;
  ASSERT_TRUE(renderer::run_setup(test::session(), run));
  miState state{};
  state.ray_type = miRAY_LIGHT;
  state.dist = 15;
  state.dir = {0, 0, 1};  // straight down the axis: the profile's peak
  miColor near_colour{}, far_colour{};
  {
    renderer::LightShading shading(test::session(), {near_light, far_light});
    EXPECT_TRUE(shading.shade(0, state, &near_colour));
    EXPECT_TRUE(shading.shade(1, state, &far_colour));
  }
  EXPECT_FLOAT_EQ(near_colour.r, 0.5f * 0.5f) << "premultiplied, then linear falloff halfway";
  EXPECT_FLOAT_EQ(far_colour.r, 0.5f / 225) << "the same call, its own exponent";

  run.stop = 12;
  ASSERT_TRUE(renderer::run_setup(test::session(), run));
  renderer::LightShading shading(test::session(), {near_light});
  EXPECT_FALSE(shading.shade(0, state, &near_colour)) << "beyond the new stop";
}

}  // namespace
