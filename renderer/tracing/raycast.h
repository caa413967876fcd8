// The render loop: primary rays in tiles over a pool of threads, a
// Lambertian surface lit by point lights whose colour comes from an
// Illuminator (the renderer's light shaders).
//
// With light colours in candela that already hold the inverse square of
// the distance (what the library's falloff gives with decay 2, start 0 and
// a stop beyond the scene), the sum over the lights whose illuminate()
// returned true
//   E = sum (light colour x max(0, N.L))
// is the illuminance in lux at the surface point, and a Lambertian surface
// of albedo rho shows the luminance
//   L = rho x E / pi   in cd/m^2.
// Each pixel holds the mean over its samples of L (the beauty), of the
// illuminance's Y = 0.2126 R + 0.7152 G + 0.0722 B in all three channels,
// and of the albedo seen. A ray that hits nothing is black in all three.
#pragma once

#include "renderer/tracing/geometry.h"
#include "renderer/images/image.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace renderer {

struct IlluminationQuery {
  int thread;        // index of the rendering thread, in [0, render_threads(options))
  size_t light;      // index into the light positions given to render()
  Vec3 point;        // the hit point on the surface, not offset (Geometry::occluded copes)
  Vec3 normal;       // unit surface normal facing the viewer
  Vec3 to_light;     // unit vector from the point to the light
  double distance;   // from the point to the light, > 0
};

class Illuminator {
 public:
  virtual ~Illuminator() = default;
  // [any rendering thread; several at once, each with its own `thread`]
  // Writes the colour of light `q.light` arriving at the point to rgb;
  // false: no light arrives (rgb is then ignored). Called for every light
  // at every hit, also for lights behind the surface (their N.L weight is
  // 0). Must give the same answer whatever `thread` is, or the image
  // depends on the thread count.
  virtual bool illuminate(const IlluminationQuery& q, float rgb[3]) const = 0;
};

struct RenderOptions {
  int width = 0, height = 0;  // must equal the camera's image size
  int samples = 1;            // per pixel, 1 to kMaxSamples; 1: the pixel centre, more: jittered
  int threads = 0;            // 0: all cores
  // Called with the share of tiles started, from the calling thread only,
  // after each of its tiles, and with 1.0 once the image is complete.
  std::function<void(double fraction)> progress;
};

constexpr int kMaxSamples = 4096;
constexpr int kTileSize = 16;
constexpr int kMaxThreads = 1024;  // more threads are clamped to this

// Number of rendering threads render() uses for these options (threads,
// or the hardware's core count when 0; 1 to kMaxThreads).
int render_threads(const RenderOptions& options);

// Renders on render_threads(options) threads, the calling thread being
// thread 0. The result is the same bit for bit for every thread count.
// Throws std::invalid_argument on bad options; an exception thrown by the
// Illuminator or the progress callback stops the other threads and is
// rethrown here.
Passes render_passes(const Geometry& geometry, const Camera& camera, const std::vector<Vec3>& light_positions,
                     const Illuminator& illuminator, const RenderOptions& options);

// The beauty (luminance) alone.
Image render(const Geometry& geometry, const Camera& camera, const std::vector<Vec3>& light_positions,
             const Illuminator& illuminator, const RenderOptions& options);

}  // namespace renderer
