#include "renderer/tracing/luminous_openings.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace renderer {

namespace {

// Narrows [t0, t1] to where o + t d lies within [-h, h]; false once it is empty. A ray parallel to
// the slab lies within it everywhere or nowhere (a flat slab: nowhere).
bool slab(double o, double d, double h, double& t0, double& t1) {
  if (d == 0) return std::abs(o) < h;
  double a = (-h - o) / d, b = (h - o) / d;
  if (a > b) std::swap(a, b);
  t0 = std::max(t0, a);
  t1 = std::min(t1, b);
  return t0 <= t1;
}

// Narrows [t0, t1] to where sum((o_k + t d_k)^2) <= 1 over the given coordinates (already scaled).
bool quadric(const double* o, const double* d, int n, double& t0, double& t1) {
  double a = 0, b = 0, c = -1;
  for (int k = 0; k < n; ++k) {
    a += d[k] * d[k];
    b += 2 * o[k] * d[k];
    c += o[k] * o[k];
  }
  if (a == 0) return c < 0;
  const double disc = b * b - 4 * a * c;
  if (!(disc >= 0)) return false;
  const double root = std::sqrt(disc);
  // The root that does not cancel, then the other from their product.
  const double q = -0.5 * (b + (b < 0 ? -root : root));
  double r0 = q / a, r1 = q != 0 ? c / q : 0;
  if (r0 > r1) std::swap(r0, r1);
  t0 = std::max(t0, r0);
  t1 = std::min(t1, r1);
  return t0 <= t1;
}

}  // namespace

std::optional<double> enter_opening(const OpeningShape& s, const Ray& ray, double t_max) {
  const Vec3 rel = ray.origin - s.centre;
  // The bounding sphere first: most rays pass far from most openings.
  const double along = -dot(rel, ray.direction);
  const double r2 = dot(s.half, s.half);
  if (dot(rel, rel) - along * along > r2 || along + std::sqrt(r2) <= 0) return std::nullopt;

  double o[3], d[3];
  for (int k = 0; k < 3; ++k) {
    o[k] = dot(rel, s.axes[k]);
    d[k] = dot(ray.direction, s.axes[k]);
  }
  double t0 = -INFINITY, t1 = INFINITY;
  const double h[3] = {s.half.x, s.half.y, s.half.z};
  bool inside = false;
  switch (s.kind) {
    case OpeningShape::Kind::box:
      inside = slab(o[0], d[0], h[0], t0, t1) && slab(o[1], d[1], h[1], t0, t1) && slab(o[2], d[2], h[2], t0, t1);
      break;
    case OpeningShape::Kind::cylinder: {
      if (!(h[0] > 0 && h[1] > 0)) return std::nullopt;
      const double so[2] = {o[0] / h[0], o[1] / h[1]}, sd[2] = {d[0] / h[0], d[1] / h[1]};
      inside = quadric(so, sd, 2, t0, t1) && slab(o[2], d[2], h[2], t0, t1);
      break;
    }
    case OpeningShape::Kind::ellipsoid: {
      if (!(h[0] > 0 && h[1] > 0 && h[2] > 0)) return std::nullopt;
      const double so[3] = {o[0] / h[0], o[1] / h[1], o[2] / h[2]}, sd[3] = {d[0] / h[0], d[1] / h[1], d[2] / h[2]};
      inside = quadric(so, sd, 3, t0, t1);
      break;
    }
  }
  if (!inside || !(t0 > 0) || t0 > t_max) return std::nullopt;
  return t0;
}

}  // namespace renderer
