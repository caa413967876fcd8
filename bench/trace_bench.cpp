// Ray tracing through the Embree-backed geometry, without shading:
//   trace/primary:T     the office's camera rays (640 x 400) on T threads
//   trace/shadow:T      shadow rays from those hits to each of the office's lights, on T threads
//   trace/triangles:N   one thread's rays down onto a procedural terrain of N triangles, in
//                       raster order; the counter build_ms is the time to build its BVH
// Rays per second are over the wall clock of each pass (items_per_second), as render/threads does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "renderer/scenes/scene_file.h"
#include "renderer/tracing/geometry.h"

namespace {

using Clock = std::chrono::steady_clock;

// The office, read once.
const renderer::Scene& office() {
  static const renderer::Scene scene = [] {
    auto read = renderer::read_scene_file(JUPO_SOURCE_DIR "/scenes/office.glb");
    if (!read) throw std::runtime_error(read.error().text());
    renderer::Scene s = std::move(*read);
    s.geometry.commit();
    return s;
  }();
  return scene;
}

// The next piece of work for whichever thread asks, on a cache line of its own.
template <class T>
struct alignas(64) SharedCounter {
  std::atomic<T> next{0};
};

// Runs work(thread, threads) on `threads` threads, the calling one included; wall seconds.
template <class Work>
double on_threads(int threads, const Work& work) {
  const auto begin = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back([&, t] { work(t, threads); });
  work(0, threads);
  for (std::thread& th : pool) th.join();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

void trace_primary(benchmark::State& state, int threads) {
  try {
    const renderer::Scene& scene = office();
    const int w = scene.width, h = scene.height;
    std::vector<std::uint64_t> hits(static_cast<std::size_t>(threads) * 8, 0);  // a cache line each
    double wall = 0;
    for (auto _ : state) {
      // Rows in groups of 8 taken from a shared counter, as the renderer hands out its tiles: a
      // fixed band each would wait for the thread whose band holds the furniture.
      // What each thread reads copied onto its own stack: the captures live in the calling
      // thread's frame, beside what it writes as it works.
      SharedCounter<int> rows;
      wall += on_threads(threads, [&](int t, int) {
        const int width = w, height = h;
        const renderer::Geometry& geometry = scene.geometry;
        const renderer::Camera& camera = scene.camera;
        std::atomic<int>& next = rows.next;
        std::uint64_t count = 0;
        for (int y0; (y0 = next.fetch_add(8, std::memory_order_relaxed)) < height;)
          for (int y = y0; y < std::min(height, y0 + 8); ++y)
            for (int x = 0; x < width; ++x) count += geometry.intersect(camera.pixel_ray(x, y)).has_value();
        hits[static_cast<std::size_t>(t) * 8] += count;
      });
    }
    const double rays = static_cast<double>(w) * h * static_cast<double>(state.iterations());
    state.counters["items_per_second"] = benchmark::Counter(wall > 0 ? rays / wall : 0);
    state.counters["trace_threads"] = threads;
    benchmark::DoNotOptimize(hits.data());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void trace_shadow(benchmark::State& state, int threads) {
  try {
    const renderer::Scene& scene = office();
    std::vector<renderer::Vec3> points;
    for (int y = 0; y < scene.height; y += 2)
      for (int x = 0; x < scene.width; x += 2)
        if (const auto hit = scene.geometry.intersect(scene.camera.pixel_ray(x, y))) points.push_back(hit->point);
    const std::vector<renderer::Vec3> lights = scene.light_positions();
    std::vector<std::uint64_t> blocked(static_cast<std::size_t>(threads) * 8, 0);
    double wall = 0;
    for (auto _ : state) {
      // Points in runs of 256 from a shared counter, as trace/primary takes its rows: a fixed
      // share each would wait for the slowest thread.
      SharedCounter<std::size_t> runs;
      wall += on_threads(threads, [&](int t, int) {
        constexpr std::size_t kRun = 256;
        const renderer::Geometry& geometry = scene.geometry;
        const std::vector<renderer::Vec3>& at = points;
        const std::vector<renderer::Vec3>& to = lights;
        std::atomic<std::size_t>& next = runs.next;
        std::uint64_t count = 0;
        for (std::size_t p0; (p0 = next.fetch_add(kRun, std::memory_order_relaxed)) < at.size();)
          for (std::size_t p = p0; p < std::min(at.size(), p0 + kRun); ++p)
            for (const renderer::Vec3& light : to) count += geometry.occluded(at[p], light);
        blocked[static_cast<std::size_t>(t) * 8] += count;
      });
    }
    const double rays = static_cast<double>(points.size() * lights.size()) * static_cast<double>(state.iterations());
    state.counters["items_per_second"] = benchmark::Counter(wall > 0 ? rays / wall : 0);
    state.counters["trace_threads"] = threads;
    benchmark::DoNotOptimize(blocked.data());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// A bumpy terrain of about n triangles over [0, 100]^2.
renderer::TriangleMesh terrain(std::size_t n) {
  const auto side = static_cast<std::uint32_t>(std::max(1.0, std::round(std::sqrt(static_cast<double>(n) / 2))));
  renderer::TriangleMesh mesh;
  mesh.positions.reserve(static_cast<std::size_t>(side + 1) * (side + 1));
  for (std::uint32_t j = 0; j <= side; ++j)
    for (std::uint32_t i = 0; i <= side; ++i) {
      const double x = 100.0 * i / side, z = 100.0 * j / side;
      mesh.positions.push_back({x, 2 * std::sin(x * 0.7) * std::cos(z * 0.5) + std::sin(x * 13.1 + z * 7.3), z});
    }
  for (std::uint32_t j = 0; j < side; ++j)
    for (std::uint32_t i = 0; i < side; ++i) {
      const std::uint32_t a = j * (side + 1) + i;
      mesh.triangles.push_back({a, a + side + 1, a + 1});
      mesh.triangles.push_back({a + 1, a + side + 1, a + side + 2});
    }
  return mesh;
}

void trace_triangles(benchmark::State& state, std::size_t n) {
  renderer::Geometry geometry;
  geometry.add(terrain(n));
  const auto begin = Clock::now();
  geometry.commit();
  const double build = std::chrono::duration<double>(Clock::now() - begin).count();
  // Rays from above in raster order over a 1024 x 1024 grid, slanted as a
  // camera's would be: neighbouring rays share most of their way down the
  // tree, as primary rays do.
  constexpr std::uint32_t kGrid = 1024;
  std::uint32_t k = 0;
  std::uint64_t hits = 0;
  const renderer::Vec3 direction = renderer::normalize({0.3, -1, 0.2});
  for (auto _ : state) {
    const double u = (k % kGrid + 0.5) / kGrid, v = (k / kGrid % kGrid + 0.5) / kGrid;
    ++k;
    hits += geometry.intersect({{100 * u - 6, 20, 100 * v - 4}, direction}).has_value();
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
  state.counters["triangles"] = static_cast<double>(geometry.triangle_count());
  state.counters["build_ms"] = 1e3 * build;
}

const bool registered = [] {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int t : std::set<int>{1, 2, 4, cores}) {
    benchmark::RegisterBenchmark(("trace/primary:" + std::to_string(t)).c_str(),
                                 [t](benchmark::State& s) { trace_primary(s, t); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("trace/shadow:" + std::to_string(t)).c_str(),
                                 [t](benchmark::State& s) { trace_shadow(s, t); })
        ->Unit(benchmark::kMillisecond);
  }
  for (std::size_t n : {std::size_t{1000}, std::size_t{100000}, std::size_t{1000000}})
    benchmark::RegisterBenchmark(("trace/triangles:" + std::to_string(n)).c_str(),
                                 [n](benchmark::State& s) { trace_triangles(s, n); })
        ->Unit(benchmark::kNanosecond);
  return true;
}();

}  // namespace
