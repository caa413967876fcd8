// The render loop: primary rays in tiles over a pool of threads, the
// Lambertian surfaces they hit lit by point lights whose colour comes from
// an Illuminator (the renderer's light shaders) and by directional lights,
// directly and, with bounces, through the other surfaces (transport.h).
//
// With light colours in candela that already hold the inverse square of
// the distance (what the library's falloff gives with decay 2, start 0 and
// a stop beyond the scene), the sum over the lights whose illuminate()
// returned true
//   E = sum (light colour x max(0, N.L))
// is the direct illuminance in lux at the surface point (plus, with
// bounces, one path's estimate of the reflected part per sample), and a
// Lambertian surface of albedo rho shows the luminance
//   L = rho x E / pi   in cd/m^2
// plus the luminance it emits itself.
// Each pixel holds the mean over its samples of L (the beauty), of the
// illuminance's Y = 0.2126 R + 0.7152 G + 0.0722 B in all three channels,
// and of the albedo seen. A ray that hits nothing, or the back of a
// single-sided surface, is black in all three.
#pragma once

#include "renderer/base/camera.h"
#include "renderer/tracing/adaptive.h"
#include "renderer/tracing/geometry.h"
#include "renderer/tracing/irradiance_cache.h"
#include "renderer/tracing/transport.h"
#include "renderer/images/image.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace renderer {

struct RenderOptions {
  int width = 0, height = 0;  // must equal the camera's image size
  int samples = 1;            // per pixel, 1 to kMaxSamples; 1: the pixel centre, more: jittered
                              // (with noise > 0: the most a pixel takes)
  int bounces = 0;            // diffuse bounces per path, 0 (direct light only) to kMaxBounces
  int threads = 0;            // 0: all cores
  // The lights at infinity, lit by the renderer itself beside the Illuminator's (Transport::make).
  std::vector<DirectionalLight> directional;
  // With bounces: the reflected light by paths, or from an irradiance cache filled for the
  // pixels' corners before the image (irradiance_cache.h) at `accuracy`.
  Method method = Method::path;
  double accuracy = kDefaultAccuracy;
  // Called with the share of tiles started, from the calling thread only,
  // after each of its tiles, and with 1.0 once the image is complete.
  std::function<void(double fraction)> progress;
  // Adaptive sampling (adaptive.h): > 0, each pixel takes samples until the estimated
  // relative standard error of its luminance's Y is at most `noise` (0.01: 1 %), or it has
  // taken `samples`; 0: every pixel takes `samples`. Not negative, not NaN.
  double noise = 0;
  // Called from the calling thread just before each call of `progress`, with what the pixels
  // finished so far reached (complete with the last call).
  std::function<void(const NoiseStats&)> noise_progress;
  // The cache's progress while it is filled (CacheOptions::progress).
  std::function<void(double fraction)> cache_progress;
};

constexpr int kMaxSamples = 4096;
constexpr int kTileSize = 16;
constexpr int kMaxThreads = 1024;  // more threads are clamped to this

// Number of threads for a requested count (the hardware's core count when
// 0; 1 to kMaxThreads); render_threads: what render() uses for these options.
int thread_count(int requested);
int render_threads(const RenderOptions& options);

// Renders on render_threads(options) threads, the calling thread being
// thread 0 and the others the session's parked workers (thread_pool.h): a
// render starts no thread once the session has them. Each pixel draws its
// jitter and paths from its own Sampler seeded by pixel_seed (sample k: its
// point k; dimensions 0 and 1 the jitter, the path's from 2 on), and with a
// noise target stops by its own samples alone; the cache is filled the same
// way on any thread count, so the result is the same bit for bit for every
// thread count.
// Fails on bad options and as Transport::make, IrradianceCache::make and
// Image::make do; an exception thrown by the Illuminator or the progress
// callback (the renderer's own code throws none) stops the other threads and
// is rethrown here.
Expected<Passes> render_passes(const Geometry& geometry, const Camera& camera,
                               const std::vector<Vec3>& light_positions, const Illuminator& illuminator,
                               const RenderOptions& options);

struct MeasureOptions {
  int samples = 1;  // paths per point, 1 to kMaxSamples (with noise > 0: the most a point takes)
  int threads = 0;  // 0: all cores
  // Given: the reflected light comes from this cache (filled with the points among its
  // queries, as points in space, with the transport's bounces), the direct light from the
  // transport, and `samples` is not used.
  const IrradianceCache* cache = nullptr;
  // As RenderOptions::progress, with the share of points started.
  std::function<void(double fraction)> progress;
  // As RenderOptions::noise, on the point's illuminance (Y).
  double noise = 0;
  // As RenderOptions::noise_progress, over the points.
  std::function<void(const NoiseStats&)> noise_progress;
};

// The illuminance in lux (Y of the light arriving, the mean over `samples`
// paths) at each point on the side the unit `normal` faces: a point is
// measured where it is, whether a camera sees it or not. Point k is
// estimate_illuminance's with the seed pixel_seed(k, stream), so the result
// is the same bit for bit for every thread count. Fails on bad options, and
// passes exceptions on as render_passes().
Expected<std::vector<double>> measure_illuminance(const Transport& transport, const std::vector<Vec3>& points,
                                                  const Vec3& normal, int stream, const MeasureOptions& options);

// The beauty (luminance) alone.
Expected<Image> render(const Geometry& geometry, const Camera& camera, const std::vector<Vec3>& light_positions,
                       const Illuminator& illuminator, const RenderOptions& options);

}  // namespace renderer
