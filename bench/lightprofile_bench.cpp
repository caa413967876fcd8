// lightprofile_bench: the library where it is hot, measured through the
// stand-in renderer, and the floor it is measured against.
//
//   shade/baseline        the light shader's per-sample work written inline: no renderer calls
//   shade/library         lprofile_lightshader as the renderer calls it while rendering
//   shade/library_shadow  the same with shadows on (factor 0.5) past one occluder
//   profile/sample        mi_lightprofile_sample alone, 73 x 37 type C profile
//   profile/sample_one_plane  the same on a rotationally symmetric profile (37 vertical angles)
//   profile/sample_file:NAME  the same on each IES file of tests/data/profiles
//   floor_sample          the plain per-sample evaluation of profile/sample's table (floor_sample.cpp)
//   profile/parse         reading a 361 x 73 IES file (bytes per second)
//   setup/lights:N        one silent jupo_lprofile run that equips N lights
//   render/threads:N      the bundled demo scene at 640 x 400 (pixels per second, wall clock)
//   render/bounces:B/threads:N  the office at 640 x 400 with paths of up to B bounces (0 and 4)
//   transport/vertex      one path vertex in the office (bounce ray, direct light of every light)
//                         through the library
//   transport/vertex_inline  the same with the light shader's work inline: the library's share
//   render/empty16:N      an empty 16 x 16 image on N threads: what a render costs besides its pixels
//
// The targets these figures are held to are in bench/README.md.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera_hits.h"
#include "floor_sample.h"
#include "mi_host_functions.h"
#include "renderer/contract/session.h"
#include "photometry/profile_table.h"
#include "renderer/tracing/raycast.h"
#include "renderer/contract/profile_elements.h"
#include "renderer/scenes/scene_file.h"
#include "renderer/render/scene_render.h"
#include "renderer/contract/setup_declaration.h"
#include "renderer/contract/shading.h"

namespace {

// The session that main() makes.
renderer::Session& session() { return renderer::Session::current(); }

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Profiles written at start-up into a folder of their own.

// A type C distribution with some shape in both angles, so that no
// interpolation step degenerates: a downward beam, a little uplight, and
// a horizontal variation that repeats only over the full circle.
double candela(double vertical_deg, double horizontal_deg) {
  const double v = vertical_deg * kPi / 180, h = horizontal_deg * kPi / 180;
  const double around = 1 + 0.35 * std::cos(h) + 0.1 * std::sin(2 * h);
  const double c = std::cos(v);
  const double beam = v <= kPi / 2 ? 800 * (0.2 + 0.8 * c * c * c * c) : 60 * std::sin(v);
  return beam * around;
}

// An IES LM-63-2002 file, type C, full circle, with evenly spaced angles.
std::string ies_text(int n_vertical, int n_horizontal) {
  std::ostringstream out;
  out << "IESNA:LM-63-2002\n[TEST] lightprofile_bench generated distribution\n[MANUFAC] jupo\nTILT=NONE\n";
  out << "1 -1 1 " << n_vertical << " " << n_horizontal << " 1 2 0 0 0\n1 1 100\n";
  auto angles = [&](int n, double last) {
    for (int i = 0; i < n; ++i) out << (i ? (i % 10 ? " " : "\n") : "") << last * i / (n - 1);
    out << "\n";
  };
  angles(n_vertical, 180);
  angles(n_horizontal, 360);
  char value[32];
  for (int k = 0; k < n_horizontal; ++k) {
    for (int i = 0; i < n_vertical; ++i) {
      std::snprintf(value, sizeof value, "%.2f", candela(180.0 * i / (n_vertical - 1), 360.0 * k / (n_horizontal - 1)));
      out << (i ? (i % 10 ? " " : "\n") : "") << value;
    }
    out << "\n";
  }
  return out.str();
}

// The same distribution as one plane (C0 only): rotationally symmetric.
std::string ies_one_plane_text(int n_vertical) {
  std::ostringstream out;
  out << "IESNA:LM-63-2002\n[TEST] lightprofile_bench generated distribution\n[MANUFAC] jupo\nTILT=NONE\n";
  out << "1 -1 1 " << n_vertical << " 1 1 2 0 0 0\n1 1 100\n";
  for (int i = 0; i < n_vertical; ++i) out << (i ? (i % 10 ? " " : "\n") : "") << 180.0 * i / (n_vertical - 1);
  out << "\n0\n";
  char value[32];
  for (int i = 0; i < n_vertical; ++i) {
    std::snprintf(value, sizeof value, "%.2f", candela(180.0 * i / (n_vertical - 1), 0));
    out << (i ? (i % 10 ? " " : "\n") : "") << value;
  }
  out << "\n";
  return out.str();
}

// The generated files; removed when the program ends.
class ProfileFiles {
 public:
  ProfileFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lightprofile_bench.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the generated profiles");
    folder_ = pattern;
    sample_ = write("c_73x37.ies", ies_text(37, 73));
    large_ = write("c_73x361.ies", ies_text(361, 73));
    one_plane_ = write("c_1x37.ies", ies_one_plane_text(37));
  }
  ~ProfileFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ProfileFiles(const ProfileFiles&) = delete;
  ProfileFiles& operator=(const ProfileFiles&) = delete;

  const std::string& sample() const { return sample_; }  // 73 horizontal x 37 vertical angles
  const std::string& large() const { return large_; }    // 73 horizontal x 361 vertical angles
  const std::string& one_plane() const { return one_plane_; }  // 1 horizontal x 37 vertical angles

 private:
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path folder_;
  std::string sample_, large_, one_plane_;
};

const ProfileFiles* g_files = nullptr;

// ---------------------------------------------------------------------------
// The shading benchmarks' light and the points it lights.

// Several thousand points so that the branch predictor sees what a render
// gives it: every direction below and around the light, some past stop.
constexpr std::size_t kPoints = 4096;  // a power of two: the index wraps with a mask

// Fixed, and the same on every standard library (unlike std::mt19937's
// distributions): splitmix64.
std::uint64_t next_random(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
double uniform(std::uint64_t& s, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(next_random(s) >> 11) * (1.0 / 9007199254740992.0);
}

const std::vector<renderer::Vec3>& sample_points() {
  static const std::vector<renderer::Vec3> points = [] {
    std::vector<renderer::Vec3> p(kPoints);
    std::uint64_t s = 20240611;
    for (auto& point : p) point = {uniform(s, -5, 5), uniform(s, 0, 4), uniform(s, -5, 5)};
    return p;
  }();
  return points;
}

// A light 3 above the floor pointing down, with linear falloff to 7: the
// farthest points (up to ~7.7 away) get nothing.
const miVector kOrigin{0, 3, 0}, kAxis{0, -1, 0}, kC0{1, 0, 0};
const miColor kColour{1, 0.9f, 0.8f, 1000};
constexpr float kStart = 0, kStop = 7;
const renderer::Vec3 kNormal{0, 1, 0};

// A fresh scene with the light, equipped by a jupo_lprofile run with the
// sample profile; the light instance's tag, 0 when the run fails.
miTag equipped_light(bool shadow, float factor) {
  session().reset_scene();
  renderer::declare_setup_shader(session().database());
  auto& db = session().database();
  miLight light{};
  light.exponent = 1;  // linear falloff between start and stop
  light.origin = kOrigin;
  light.axis = kAxis;
  light.c0 = kC0;
  const miTag instance = db.add_instance(db.add_light(light, "bench:light"), "bench");
  renderer::SetupRun run;
  run.color = kColour;
  run.shadow = shadow;
  run.factor = factor;
  run.start = kStart;
  run.stop = kStop;
  run.file = g_files->sample();
  run.format = miLP_FORMAT_IES;
  run.lights = {instance};
  if (!renderer::run_setup(session(), run)) return miNULLTAG;
  return instance;
}

// Whatever the library left unbalanced makes the figures worthless.
bool contract_kept(benchmark::State& state) {
  const std::vector<std::string> problems = session().contract_problems();
  if (problems.empty()) return true;
  state.SkipWithError(("renderer contract: " + problems.front()).c_str());
  return false;
}

// The floor: what the light shader and the renderer's sampling do for one
// sample, inline, on the same table as the library samples.
void shade_baseline(benchmark::State& state) {
  photometry::ProfileTableOptions options;  // as jupo_lprofile asks: hermite, quality 1, the file's angles
  options.hermite = true;
  options.quality = 1;
  auto data = photometry::read_photometric_file(g_files->sample(), photometry::ProfileFormat::Ies);
  if (!data) return state.SkipWithError(data.error().text().c_str());
  auto table = photometry::ProfileTable::build(data.value(), options);
  if (!table) return state.SkipWithError(table.error().text().c_str());
  const photometry::ProfileTable& profile = table.value();

  const double c90[3] = {kC0.y * kAxis.z - kC0.z * kAxis.y, kC0.z * kAxis.x - kC0.x * kAxis.z,
                         kC0.x * kAxis.y - kC0.y * kAxis.x};
  // The light's frame turned round, in single precision, as the renderer prepares it.
  const float f[3][3] = {{-kC0.x, -kC0.y, -kC0.z},
                         {static_cast<float>(-c90[0]), static_cast<float>(-c90[1]), static_cast<float>(-c90[2])},
                         {-kAxis.x, -kAxis.y, -kAxis.z}};
  const photometry::ProfileCells& cells = profile.cells();
  // The colour as the call stores it: alpha multiplied into r, g and b.
  const float r = kColour.r * kColour.a, g = kColour.g * kColour.a, b = kColour.b * kColour.a;
  const auto& points = sample_points();
  std::size_t i = 0;
  for (auto _ : state) {
    const renderer::Vec3& p = points[i];
    i = (i + 1) & (kPoints - 1);
    const double dx = kOrigin.x - p.x, dy = kOrigin.y - p.y, dz = kOrigin.z - p.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    miColor colour{0, 0, 0, kColour.a};
    if (d < kStop) {
      double m = kStart < d ? 1.0 - (d - kStart) / (kStop - kStart) : 1.0;
      // Direction to the light as the state carries it, into the light's frame.
      const float x = static_cast<float>(dx / d), y = static_cast<float>(dy / d), z = static_cast<float>(dz / d);
      m *= cells.toward(f[0][0] * x + f[0][1] * y + f[0][2] * z, f[1][0] * x + f[1][1] * y + f[1][2] * z,
                        f[2][0] * x + f[2][1] * y + f[2][2] * z);
      colour.r = static_cast<float>(r * m);
      colour.g = static_cast<float>(g * m);
      colour.b = static_cast<float>(b * m);
    }
    benchmark::DoNotOptimize(colour);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The library's light shader as the renderer calls it for every sample.
void shade_library(benchmark::State& state, bool shadow) {
  const miTag light = equipped_light(shadow, shadow ? 0.5f : 0.0f);
  if (!light) return state.SkipWithError("the jupo_lprofile run failed");
  // One box between the light and part of the floor.
  renderer::Geometry geometry;
  geometry.add(renderer::Box{{-1.5, 1.0, -1.5}, {0.5, 1.5, 0.5}, {0.8, 0.8, 0.8}});
  renderer::GeometryShadows shadows(geometry);
  {
    renderer::LightShading shading(session(), {light});
    if (!shading.has_shader(0)) return state.SkipWithError("the light has no shader");
    shading.set_shadow_tracer(&shadows);
    const auto& points = sample_points();
    std::size_t i = 0;
    for (auto _ : state) {
      miColor colour;
      benchmark::DoNotOptimize(shading.illuminate(0, points[i], kNormal, 0, &colour));
      benchmark::DoNotOptimize(colour);
      i = (i + 1) & (kPoints - 1);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  contract_kept(state);
  session().reset_scene();
}

// The renderer's profile sampling alone, as the shader calls it, on the profile of `file`.
// Unit directions from the sample points towards the light, as a state carries them.
const std::vector<miVector>& towards_light() {
  static const std::vector<miVector> directions = [] {
    std::vector<miVector> out;
    for (const auto& p : sample_points()) {
      const double dx = kOrigin.x - p.x, dy = kOrigin.y - p.y, dz = kOrigin.z - p.z;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      out.push_back({static_cast<float>(dx / d), static_cast<float>(dy / d), static_cast<float>(dz / d)});
    }
    return out;
  }();
  return directions;
}

void profile_sample(benchmark::State& state, const std::string& file) {
  session().reset_scene();
  auto& db = session().database();
  miLight light{};
  light.exponent = 2;
  light.origin = kOrigin;
  light.axis = kAxis;
  light.c0 = kC0;
  const miTag light_tag = db.add_light(light, "bench:light");
  miLight_profile record{};
  record.format = miLP_FORMAT_IES;
  record.base = miLP_BASIS_HERMITE;
  record.quality = 1;
  auto sampler = renderer::make_profile_sampler(record, file);
  if (!sampler) return state.SkipWithError(sampler.error().text().c_str());
  const miTag profile = db.add(renderer::ElementKind::LightProfile, "bench_profile");
  db.find_as<renderer::ProfileData>(profile)->record = record;
  db.find_as<renderer::ProfileData>(profile)->sampler = *sampler;

  renderer::ShaderInstance instance;
  instance.light = &db.find_as<renderer::LightData>(light_tag)->record;
  // As the renderer makes its instances: the light's frame and the profile's sampler at hand.
  instance.sampling = renderer::prepare_sampling(*instance.light, db, profile);
  renderer::SampleContext context{&instance, nullptr, {0, 0, 0}};
  const std::vector<miVector>& directions = towards_light();
  miState sample{};
  sample.ray_type = miRAY_LIGHT;
  sample.renderer = &context;
  std::size_t i = 0;
  for (auto _ : state) {
    sample.dir = directions[i];
    benchmark::DoNotOptimize(mi_lightprofile_sample(&sample, profile, miTRUE));
    i = (i + 1) & (kPoints - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  session().reset_scene();
}

void profile_parse(benchmark::State& state) {
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(g_files->large()));
  for (auto _ : state) {
    auto data = photometry::read_photometric_file(g_files->large(), photometry::ProfileFormat::Ies);
    if (!data) return state.SkipWithError(data.error().text().c_str());
    benchmark::DoNotOptimize(data.value().candela.data());
  }
  state.SetBytesProcessed(bytes * static_cast<std::int64_t>(state.iterations()));
}

// One run of the setup shader on a fresh scene of n lights; building the
// scene and forgetting it are not timed.
void setup_lights(benchmark::State& state, int n) {
  bool ok = true;
  miTag last = miNULLTAG;
  for (auto _ : state) {
    state.PauseTiming();
    session().reset_scene();
    renderer::declare_setup_shader(session().database());
    auto& db = session().database();
    renderer::SetupRun run;
    run.verbose = false;
    run.color = kColour;
    run.stop = kStop;
    run.file = g_files->sample();
    run.format = miLP_FORMAT_IES;
    run.lights.reserve(static_cast<std::size_t>(n));
    miLight light{};
    light.exponent = 2;
    light.axis = kAxis;
    light.c0 = kC0;
    for (int k = 0; k < n; ++k) {
      const std::string name = "L" + std::to_string(k);
      run.lights.push_back(db.add_instance(db.add_light(light, name + ":light"), name));
    }
    last = db.find_as<renderer::InstanceData>(run.lights.back())->record.item;
    state.ResumeTiming();
    ok = renderer::run_setup(session(), run) && ok;
  }
  if (!ok) return state.SkipWithError("the jupo_lprofile run failed");
  if (!session().database().find_as<renderer::LightData>(last)->record.shader)
    return state.SkipWithError("the last light got no shader");
  if (!session().info_log().lines().empty()) return state.SkipWithError("the silent run logged");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
  contract_kept(state);
  session().reset_scene();
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A bundled scene with its lights equipped by its setup runs; false (and the
// benchmark skipped) when it cannot be read, is no longer 640 x 400, or a run fails.
bool equip(benchmark::State& state, const char* file, renderer::Scene& scene, std::vector<miTag>& lights) {
  auto read = renderer::read_scene_file(file);
  if (!read) {
    state.SkipWithError(read.error().text().c_str());
    return false;
  }
  scene = std::move(*read);
  if (scene.width != 640 || scene.height != 400) {
    state.SkipWithError("the scene is no longer 640 x 400");
    return false;
  }
  renderer::declare_setup_shader(session().database());
  lights = renderer::build_lights(session().database(), scene);
  for (const auto& entry : scene.setup)
    if (!renderer::run_setup(session(), renderer::setup_run(entry, lights))) {
      state.SkipWithError("a setup run of the scene failed");
      return false;
    }
  return true;
}

constexpr const char* kDemo = JUPO_SOURCE_DIR "/scenes/demo.json";
constexpr const char* kOffice = JUPO_SOURCE_DIR "/scenes/office.json";

// A bundled scene as `lightprofile render` renders it. Pixels per second
// come from the wall clock (the benchmark's own CPU time is the calling
// thread's alone, and its names stay as they are without UseRealTime).
// cpu_ns_per_pixel is the CPU time of all threads: flat over the thread
// counts when the threads do not slow each other down, so a shortfall of
// pixels per second with a flat figure is the machine (busy or too few
// cores), not the renderer or the library.
void render_threads(benchmark::State& state, const char* file, int threads, int bounces) {
  session().reset_scene();
  try {
    renderer::Scene scene;
    std::vector<miTag> lights;
    if (!equip(state, file, scene, lights)) return;
    renderer::RenderOptions options;
    options.width = scene.width;
    options.height = scene.height;
    options.threads = threads;
    options.bounces = bounces;
    const std::vector<renderer::Vec3> positions = scene.light_positions();
    double wall = 0, cpu = 0;
    {
      const renderer::ShaderIlluminator illuminator(session(), lights, scene.geometry);
      for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const double cpu_begin = process_cpu_seconds();
        renderer::Expected<renderer::Image> image =
            renderer::render(scene.geometry, scene.camera, positions, illuminator, options);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        cpu += process_cpu_seconds() - cpu_begin;
        if (!image) return state.SkipWithError(image.error().text().c_str());
        benchmark::DoNotOptimize(image->pixel(0, 0));
      }
    }
    const double pixels = static_cast<double>(scene.width) * scene.height * static_cast<double>(state.iterations());
    state.counters["items_per_second"] = benchmark::Counter(wall > 0 ? pixels / wall : 0);
    state.counters["cpu_ns_per_pixel"] = benchmark::Counter(pixels > 0 ? 1e9 * cpu / pixels : 0);
    state.counters["render_threads"] = threads;  // "threads" is Google Benchmark's own key
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
  contract_kept(state);
  session().reset_scene();
}

// A scene's lights computed inline as the light shader computes them, with
// no library and no renderer call but the shadow ray: each light as its last
// setup run leaves it (colour x alpha, 1/d^decay between start and stop, the
// profile's relative value, the shadow factor). The floor that
// transport/vertex is read against.
class InlineLights final : public renderer::Illuminator {
 public:
  InlineLights(const renderer::Scene& scene) : geometry_(scene.geometry) {
    for (const renderer::SceneLight& light : scene.lights)
      lights_.push_back({light.position, light.direction, light.c0, cross(light.c0, light.direction),
                         light.decay, nullptr, {}});
    for (const renderer::SceneSetup& entry : scene.setup) {
      const renderer::SetupRun& run = entry.run;
      if (!run.enable || run.file.empty()) continue;
      auto data = photometry::read_photometric_file(run.file, static_cast<photometry::ProfileFormat>(run.format));
      if (!data) throw std::runtime_error(data.error().text());
      photometry::ProfileTableOptions options;
      options.quality = run.quality;
      options.horizontal_resolution = run.nh_angle;
      options.vertical_resolution = run.nv_angle;
      options.clockwise = (run.flags & 1) != 0;
      auto table = photometry::ProfileTable::build(data.value(), options);
      if (!table) throw std::runtime_error(table.error().text());
      tables_.push_back(std::make_unique<photometry::ProfileTable>(std::move(table).value()));
      for (std::size_t index : entry.lights) {
        Light& l = lights_.at(index);
        l.table = tables_.back().get();
        l.setup = run;
      }
    }
  }
  bool illuminate(const renderer::IlluminationQuery& q, float rgb[3]) const override {
    const Light& l = lights_[q.light];
    const renderer::SetupRun& s = l.setup;
    if (!l.table) return false;
    const double d = q.distance;
    if (s.stop > 0 && s.stop <= d) return false;
    double m = 1;
    if (s.stop > 0 && s.start < d && std::abs(s.stop - s.start) > 0.0001)
      m = l.decay == 1 ? 1 - (d - s.start) / (s.stop - s.start) : std::pow(d, -l.decay);
    const renderer::Vec3 out = -q.to_light;  // from the light towards the point
    // In single precision, as the renderer's sample computes it.
    m *= l.table->cells().toward(static_cast<float>(dot(out, l.c0)), static_cast<float>(dot(out, l.c90)),
                                 static_cast<float>(dot(out, l.axis)));
    const float colour[3] = {s.color.r, s.color.g, s.color.b};
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<float>(colour[c] * s.color.a * m);
    if (!s.shadow || !(s.factor < 1) || !geometry_.occluded(q.point, l.origin)) return true;
    for (int c = 0; c < 3; ++c) rgb[c] *= s.factor;
    return s.factor != 0;
  }

 private:
  struct Light {
    renderer::Vec3 origin, axis, c0, c90;
    double decay;
    const photometry::ProfileTable* table;
    renderer::SetupRun setup;
  };
  const renderer::Geometry& geometry_;
  std::vector<Light> lights_;
  std::vector<std::unique_ptr<photometry::ProfileTable>> tables_;
};

// One path of up to `bounces` bounces from each of 4096 surface points the
// office's camera sees: nanoseconds and items per path vertex (a vertex: one
// bounce ray and the direct light of every light there, shadow rays
// included), with the library's light shader or the inline floor.
void transport_vertex(benchmark::State& state, bool library, int bounces) {
  session().reset_scene();
  try {
    renderer::Scene scene;
    std::vector<miTag> lights;
    if (!equip(state, kOffice, scene, lights)) return;
    const std::vector<renderer::Hit> starts = camera_hits(scene);
    if (starts.empty()) return state.SkipWithError("the camera sees no surface");
    const std::vector<renderer::Vec3> positions = scene.light_positions();
    long vertices = 0;
    {
      std::optional<renderer::ShaderIlluminator> shader;
      std::optional<InlineLights> inline_lights;
      const renderer::Illuminator* illuminator;
      if (library)
        illuminator = &shader.emplace(session(), lights, scene.geometry);
      else
        illuminator = &inline_lights.emplace(scene);
      const renderer::Expected<renderer::Transport> made =
          renderer::Transport::make(scene.geometry, positions, *illuminator, bounces);
      if (!made) return state.SkipWithError(made.error().text().c_str());
      const renderer::Transport& transport = *made;
      std::size_t i = 0;
      std::uint64_t path = 0;
      for (auto _ : state) {
        const renderer::Hit& start = starts[i];
        i = (i + 1) % starts.size();
        renderer::RandomStream random(++path);
        benchmark::DoNotOptimize(transport.illuminance(0, start.point, start.normal, random, &vertices));
      }
    }
    state.SetItemsProcessed(vertices);
    state.counters["vertices_per_path"] = static_cast<double>(vertices) / static_cast<double>(state.iterations());
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
  contract_kept(state);
  session().reset_scene();
}

// A render with nothing to shade: 16 x 16 pixels, one tile, no geometry. What is left is what
// a render costs besides its pixels (checking, images, handing out the tiles, the threads).
void render_empty(benchmark::State& state, int threads) {
  try {
    const renderer::Geometry nothing;
    renderer::CameraSettings settings;
    settings.position = {0, 0, 5};
    settings.look_at = {0, 0, 0};
    const renderer::Camera camera = renderer::Camera::make(settings, 16, 16).value();
    renderer::RenderOptions options;
    options.width = options.height = 16;
    options.threads = threads;
    struct Dark : renderer::Illuminator {
      bool illuminate(const renderer::IlluminationQuery&, float*) const override { return false; }
    } dark;
    for (auto _ : state) {
      renderer::Expected<renderer::Image> image = renderer::render(nothing, camera, {}, dark, options);
      if (!image) return state.SkipWithError(image.error().text().c_str());
      benchmark::DoNotOptimize(image->pixel(0, 0));
    }
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
}

// The IES files of the project's real profiles, by name.
std::vector<std::filesystem::path> real_ies_files() {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(JUPO_SOURCE_DIR "/tests/data/profiles"))
    if (e.path().extension() == ".ies") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string compiler() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("g++ ") + __VERSION__;
#else
  return "unknown";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  // The renderer for every benchmark; each starts with a fresh scene in it.
  renderer::Session session;
  renderer::SessionScope scope(session);
  if (auto loaded = session.libraries().load(JUPO_LIBRARY_PATH); !loaded) {
    std::cerr << "lightprofile_bench: cannot load " << JUPO_LIBRARY_PATH << ": " << loaded.error().text() << "\n";
    return 1;
  }
  std::unique_ptr<ProfileFiles> files;
  try {
    files = std::make_unique<ProfileFiles>();
  } catch (const std::exception& e) {
    std::cerr << "lightprofile_bench: " << e.what() << "\n";
    return 1;
  }
  g_files = files.get();

  benchmark::RegisterBenchmark("shade/baseline", shade_baseline);
  benchmark::RegisterBenchmark("shade/library", [](benchmark::State& s) { shade_library(s, false); });
  benchmark::RegisterBenchmark("shade/library_shadow", [](benchmark::State& s) { shade_library(s, true); });
  benchmark::RegisterBenchmark("profile/sample", [](benchmark::State& s) { profile_sample(s, g_files->sample()); });
  benchmark::RegisterBenchmark("profile/sample_one_plane",
                               [](benchmark::State& s) { profile_sample(s, g_files->one_plane()); });
  benchmark::RegisterBenchmark("floor_sample", [](benchmark::State& s) {
    bench::floor_sample(s, g_files->sample(), towards_light(), kAxis, kC0);
  });
  std::vector<std::filesystem::path> real_files;
  try {
    real_files = real_ies_files();
  } catch (const std::exception& e) {
    std::cerr << "lightprofile_bench: " << e.what() << "\n";
    return 1;
  }
  for (const auto& file : real_files)
    benchmark::RegisterBenchmark(("profile/sample_file:" + file.stem().string()).c_str(),
                                 [file](benchmark::State& s) { profile_sample(s, file.string()); });
  benchmark::RegisterBenchmark("profile/parse", profile_parse)->Unit(benchmark::kMicrosecond);
  for (int n : {10, 1000, 100000})
    benchmark::RegisterBenchmark(("setup/lights:" + std::to_string(n)).c_str(),
                                 [n](benchmark::State& s) { setup_lights(s, n); })
        ->Unit(n >= 1000 ? benchmark::kMillisecond : benchmark::kMicrosecond);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int n : std::set<int>{1, 2, 4, cores})
    benchmark::RegisterBenchmark(("render/threads:" + std::to_string(n)).c_str(),
                                 [n](benchmark::State& s) { render_threads(s, kDemo, n, 0); })
        ->Unit(benchmark::kMillisecond);
  for (int bounces : {0, 4})
    for (int n : std::set<int>{1, 2, 4, cores})
      benchmark::RegisterBenchmark(
          ("render/bounces:" + std::to_string(bounces) + "/threads:" + std::to_string(n)).c_str(),
          [bounces, n](benchmark::State& s) { render_threads(s, kOffice, n, bounces); })
          ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("transport/vertex", [](benchmark::State& s) { transport_vertex(s, true, 4); });
  benchmark::RegisterBenchmark("transport/vertex_inline", [](benchmark::State& s) { transport_vertex(s, false, 4); });
  for (int n : std::set<int>{4, cores})
    benchmark::RegisterBenchmark(("render/empty16:" + std::to_string(n)).c_str(),
                                 [n](benchmark::State& s) { render_empty(s, n); })
        ->Unit(benchmark::kMicrosecond);

  benchmark::AddCustomContext("compiler", compiler());
  benchmark::AddCustomContext("cores", std::to_string(cores));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
