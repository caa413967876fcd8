// What the transport tests share: a mean with its standard error, points
// spread evenly over a sphere and over a box's inner surfaces, and a
// quadrature of those surfaces.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

// Gauss-Legendre nodes and weights on [0, 1] (Newton's iteration on the Legendre polynomial).
inline std::vector<std::pair<double, double>> gauss_legendre(int n) {
  std::vector<std::pair<double, double>> nodes;
  for (int i = 0; i < n; ++i) {
    double x = std::cos(M_PI * (i + 0.75) / (n + 0.5)), derivative = 1;
    for (int step = 0; step < 100; ++step) {
      double p0 = 1, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = n * (x * p1 - p0) / (x * x - 1);
      const double dx = p1 / derivative;
      x -= dx;
      if (std::abs(dx) < 1e-15) break;
    }
    nodes.push_back({(1 + x) / 2, 1 / ((1 - x * x) * derivative * derivative)});
  }
  return nodes;
}

// The points of an n x n Gauss-Legendre rule on each face of the box [lo, hi], facing in,
// with their weights (areas): a quadrature of the inner surface that stays accurate where the
// light changes fast, near the edges, as random points or a grid's centres do not.
struct WeightedPoint {
  renderer::Vec3 point, normal;
  double area;
};

inline std::vector<WeightedPoint> box_quadrature(const renderer::Vec3& lo, const renderer::Vec3& hi, int n) {
  const std::vector<std::pair<double, double>> rule = gauss_legendre(n);
  std::vector<WeightedPoint> out;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const int a = (axis + 1) % 3, b = (axis + 2) % 3;
      const double la = hi[a] - lo[a], lb = hi[b] - lo[b];
      for (const auto& [u, wu] : rule)
        for (const auto& [v, wv] : rule) {
          double p[3], normal[3] = {0, 0, 0};
          p[axis] = side ? hi[axis] : lo[axis];
          p[a] = lo[a] + u * la;
          p[b] = lo[b] + v * lb;
          normal[axis] = side ? -1 : 1;
          out.push_back({{p[0], p[1], p[2]}, {normal[0], normal[1], normal[2]}, wu * wv * la * lb});
        }
    }
  return out;
}

}  // namespace test
