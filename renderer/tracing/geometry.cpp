/*
 * Finds where rays meet planes, spheres and boxes by testing the stored objects one after another,
 * and turns image positions into camera rays. The add overloads check an object before storing it,
 * so the queries can divide by a radius or use a plane's normal without checking again. The
 * nearest-hit and the yes-or-no queries share the root and slab helpers, and occluded reduces a
 * segment between two points to a ray with an open distance range. Ray directions must have unit
 * length: the sphere roots assume it, and only then is t a distance. The camera fixes its axes and
 * half extents on construction, and each ray is then a linear combination of them.
 */
#include "renderer/tracing/geometry.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace renderer {
namespace {

constexpr double kPi = 3.14159265358979323846;

void check_albedo(const Vec3& albedo) {
  // The finite test is needed beside the comparisons, since NaN is not below 0 and would pass
  // them. There is no upper limit here.
  if (!is_finite(albedo) || albedo.x < 0 || albedo.y < 0 || albedo.z < 0)
    throw std::invalid_argument("albedo must be finite and not negative");
}

double max_abs(const Vec3& v) { return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}); }

// Both roots of |o + t d - c|^2 = r^2 for unit d, nearest first; false on a miss.
bool sphere_roots(const Sphere& s, const Ray& ray, double& t0, double& t1) {
  const Vec3 oc = ray.origin - s.center;
  const double b = dot(oc, ray.direction);
  // The distance from the centre to the ray's line, computed without the
  // cancellation of b*b - (|oc|^2 - r^2) for rays that start far away.
  const Vec3 perpendicular = oc - ray.direction * b;
  // disc is the squared half chord. For radius 1 centred at (0,0,5) and a ray from the origin
  // along +z, b = -5 and disc = 1, giving t0 = 4 and t1 = 6. A tangent ray has disc = 0 and two
  // equal roots.
  const double disc = s.radius * s.radius - dot(perpendicular, perpendicular);
  if (disc < 0) return false;
  const double root = std::sqrt(disc);
  t0 = -b - root;
  t1 = -b + root;
  return true;
}

// Slab test. Returns the entry and exit distances and their axes; false
// when the ray's line misses the box.
bool box_span(const Box& box, const Ray& ray, double& t_near, int& axis_near, double& t_far,
              int& axis_far) {
  // Start from the whole line and narrow it slab by slab. The distances may be negative, so
  // callers must compare them with their own range.
  t_near = -INFINITY;
  t_far = INFINITY;
  axis_near = axis_far = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const double o = ray.origin[axis], d = ray.direction[axis];
    const double lo = box.min[axis], hi = box.max[axis];
    if (d == 0) {
      // Parallel to this slab: inside it everywhere or nowhere.
      if (o < lo || o > hi) return false;
      continue;
    }
    double t_lo = (lo - o) / d, t_hi = (hi - o) / d;
    // A negative direction component meets the hi face first.
    if (t_lo > t_hi) std::swap(t_lo, t_hi);
    // Strict comparisons: where a ray enters through an edge or corner, the lowest axis keeps the
    // hit and so decides the normal.
    if (t_lo > t_near) { t_near = t_lo; axis_near = axis; }
    if (t_hi < t_far) { t_far = t_hi; axis_far = axis; }
  }
  // The line must be inside all three slabs at once, so the last entry may not come after the
  // first exit.
  return t_near <= t_far;
}

Vec3 axis_normal(int axis, double direction_component) {
  Vec3 n;
  const double s = direction_component > 0 ? -1.0 : 1.0;  // against the ray
  if (axis == 0) n.x = s; else if (axis == 1) n.y = s; else n.z = s;
  return n;
}

Vec3 facing(const Vec3& normal, const Vec3& direction) {
  return dot(normal, direction) > 0 ? -normal : normal;
}

// splitmix64: a fast, well-mixed hash for the jitter of a pixel sample.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, so the result lies in [0, 1) and
// cannot round up to 1.
double unit_interval(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

}  // namespace

void Geometry::add(const Plane& plane) {
  if (!is_finite(plane.point) || !is_finite(plane.normal))
    throw std::invalid_argument("plane: point and normal must be finite");
  if (length(plane.normal) == 0) throw std::invalid_argument("plane: normal has zero length");
  check_albedo(plane.albedo);
  Plane p = plane;
  // The plane's distance does not depend on the normal's length, but intersect hands this normal
  // out in its hits.
  p.normal = normalize(plane.normal);
  planes_.push_back(p);
}

void Geometry::add(const Sphere& sphere) {
  if (!is_finite(sphere.center) || !std::isfinite(sphere.radius))
    throw std::invalid_argument("sphere: centre and radius must be finite");
  // Zero must be refused too: intersect divides by the radius to get the normal.
  if (!(sphere.radius > 0)) throw std::invalid_argument("sphere: radius must be positive");
  check_albedo(sphere.albedo);
  spheres_.push_back(sphere);
}

void Geometry::add(const Box& box) {
  if (!is_finite(box.min) || !is_finite(box.max))
    throw std::invalid_argument("box: min and max must be finite");
  if (!(box.min.x < box.max.x && box.min.y < box.max.y && box.min.z < box.max.z))
    throw std::invalid_argument("box: min must be below max on every axis");
  check_albedo(box.albedo);
  boxes_.push_back(box);
}

std::optional<Hit> Geometry::intersect(const Ray& ray, double t_min, double t_max) const {
  std::optional<Hit> best;
  // Shrinks with each accepted hit, so later objects must be strictly nearer. At equal distances
  // the earlier one stays: planes before spheres before boxes, each in the order added.
  double nearest = t_max;
  auto take = [&](double t, const Vec3& normal, const Vec3& albedo) {
    nearest = t;
    best = Hit{t, ray.origin + ray.direction * t, normal, albedo};
  };

  for (const Plane& p : planes_) {
    const double denom = dot(ray.direction, p.normal);
    // A parallel ray, even one lying in the plane, counts as a miss.
    if (denom == 0) continue;
    const double t = dot(p.point - ray.origin, p.normal) / denom;
    if (t > t_min && t < nearest) take(t, facing(p.normal, ray.direction), p.albedo);
  }
  for (const Sphere& s : spheres_) {
    double t0, t1;
    if (!sphere_roots(s, ray, t0, t1)) continue;
    const double t = t0 > t_min ? t0 : t1;  // t1: the ray starts inside
    if (t > t_min && t < nearest) {
      const Vec3 outward = (ray.origin + ray.direction * t - s.center) * (1.0 / s.radius);
      take(t, facing(outward, ray.direction), s.albedo);
    }
  }
  for (const Box& b : boxes_) {
    double t_near, t_far;
    int axis_near, axis_far;
    if (!box_span(b, ray, t_near, axis_near, t_far, axis_far)) continue;
    // Once the entry lies past t_min the exit is not tried: it is no nearer than the entry, so it
    // could not win either.
    if (t_near > t_min) {
      if (t_near < nearest) take(t_near, axis_normal(axis_near, ray.direction[axis_near]), b.albedo);
    } else if (t_far > t_min && t_far < nearest) {
      // Inside the box: the exit face, its normal turned back to the ray.
      take(t_far, axis_normal(axis_far, ray.direction[axis_far]), b.albedo);
    }
  }
  return best;
}

bool Geometry::any_hit(const Ray& ray, double t_min, double t_max) const {
  for (const Plane& p : planes_) {
    const double denom = dot(ray.direction, p.normal);
    if (denom == 0) continue;
    const double t = dot(p.point - ray.origin, p.normal) / denom;
    if (t > t_min && t < t_max) return true;
  }
  for (const Sphere& s : spheres_) {
    double t0, t1;
    if (!sphere_roots(s, ray, t0, t1)) continue;
    // Both roots count, as a segment may start inside and leave through the far side. A segment
    // wholly inside the sphere has one root before it and one after it, and is not blocked.
    if ((t0 > t_min && t0 < t_max) || (t1 > t_min && t1 < t_max)) return true;
  }
  for (const Box& b : boxes_) {
    double t_near, t_far;
    int axis_near, axis_far;
    if (!box_span(b, ray, t_near, axis_near, t_far, axis_far)) continue;
    if ((t_near > t_min && t_near < t_max) || (t_far > t_min && t_far < t_max)) return true;
  }
  return false;
}

bool Geometry::occluded(const Vec3& from, const Vec3& to) const {
  const Vec3 d = to - from;
  const double distance = length(d);
  // Rounding of a hit point grows with the size of its coordinates.
  const double eps = kEpsilon * std::max({1.0, max_abs(from), max_abs(to)});
  // With both ends cut by eps, a shorter segment has no range left to test. For coordinates up to
  // 1000, eps is 1000 * kEpsilon = 1e-6.
  if (!(distance > 2 * eps)) return false;
  return any_hit(Ray{from, d * (1.0 / distance)}, eps, distance - eps);
}

Camera::Camera() {
  // Half of a 55 degree field of view in radians, with equal extents for a square image.
  half_width_ = std::tan(55.0 * kPi / 360.0);
  half_height_ = half_width_;
}

Camera::Camera(const CameraSettings& settings, int image_width, int image_height)
    : projection_(settings.projection), position_(settings.position), width_(image_width),
      height_(image_height) {
  if (image_width <= 0 || image_height <= 0)
    throw std::invalid_argument("camera: image size must be positive");
  if (!is_finite(settings.position) || !is_finite(settings.look_at) || !is_finite(settings.up))
    throw std::invalid_argument("camera: position, look_at and up must be finite");
  const Vec3 view = settings.look_at - settings.position;
  if (length(view) == 0) throw std::invalid_argument("camera: look_at equals position");
  if (length(settings.up) == 0) throw std::invalid_argument("camera: up has zero length");
  forward_ = normalize(view);
  const Vec3 side = cross(forward_, normalize(settings.up));
  // side is the cross product of two unit vectors, so its length is the sine of the angle between
  // them. Near zero, its direction would be mostly rounding error.
  if (length(side) < 1e-9) throw std::invalid_argument("camera: up is parallel to the viewing direction");
  right_ = normalize(side);
  // Already unit length, as right_ and forward_ are perpendicular unit vectors. This up_ is
  // settings.up tilted to be square to the view.
  up_ = cross(right_, forward_);

  // The cast avoids integer division: 1080 / 1920 would give 0 instead of 0.5625.
  const double aspect = static_cast<double>(image_height) / image_width;
  if (projection_ == Projection::perspective) {
    if (!(settings.fov > 0 && settings.fov < 180))
      throw std::invalid_argument("camera: fov must be between 0 and 180 degrees");
    // fov spans the image's width, and the extent is measured at distance 1 along forward_: 90
    // degrees gives tan(45 degrees) = 1. The orthographic extent below is in scene units instead.
    half_width_ = std::tan(settings.fov * kPi / 360.0);
  } else {
    if (!(settings.width > 0) || !std::isfinite(settings.width))
      throw std::invalid_argument("camera: width must be positive");
    half_width_ = settings.width / 2;
  }
  half_height_ = half_width_ * aspect;
}

Ray Camera::ray(double x, double y) const {
  // x and y are in pixels from the top left corner: x = 0 maps to -half_width_, the middle to 0
  // and x = width_ to +half_width_. The sign of sy is reversed because y runs down the image while
  // up_ points up.
  const double sx = (2 * x / width_ - 1) * half_width_;
  const double sy = (1 - 2 * y / height_) * half_height_;
  if (projection_ == Projection::orthographic)
    return Ray{position_ + right_ * sx + up_ * sy, forward_};
  return Ray{position_, normalize(forward_ + right_ * sx + up_ * sy)};
}

Ray Camera::pixel_ray(int i, int j, int sample, int samples) const {
  // A single sample goes through the pixel's centre, without jitter.
  if (samples <= 1) return ray(i + 0.5, j + 0.5);
  const std::uint64_t seed =
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(j)) << 32 | static_cast<std::uint32_t>(i));
  // The jitter depends only on the pixel and the sample number, so the same arguments give the
  // same ray whatever the order of calls. Row and column fill separate halves of the seed, so no
  // two pixels share one.
  const std::uint64_t h = mix(seed ^ mix(static_cast<std::uint64_t>(sample)));
  const double u = unit_interval(h);
  // Hashing h again gives the vertical offset bits of its own; reusing h would put all samples on
  // the pixel's diagonal.
  const double v = unit_interval(mix(h));
  return ray(i + u, j + v);
}

}  // namespace renderer
