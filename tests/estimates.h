// What the transport tests share: a mean with its standard error, and
// points spread evenly over a sphere and over a box's inner surfaces.
#pragma once

#include <algorithm>
#include <cmath>

#include "renderer/tracing/geometry.h"
#include "renderer/tracing/transport.h"

namespace test {

// The mean of independent values and its standard error s / sqrt(n), with
// s^2 the sample variance.
struct Stats {
  double sum = 0, sum_sq = 0;
  long n = 0;
  void add(double v) {
    sum += v;
    sum_sq += v * v;
    ++n;
  }
  double mean() const { return sum / static_cast<double>(n); }
  double standard_error() const {
    const double m = mean();
    return std::sqrt(std::max(0.0, sum_sq / static_cast<double>(n) - m * m) / static_cast<double>(n - 1));
  }
};

// A unit vector, uniform over the sphere for (u1, u2) uniform in the unit square.
inline renderer::Vec3 on_sphere(double u1, double u2) {
  const double z = 1 - 2 * u1, r = std::sqrt(std::max(0.0, 1 - z * z)), phi = 2 * M_PI * u2;
  return {r * std::cos(phi), r * std::sin(phi), z};
}

// A point uniform over the inner area of the box [lo, hi] and the normal
// there facing into the box.
struct SurfacePoint {
  renderer::Vec3 point, normal;
};

inline double inner_area(const renderer::Vec3& lo, const renderer::Vec3& hi) {
  const renderer::Vec3 size = hi - lo;
  return 2 * (size.y * size.z + size.x * size.z + size.x * size.y);
}

inline SurfacePoint on_box(const renderer::Vec3& lo, const renderer::Vec3& hi, renderer::RandomStream& random) {
  const renderer::Vec3 size = hi - lo;
  const double faces[3] = {size.y * size.z, size.x * size.z, size.x * size.y};  // normal along x, y, z
  const double pick = random.uniform() * (faces[0] + faces[1] + faces[2]);
  const int axis = pick < faces[0] ? 0 : pick < faces[0] + faces[1] ? 1 : 2;
  const bool high = random.uniform() < 0.5;
  double c[3] = {lo.x + size.x * random.uniform(), lo.y + size.y * random.uniform(),
                 lo.z + size.z * random.uniform()};
  c[axis] = high ? hi[axis] : lo[axis];
  double n[3] = {0, 0, 0};
  n[axis] = high ? -1 : 1;
  return {{c[0], c[1], c[2]}, {n[0], n[1], n[2]}};
}

}  // namespace test
