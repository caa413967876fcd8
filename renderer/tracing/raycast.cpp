#include "renderer/tracing/raycast.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace renderer {
namespace {

// On a cache line of its own, so taking a tile does not evict the
// read-only fields the other threads use.
struct alignas(64) TileCounter {
  std::atomic<int> next{0};
};

// Everything one thread needs; the only shared, written value is the
// tile counter.
struct Job {
  const Geometry& geometry;
  const Camera& camera;
  const Transport& transport;
  const RenderOptions& options;
  Passes& passes;
  int tiles_x, tiles_total;
  TileCounter tiles;
};

// What one primary ray sees: the three passes' values.
struct Sample {
  Vec3 luminance, illuminance, albedo;
};

constexpr double kInvPi = 0.318309886183790671538;

double luma(const Vec3& c) { return 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z; }

Sample shade(const Job& job, int thread, const Ray& ray, RandomStream& random) {
  const std::optional<Hit> hit = job.geometry.intersect(ray);
  if (!hit) return {};
  const Vec3 illuminance = job.transport.illuminance(thread, hit->point, hit->normal, random);
  const double lux = luma(illuminance);
  return {hadamard(hit->albedo, illuminance) * kInvPi, {lux, lux, lux}, hit->albedo};
}

// Tile buffers of the three passes, 3 floats per pixel each.
struct TileBuffers {
  std::vector<float> luminance, illuminance, albedo;
  explicit TileBuffers(size_t floats) : luminance(floats), illuminance(floats), albedo(floats) {}
};

void store(const Vec3& v, float* out) {
  out[0] = static_cast<float>(v.x);
  out[1] = static_cast<float>(v.y);
  out[2] = static_cast<float>(v.z);
}

void render_tile(const Job& job, int thread, int tile, TileBuffers& buffers) {
  const int x0 = (tile % job.tiles_x) * kTileSize, y0 = (tile / job.tiles_x) * kTileSize;
  const int x1 = std::min(x0 + kTileSize, job.options.width);
  const int y1 = std::min(y0 + kTileSize, job.options.height);
  const int samples = job.options.samples;
  const int w = x1 - x0;
  const double weight = 1.0 / samples;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      RandomStream random(pixel_seed(x, y));
      Sample sum;
      for (int s = 0; s < samples; ++s) {
        const Sample one = shade(job, thread, job.camera.pixel_ray(x, y, s, samples), random);
        sum.luminance += one.luminance;
        sum.illuminance += one.illuminance;
        sum.albedo += one.albedo;
      }
      const size_t at = (static_cast<size_t>(y - y0) * w + (x - x0)) * 3;
      store(sum.luminance * weight, &buffers.luminance[at]);
      store(sum.illuminance * weight, &buffers.illuminance[at]);
      store(sum.albedo * weight, &buffers.albedo[at]);
    }
  }
  // One copy per tile into the shared images, so threads do not write
  // neighbouring pixels of an image sample by sample.
  const size_t row = static_cast<size_t>(w) * 3;
  for (int y = y0; y < y1; ++y) {
    const size_t at = static_cast<size_t>(y - y0) * row;
    std::copy_n(&buffers.luminance[at], row, job.passes.luminance.pixel(x0, y));
    std::copy_n(&buffers.illuminance[at], row, job.passes.illuminance.pixel(x0, y));
    std::copy_n(&buffers.albedo[at], row, job.passes.albedo.pixel(x0, y));
  }
}

void work(Job& job, int thread, std::exception_ptr& error) {
  try {
    TileBuffers buffers(static_cast<size_t>(kTileSize) * kTileSize * 3);
    for (;;) {
      const int tile = job.tiles.next.fetch_add(1, std::memory_order_relaxed);
      if (tile >= job.tiles_total) break;
      render_tile(job, thread, tile, buffers);
      if (thread == 0 && job.options.progress) {
        const int started = std::min(job.tiles.next.load(std::memory_order_relaxed), job.tiles_total);
        job.options.progress(static_cast<double>(started) / job.tiles_total);
      }
    }
  } catch (...) {
    error = std::current_exception();
    job.tiles.next.store(job.tiles_total, std::memory_order_relaxed);  // the others stop after their tile
  }
}

}  // namespace

int render_threads(const RenderOptions& options) {
  if (options.threads > 0) return std::min(options.threads, kMaxThreads);
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxThreads)));
}

Passes render_passes(const Geometry& geometry, const Camera& camera, const std::vector<Vec3>& light_positions,
                     const Illuminator& illuminator, const RenderOptions& options) {
  if (options.width != camera.image_width() || options.height != camera.image_height())
    throw std::invalid_argument("render: image size " + std::to_string(options.width) + "x" +
                                std::to_string(options.height) + " differs from the camera's " +
                                std::to_string(camera.image_width()) + "x" +
                                std::to_string(camera.image_height()));
  if (options.samples < 1 || options.samples > kMaxSamples)
    throw std::invalid_argument("render: samples must be 1 to " + std::to_string(kMaxSamples));
  if (options.threads < 0) throw std::invalid_argument("render: threads must not be negative");
  const Transport transport(geometry, light_positions, illuminator, options.bounces);

  Passes passes{Image(options.width, options.height), Image(options.width, options.height),
                Image(options.width, options.height)};
  const int tiles_x = (options.width + kTileSize - 1) / kTileSize;
  const int tiles_y = (options.height + kTileSize - 1) / kTileSize;
  Job job{geometry, camera, transport, options, passes, tiles_x, tiles_x * tiles_y, {}};

  const int threads = render_threads(options);
  std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
  {
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads - 1));
    try {
      for (int t = 1; t < threads; ++t) pool.emplace_back(work, std::ref(job), t, std::ref(errors[t]));
    } catch (...) {
      // Could not start a thread: let the started ones finish, then fail.
      job.tiles.next.store(job.tiles_total);
      for (std::thread& th : pool) th.join();
      throw;
    }
    work(job, 0, errors[0]);
    for (std::thread& th : pool) th.join();
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  if (options.progress) options.progress(1.0);
  return passes;
}

Image render(const Geometry& geometry, const Camera& camera, const std::vector<Vec3>& light_positions,
             const Illuminator& illuminator, const RenderOptions& options) {
  return std::move(render_passes(geometry, camera, light_positions, illuminator, options).luminance);
}

}  // namespace renderer
