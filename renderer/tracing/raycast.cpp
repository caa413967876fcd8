#include "renderer/tracing/raycast.h"
#include "renderer/tracing/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace renderer {
namespace {

// What one thread's finished pixels (points) reached, for the progress report: written by
// that thread alone, read by the calling thread, on a cache line of its own.
struct alignas(64) NoiseTally {
  std::atomic<long> finished{0}, at_target{0}, samples{0};
  std::atomic<double> error_sum{0};

  void add(int taken, double error, double noise) {
    constexpr auto relaxed = std::memory_order_relaxed;
    finished.store(finished.load(relaxed) + 1, relaxed);
    at_target.store(at_target.load(relaxed) + (error <= noise), relaxed);
    samples.store(samples.load(relaxed) + taken, relaxed);
    error_sum.store(error_sum.load(relaxed) + error, relaxed);
  }
};

NoiseStats total(const std::vector<NoiseTally>& tallies) {
  NoiseStats stats;
  for (const NoiseTally& t : tallies) {
    stats.finished += t.finished.load(std::memory_order_relaxed);
    stats.at_target += t.at_target.load(std::memory_order_relaxed);
    stats.samples += t.samples.load(std::memory_order_relaxed);
    stats.error_sum += t.error_sum.load(std::memory_order_relaxed);
  }
  return stats;
}

// A run's progress callback: the noise reached first, then the share done.
std::function<void(double)> with_noise(const std::function<void(double)>& progress,
                                       const std::function<void(const NoiseStats&)>& noise_progress,
                                       const std::vector<NoiseTally>& tallies) {
  if (!noise_progress) return progress;
  return [&progress, &noise_progress, &tallies](double fraction) {
    noise_progress(total(tallies));
    if (progress) progress(fraction);
  };
}

Expected<void> check_noise(const char* what, double noise) {
  if (!(noise >= 0)) return fail("", 0, "{}: noise must be 0 or more", what);
  return {};
}

// What every tile needs, read-only but the passes' pixels (each tile its own) and the
// threads' tallies (each its own).
struct Job {
  const Geometry& geometry;
  const Camera& camera;
  const Transport& transport;
  const IrradianceCache* cache;  // the reflected light, when it comes from a cache
  const Illuminator& illuminator;
  const std::vector<OpeningShape>& openings;  // the lights' luminous openings
  const RenderOptions& options;
  Passes& passes;
  int tiles_x;
  std::vector<NoiseTally>& tallies;
};

// What one primary ray sees: the three passes' values.
struct Sample {
  Vec3 luminance, illuminance, albedo;
};

constexpr double kInvPi = 0.318309886183790671538;

double luma(const Vec3& c) { return 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z; }

// The luminance of the nearest lit opening that the camera ray meets before (or on) the surface
// it hits; nothing when it meets none.
std::optional<Vec3> opening_seen(const Job& job, int thread, const Ray& ray, const std::optional<Hit>& hit) {
  // An opening flush with a surface (a downlight in its ceiling) is seen in front of it.
  double nearest = hit ? hit->distance + Geometry::tolerance(ray.origin, hit->point) : INFINITY;
  std::optional<Vec3> seen;
  for (const OpeningShape& opening : job.openings) {
    const std::optional<double> t = enter_opening(opening, ray, nearest);
    float rgb[3] = {0, 0, 0};
    if (!t || !job.illuminator.opening_luminance(thread, opening.light, -ray.direction, rgb)) continue;
    nearest = *t;
    seen = Vec3(rgb[0], rgb[1], rgb[2]);
  }
  return seen;
}

Sample shade(const Job& job, int thread, const Ray& ray, Sampler& random) {
  const std::optional<Hit> hit = job.geometry.intersect(ray);
  Sample sample;
  // The back of a single-sided surface is black in every pass.
  if (hit && !hit->back) {
    const Vec3 illuminance = job.cache ? job.transport.direct(thread, hit->point, hit->normal) +
                                             job.cache->indirect(thread, hit->point, hit->normal)
                                       : job.transport.illuminance(thread, hit->point, hit->normal, random);
    const double lux = luma(illuminance);
    sample = {hadamard(hit->albedo, illuminance) * kInvPi + hit->emission, {lux, lux, lux}, hit->albedo};
  }
  // A luminous opening shows in the luminance alone: the illuminance and albedo stay the surface's.
  if (!job.openings.empty())
    if (const std::optional<Vec3> glow = opening_seen(job, thread, ray, hit)) sample.luminance = *glow;
  return sample;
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

// Pixel (x, y)'s samples, summed into `sum`: all of them, or with a noise target as many as
// bring its error there. Returns how many it took.
int sample_pixel(const Job& job, int thread, int x, int y, Sample& sum) {
  const int samples = job.options.samples;
  const double noise = job.options.noise;
  Sampler sampler(pixel_seed(x, y));
  RunningError error;
  int taken = 0;
  for (int until = next_check(0, samples, noise);; until = next_check(taken, samples, noise)) {
    for (; taken < until; ++taken) {
      sampler.start_sample(static_cast<std::uint32_t>(taken));
      const auto [u, v] = sampler.next_2d();
      const Ray ray = samples == 1 ? job.camera.pixel_ray(x, y) : job.camera.ray(x + u, y + v);
      const Sample one = shade(job, thread, ray, sampler);
      sum.luminance += one.luminance;
      sum.illuminance += one.illuminance;
      sum.albedo += one.albedo;
      error.add(luma(one.luminance));
    }
    if (taken >= samples || error.relative_error() <= noise) break;
  }
  job.tallies[static_cast<size_t>(thread)].add(taken, error.relative_error(), noise);
  return taken;
}

void render_tile(const Job& job, int thread, int tile, TileBuffers& buffers) {
  const int x0 = (tile % job.tiles_x) * kTileSize, y0 = (tile / job.tiles_x) * kTileSize;
  const int x1 = std::min(x0 + kTileSize, job.options.width);
  const int y1 = std::min(y0 + kTileSize, job.options.height);
  const int w = x1 - x0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      Sample sum;
      const double weight = 1.0 / sample_pixel(job, thread, x, y, sum);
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

}  // namespace

int thread_count(int requested) {
  if (requested > 0) return std::min(requested, kMaxThreads);
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxThreads)));
}

int render_threads(const RenderOptions& options) { return thread_count(options.threads); }

Expected<std::vector<double>> measure_illuminance(const Transport& transport, const std::vector<Vec3>& points,
                                                  const Vec3& normal, int stream, const MeasureOptions& options) {
  if (options.samples < 1 || options.samples > kMaxSamples)
    return fail("", 0, "measure: samples must be 1 to {}", kMaxSamples);
  if (options.threads < 0) return fail("", 0, "measure: threads must not be negative");
  if (auto noise = check_noise("measure", options.noise); !noise) return tl::unexpected(noise.error());
  if (points.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return fail("", 0, "measure: too many points");
  std::vector<double> lux(points.size());
  // Points in runs of 64: one counter step per run.
  constexpr int kRun = 64;
  const int count = static_cast<int>(points.size());
  const int threads = thread_count(options.threads);
  std::vector<NoiseTally> tallies(static_cast<size_t>(threads));
  run_items(
      (count + kRun - 1) / kRun, threads,
      [&](int thread, int run) {
        for (int k = run * kRun; k < std::min(count, (run + 1) * kRun); ++k) {
          const Vec3& point = points[static_cast<size_t>(k)];
          if (options.cache) {
            lux[static_cast<size_t>(k)] =
                luma(transport.direct(thread, point, normal) + options.cache->indirect(thread, point, normal, true));
            tallies[static_cast<size_t>(thread)].add(1, 0, options.noise);
            continue;
          }
          const PointEstimate e =
              estimate_illuminance(transport, thread, point, normal, pixel_seed(k, stream), options.samples, options.noise);
          lux[static_cast<size_t>(k)] = luma(e.illuminance);
          tallies[static_cast<size_t>(thread)].add(e.samples, e.relative_error, options.noise);
        }
      },
      with_noise(options.progress, options.noise_progress, tallies));
  return lux;
}

Expected<Passes> render_passes(const Geometry& geometry, const Camera& camera,
                               const std::vector<Vec3>& light_positions, const Illuminator& illuminator,
                               const RenderOptions& options) {
  if (options.width != camera.image_width() || options.height != camera.image_height())
    return fail("", 0, "render: image size {}x{} differs from the camera's {}x{}", options.width, options.height,
                camera.image_width(), camera.image_height());
  if (options.samples < 1 || options.samples > kMaxSamples)
    return fail("", 0, "render: samples must be 1 to {}", kMaxSamples);
  if (options.threads < 0) return fail("", 0, "render: threads must not be negative");
  if (auto noise = check_noise("render", options.noise); !noise) return tl::unexpected(noise.error());
  const Expected<Transport> made =
      Transport::make(geometry, light_positions, illuminator, options.bounces, options.directional);
  if (!made) return tl::unexpected(made.error());
  const Transport& transport = *made;

  const Expected<Image> blank = Image::make(options.width, options.height);
  if (!blank) return tl::unexpected(blank.error());
  Passes passes{*blank, *blank, *blank};
  const int tiles_x = (options.width + kTileSize - 1) / kTileSize;
  const int tiles_y = (options.height + kTileSize - 1) / kTileSize;
  const int threads = render_threads(options);
  std::vector<NoiseTally> tallies(static_cast<size_t>(threads));
  std::optional<IrradianceCache> cache;
  if (options.method == Method::cache && options.bounces > 0) {
    Expected<IrradianceCache> filled =
        IrradianceCache::make(transport, camera_queries(geometry, camera, threads),
                              CacheOptions{options.accuracy, threads, options.cache_progress});
    if (!filled) return tl::unexpected(filled.error());
    cache.emplace(std::move(*filled));
  }
  const std::vector<OpeningShape> openings = illuminator.openings();
  const Job job{geometry, camera, transport, cache ? &*cache : nullptr, illuminator, openings,
                options, passes, tiles_x, tallies};
  std::vector<TileBuffers> buffers(static_cast<size_t>(threads),
                                   TileBuffers(static_cast<size_t>(kTileSize) * kTileSize * 3));
  run_items(
      tiles_x * tiles_y, threads,
      [&](int thread, int tile) { render_tile(job, thread, tile, buffers[static_cast<size_t>(thread)]); },
      with_noise(options.progress, options.noise_progress, tallies));
  return passes;
}

Expected<Image> render(const Geometry& geometry, const Camera& camera, const std::vector<Vec3>& light_positions,
                       const Illuminator& illuminator, const RenderOptions& options) {
  Expected<Passes> passes = render_passes(geometry, camera, light_positions, illuminator, options);
  if (!passes) return tl::unexpected(passes.error());
  return std::move(passes->luminance);
}

}  // namespace renderer
