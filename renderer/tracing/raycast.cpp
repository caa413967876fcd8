#include "renderer/tracing/raycast.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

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
  const std::vector<Vec3>& lights;
  const Illuminator& illuminator;
  const RenderOptions& options;
  Image& image;
  int tiles_x, tiles_total;
  TileCounter tiles;
};

Vec3 shade(const Job& job, int thread, const Ray& ray) {
  const std::optional<Hit> hit = job.geometry.intersect(ray);
  if (!hit) return {};
  Vec3 light_sum;
  for (size_t l = 0; l < job.lights.size(); ++l) {
    const Vec3 d = job.lights[l] - hit->point;
    const double distance = length(d);
    if (!(distance > 0)) continue;  // a light on the point has no direction
    const Vec3 to_light = d * (1.0 / distance);
    const IlluminationQuery q{thread, l, hit->point, hit->normal, to_light, distance};
    float rgb[3] = {0, 0, 0};
    if (!job.illuminator.illuminate(q, rgb)) continue;
    const double cosine = std::max(0.0, dot(hit->normal, to_light));
    light_sum += Vec3(rgb[0], rgb[1], rgb[2]) * cosine;
  }
  return hadamard(hit->albedo, light_sum);
}

void render_tile(const Job& job, int thread, int tile, std::vector<float>& buffer) {
  const int x0 = (tile % job.tiles_x) * kTileSize, y0 = (tile / job.tiles_x) * kTileSize;
  const int x1 = std::min(x0 + kTileSize, job.options.width);
  const int y1 = std::min(y0 + kTileSize, job.options.height);
  const int samples = job.options.samples;
  const int w = x1 - x0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      Vec3 sum;
      for (int s = 0; s < samples; ++s) sum += shade(job, thread, job.camera.pixel_ray(x, y, s, samples));
      sum = sum * (1.0 / samples);
      float* out = &buffer[(static_cast<size_t>(y - y0) * w + (x - x0)) * 3];
      out[0] = static_cast<float>(sum.x);
      out[1] = static_cast<float>(sum.y);
      out[2] = static_cast<float>(sum.z);
    }
  }
  // One copy per tile into the shared image, so threads do not write
  // neighbouring pixels of the image sample by sample.
  for (int y = y0; y < y1; ++y)
    std::copy_n(&buffer[static_cast<size_t>(y - y0) * w * 3], static_cast<size_t>(w) * 3, job.image.pixel(x0, y));
}

void work(Job& job, int thread, std::exception_ptr& error) {
  try {
    std::vector<float> buffer(static_cast<size_t>(kTileSize) * kTileSize * 3);
    for (;;) {
      const int tile = job.tiles.next.fetch_add(1, std::memory_order_relaxed);
      if (tile >= job.tiles_total) break;
      render_tile(job, thread, tile, buffer);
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

Image render(const Geometry& geometry, const Camera& camera, const std::vector<Vec3>& light_positions,
             const Illuminator& illuminator, const RenderOptions& options) {
  if (options.width != camera.image_width() || options.height != camera.image_height())
    throw std::invalid_argument("render: image size " + std::to_string(options.width) + "x" +
                                std::to_string(options.height) + " differs from the camera's " +
                                std::to_string(camera.image_width()) + "x" +
                                std::to_string(camera.image_height()));
  if (options.samples < 1 || options.samples > kMaxSamples)
    throw std::invalid_argument("render: samples must be 1 to " + std::to_string(kMaxSamples));
  if (options.threads < 0) throw std::invalid_argument("render: threads must not be negative");
  for (const Vec3& p : light_positions)
    if (!is_finite(p)) throw std::invalid_argument("render: light position not finite");

  Image image(options.width, options.height);
  const int tiles_x = (options.width + kTileSize - 1) / kTileSize;
  const int tiles_y = (options.height + kTileSize - 1) / kTileSize;
  Job job{geometry, camera, light_positions, illuminator, options, image, tiles_x, tiles_x * tiles_y, {}};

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
  return image;
}

}  // namespace renderer
