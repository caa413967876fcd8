// The irradiance cache against path tracing, and its filling over threads:
//   cache/equal_error:desk   the office's desk plane (2 bounces): the time each method takes to a
//                            mean error of 1 % against a converged path-traced reference
//   cache/equal_error:box    the same on the validation's closed box (Ledalite profile, albedo
//                            0.5, unlimited bounces), on a Gauss-Legendre rule of its faces
//   cache/fill/threads:N     filling the cache for the desk plane at the default accuracy on N
//                            threads (records per second, wall clock)
//
// The mean error is the mean over the points of |E - E_ref|, relative to the mean of E_ref
// (E the illuminance, direct and reflected, in lux). The reference is the mean of runs of 4096
// paths per point (16 on the desk plane, 64 in the box, whose paths are noisier), its own
// noise (the counter reference_noise, the mean standard error of a point relative to the
// mean) about 0.4 % in both: it is part of both methods' errors. Path tracing: the error at
// 1024 paths per point, the paths that reach 1 % by its 1/sqrt(n) law (the reference's noise
// taken out), then timed and measured there. Cache: the coarsest accuracy of a list that
// reaches 1 %, timed with its filling. Both on all cores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "estimates.h"
#include "photometry/photometric_data.h"
#include "renderer/contract/session.h"
#include "renderer/contract/setup_declaration.h"
#include "renderer/render/scene_render.h"
#include "renderer/scenes/scene_file.h"
#include "renderer/tracing/irradiance_cache.h"
#include "renderer/tracing/raycast.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A scene with its lights equipped by its setup runs, the light shaders ready, a transport.
class Lit {
 public:
  Lit(renderer::Scene scene, int bounces) : scene_(std::move(scene)) {
    renderer::Session& session = renderer::Session::current();
    session.reset_scene();
    renderer::declare_setup_shader(session.database());
    lights_ = renderer::build_lights(session.database(), scene_);
    for (const renderer::SceneSetup& entry : scene_.setup)
      if (!renderer::run_setup(session, renderer::setup_run(entry, lights_)))
        throw std::runtime_error("a setup run of the scene failed");
    positions_ = scene_.light_positions();
    illuminator_.emplace(session, lights_, scene_);
    transport_.emplace(renderer::Transport::make(scene_.geometry, positions_, *illuminator_, bounces).value());
  }
  Lit(const Lit&) = delete;
  Lit& operator=(const Lit&) = delete;
  ~Lit() {
    transport_.reset();
    illuminator_.reset();  // the light shaders' exit
    renderer::Session::current().reset_scene();
  }
  const renderer::Scene& scene() const { return scene_; }
  const renderer::Transport& transport() const { return *transport_; }

 private:
  renderer::Scene scene_;
  std::vector<miTag> lights_;
  std::vector<renderer::Vec3> positions_;
  std::optional<renderer::ShaderIlluminator> illuminator_;
  std::optional<renderer::Transport> transport_;
};

// Points with the side they are measured on, all with one normal per set (as a grid's).
struct PointSet {
  std::vector<renderer::Vec3> points;
  std::vector<renderer::Vec3> normals;  // per point
  bool in_space = false;                // a grid's points rather than surface points
};

// The path-traced illuminance at the points: `runs` runs of `samples` paths each, from streams
// of their own (`stream` on), averaged; seconds in `time`, the mean standard error of a point
// (from the runs' spread) in `noise`.
std::vector<double> paths(const renderer::Transport& transport, const PointSet& set, int samples, int runs,
                          int stream, double* time, double* noise = nullptr) {
  std::vector<double> sum(set.points.size()), squares(set.points.size());
  const auto start = Clock::now();
  for (int r = 0; r < runs; ++r) {
    renderer::MeasureOptions options;
    options.samples = samples;
    // Points of one normal at a time, as measure_illuminance takes them.
    std::vector<double> lux(set.points.size());
    for (std::size_t first = 0; first < set.points.size();) {
      std::size_t last = first;
      while (last < set.points.size() && set.normals[last] == set.normals[first]) ++last;
      const std::vector<renderer::Vec3> part(set.points.begin() + static_cast<long>(first),
                                             set.points.begin() + static_cast<long>(last));
      const std::vector<double> measured =
          renderer::measure_illuminance(transport, part, set.normals[first], stream + 64 * r, options).value();
      std::copy(measured.begin(), measured.end(), lux.begin() + static_cast<long>(first));
      first = last;
    }
    for (std::size_t k = 0; k < lux.size(); ++k) {
      sum[k] += lux[k];
      squares[k] += lux[k] * lux[k];
    }
  }
  *time = seconds_since(start);
  double spread = 0, mean = 0;
  for (std::size_t k = 0; k < sum.size(); ++k) {
    sum[k] /= runs;
    if (runs > 1) spread += std::sqrt(std::max(0.0, squares[k] / runs - sum[k] * sum[k]) / (runs - 1));
    mean += sum[k];
  }
  if (noise) *noise = mean > 0 ? spread / mean : 0;
  return sum;
}

// The cache's illuminance at the points, filled for them at `accuracy`; seconds (filling
// included) in `time`.
std::vector<double> cached(const renderer::Transport& transport, const PointSet& set, double accuracy, double* time,
                           std::size_t* records) {
  const auto start = Clock::now();
  std::vector<renderer::CacheQuery> queries;
  for (std::size_t k = 0; k < set.points.size(); ++k)
    queries.push_back({set.points[k], set.normals[k], -1, set.in_space});
  renderer::CacheOptions options;
  options.accuracy = accuracy;
  const renderer::IrradianceCache cache = renderer::IrradianceCache::make(transport, queries, options).value();
  std::vector<double> lux(set.points.size());
  for (std::size_t k = 0; k < set.points.size(); ++k) {
    const renderer::Vec3 e = transport.direct(0, set.points[k], set.normals[k]) +
                             cache.indirect(0, set.points[k], set.normals[k], set.in_space);
    lux[k] = 0.2126 * e.x + 0.7152 * e.y + 0.0722 * e.z;
  }
  *time = seconds_since(start);
  *records = cache.statistics().records;
  return lux;
}

double mean_error(const std::vector<double>& lux, const std::vector<double>& reference) {
  double error = 0, mean = 0;
  for (std::size_t k = 0; k < lux.size(); ++k) {
    error += std::abs(lux[k] - reference[k]);
    mean += reference[k];
  }
  return error / mean;
}

constexpr double kTarget = 0.01;

void equal_error(benchmark::State& state, const std::function<Lit()>& make,
                 const std::function<PointSet(const Lit&)>& points, int reference_runs) {
  try {
    for (auto _ : state) {
      const Lit lit = make();
      const PointSet set = points(lit);
      double t = 0, noise = 0;
      const std::vector<double> reference = paths(lit.transport(), set, 4096, reference_runs, 1000, &t, &noise);
      state.counters["reference_noise"] = noise;
      state.counters["reference_seconds"] = t;

      // Path tracing: its error at 1024 paths, the paths its 1/sqrt(n) law needs for the target
      // (the reference's share taken out), then timed there; once more if it fell short.
      double path_time = 0;
      const double first = mean_error(paths(lit.transport(), set, 1024, 1, 7, &path_time), reference);
      const double own = std::max(1e-6, first * first - noise * noise);
      double needed = 1024 * own / std::max(1e-8, kTarget * kTarget - noise * noise);
      double path_error = 0;
      for (int attempt = 0; attempt < 2; ++attempt) {
        const int runs = std::max(1, static_cast<int>(std::ceil(needed / 4096)));
        const int samples = std::clamp(static_cast<int>(std::ceil(needed / runs)), 1, 4096);
        path_error = mean_error(paths(lit.transport(), set, samples, runs, 7, &path_time), reference);
        state.counters["path_samples"] = static_cast<double>(samples) * runs;
        if (path_error <= kTarget) break;
        needed *= (path_error * path_error) / (kTarget * kTarget);
      }
      // The cache: the coarsest accuracy that reaches the target.
      double cache_time = 0, cache_error = 0, accuracy = 0;
      std::size_t records = 0;
      for (double a : {0.5, 0.4, 0.3, 0.25, 0.2, 0.15, 0.1, 0.07, 0.05}) {
        accuracy = a;
        cache_error = mean_error(cached(lit.transport(), set, a, &cache_time, &records), reference);
        if (a == renderer::kDefaultAccuracy) state.counters["default_accuracy_error"] = cache_error;
        if (cache_error <= kTarget) break;
      }
      state.counters["path_seconds"] = path_time;
      state.counters["path_error"] = path_error;
      state.counters["cache_seconds"] = cache_time;
      state.counters["cache_error"] = cache_error;
      state.counters["cache_accuracy"] = accuracy;
      state.counters["cache_records"] = static_cast<double>(records);
      state.counters["speedup"] = path_time / cache_time;
      state.counters["points"] = static_cast<double>(set.points.size());
    }
    if (!renderer::Session::current().contract_problems().empty())
      state.SkipWithError(("renderer contract: " + renderer::Session::current().contract_problems().front()).c_str());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

renderer::Scene read_scene(const std::string& file) {
  auto read = renderer::read_scene_file(file);
  if (!read) throw std::runtime_error(read.error().text());
  return std::move(*read);
}

Lit office(int bounces) { return Lit(read_scene(JUPO_SOURCE_DIR "/scenes/office.json"), bounces); }

PointSet desk_plane(const Lit& lit) {
  for (const renderer::SceneGrid& grid : lit.scene().grids)
    if (grid.name == "desk plane") {
      PointSet set;
      set.in_space = true;
      for (int j = 0; j < grid.nv; ++j)
        for (int i = 0; i < grid.nu; ++i) {
          set.points.push_back(grid.point(i, j));
          set.normals.push_back(grid.normal);
        }
      return set;
    }
  throw std::runtime_error("the office has no grid \"desk plane\"");
}

// The closed box of tests/test_validation.cpp: the Ledalite profile just under the ceiling,
// albedo 0.5 everywhere.
const renderer::Vec3 kBoxLow{-2, 0, -1.5}, kBoxHigh{2.5, 2.8, 2};

Lit box() {
  const std::string profile = JUPO_SOURCE_DIR "/scenes/profiles/ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies";
  const auto data = photometry::read_photometric_file(profile);
  if (!data) throw std::runtime_error(data.error().text());
  char text[1024];
  std::snprintf(text, sizeof text, R"({"camera": {"position": [0, 1, 1], "look_at": [0, 1, 0], "fov": 50},
    "lights": [{"name": "L", "position": [0.5, 2.5, 0.25], "direction": [0, -1, 0.25], "c0": [1, 0, 0], "decay": 2}],
    "objects": [{"type": "box", "min": [-2, 0, -1.5], "max": [2.5, 2.8, 2], "albedo": [0.5, 0.5, 0.5]}],
    "setup": [{"color": [1, 1, 1, %.17g], "start": 0, "stop": 1e6, "shadow": true, "factor": 0, "file": "%s",
               "lights": ["L"]}]})",
                data.value().peak_candela, profile.c_str());
  auto scene = renderer::parse_scene(text, "box", JUPO_SOURCE_DIR);
  if (!scene) throw std::runtime_error(scene.error().text());
  return Lit(std::move(*scene), renderer::kMaxBounces);
}

// The box's inner surface by the 16 x 16 Gauss-Legendre points of each face, facing in.
PointSet box_faces(const Lit&) {
  PointSet set;
  for (const test::WeightedPoint& q : test::box_quadrature(kBoxLow, kBoxHigh, 16)) {
    set.points.push_back(q.point);
    set.normals.push_back(q.normal);
  }
  return set;
}

// Filling the desk plane's cache on N threads at the default accuracy: records per second over
// the wall clock. Every thread count must give the same cache.
void fill_threads(benchmark::State& state, int threads) {
  try {
    const Lit lit = office(2);
    const PointSet set = desk_plane(lit);
    std::vector<renderer::CacheQuery> queries;
    for (int k = 0; k < static_cast<int>(set.points.size()); ++k)
      queries.push_back({set.points[static_cast<std::size_t>(k)], set.normals[static_cast<std::size_t>(k)], -1, true});
    renderer::CacheOptions options;
    options.threads = threads;
    double wall = 0;
    std::size_t records = 0;
    for (auto _ : state) {
      const auto start = Clock::now();
      const renderer::IrradianceCache cache = renderer::IrradianceCache::make(lit.transport(), queries, options).value();
      wall += seconds_since(start);
      records = cache.statistics().records;
    }
    state.counters["items_per_second"] =
        benchmark::Counter(wall > 0 ? static_cast<double>(records) * static_cast<double>(state.iterations()) / wall : 0);
    state.counters["records"] = static_cast<double>(records);
    state.counters["fill_threads"] = threads;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The desk-plane table of docs/validation.md: against one reference, the cache at each accuracy
// and path tracing at each count of paths per point; rows printed as Markdown.
void desk_table(benchmark::State& state) {
  try {
    for (auto _ : state) {
      const Lit lit = office(2);
      const PointSet set = desk_plane(lit);
      double t = 0, noise = 0;
      const std::vector<double> reference = paths(lit.transport(), set, 4096, 16, 1000, &t, &noise);
      double reference_mean = 0;
      for (double e : reference) reference_mean += e / static_cast<double>(reference.size());
      auto row = [&](const char* method, const std::string& setting, const std::string& records,
                     const std::vector<double>& lux, double seconds) {
        double mean = 0;
        for (double e : lux) mean += e / static_cast<double>(lux.size());
        std::printf("| %s | %s | %s | %.2f %% | %+.2f %% | %.2f s |\n", method, setting.c_str(), records.c_str(),
                    100 * mean_error(lux, reference), 100 * (mean / reference_mean - 1), seconds);
      };
      std::printf("reference noise %.2f %% of the mean per point\n", 100 * noise);
      std::printf("| method | accuracy or paths per point | cache points | mean error | error of E_avg | time |\n"
                  "|---|---|---|---|---|---|\n");
      for (double a : {0.5, 0.3, 0.2, 0.15, 0.1, 0.05}) {
        double seconds = 0;
        std::size_t records = 0;
        const std::vector<double> lux = cached(lit.transport(), set, a, &seconds, &records);
        char setting[16];
        std::snprintf(setting, sizeof setting, "%.2f", a);
        row("cache", setting, std::to_string(records), lux, seconds);
      }
      for (int samples : {64, 256, 1024, 4096}) {
        double seconds = 0;
        const std::vector<double> lux = paths(lit.transport(), set, samples, 1, 7, &seconds);
        row("path", std::to_string(samples), "", lux, seconds);
      }
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

const bool registered = [] {
  benchmark::RegisterBenchmark("cache/equal_error:desk", [](benchmark::State& s) {
    equal_error(s, [] { return office(2); }, desk_plane, 16);
  })->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("cache/desk_table", desk_table)->Unit(benchmark::kSecond)->Iterations(1);
  benchmark::RegisterBenchmark("cache/equal_error:box", [](benchmark::State& s) {
    equal_error(s, box, box_faces, 64);
  })->Unit(benchmark::kSecond);
  for (int t : {1, 2, 4})
    benchmark::RegisterBenchmark(("cache/fill/threads:" + std::to_string(t)).c_str(),
                                 [t](benchmark::State& s) { fill_threads(s, t); })
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
