// Planes, spheres and boxes as Embree user geometry: bounds, and callbacks
// that intersect in double from the caller's ray; their hits and checks.

#include "renderer/tracing/embree_scene.h"

#include <cfloat>
#include <utility>

namespace renderer {
namespace embree_detail {
namespace {

using Impl = Geometry::Impl;

// Both roots of |o + t d - c|^2 = r^2 for unit d, nearest first; false on a miss.
bool sphere_roots(const Sphere& s, const Ray& ray, double& t0, double& t1) {
  const Vec3 oc = ray.origin - s.center;
  const double b = dot(oc, ray.direction);
  // The distance from the centre to the ray's line, computed without the
  // cancellation of b*b - (|oc|^2 - r^2) for rays that start far away.
  const Vec3 perpendicular = oc - ray.direction * b;
  const double disc = s.radius * s.radius - dot(perpendicular, perpendicular);
  if (disc < 0) return false;
  const double root = std::sqrt(disc);
  t0 = -b - root;
  t1 = -b + root;
  return true;
}

// Slab test. Returns the entry and exit distances and their axes; false
// when the ray's line misses the box.
bool box_span(const Box& box, const Ray& ray, double& t_near, int& axis_near, double& t_far, int& axis_far) {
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
    if (t_lo > t_hi) std::swap(t_lo, t_hi);
    if (t_lo > t_near) { t_near = t_lo; axis_near = axis; }
    if (t_hi < t_far) { t_far = t_hi; axis_far = axis; }
  }
  return t_near <= t_far;
}

Vec3 axis_normal(int axis, double direction_component) {
  Vec3 n;
  const double s = direction_component > 0 ? -1.0 : 1.0;  // against the ray
  if (axis == 0) n.x = s; else if (axis == 1) n.y = s; else n.z = s;
  return n;
}

// Distance along the ray to a plane; NaN or infinite when parallel.
double plane_distance(const Plane& p, const Ray& ray) {
  return dot(p.point - ray.origin, p.normal) / dot(ray.direction, p.normal);
}

// Bounds of an infinite plane: large, but small enough that Embree's
// surface-area sums of them stay finite in single precision.
constexpr float kPlaneExtent = 1e18f;

RTCBounds outward(const Vec3& lo, const Vec3& hi) {
  RTCBounds b{};
  b.lower_x = std::nextafter(static_cast<float>(lo.x), -INFINITY);
  b.lower_y = std::nextafter(static_cast<float>(lo.y), -INFINITY);
  b.lower_z = std::nextafter(static_cast<float>(lo.z), -INFINITY);
  b.upper_x = std::nextafter(static_cast<float>(hi.x), INFINITY);
  b.upper_y = std::nextafter(static_cast<float>(hi.y), INFINITY);
  b.upper_z = std::nextafter(static_cast<float>(hi.z), INFINITY);
  return b;
}

void plane_bounds(const RTCBoundsFunctionArguments* args) {
  *args->bounds_o = RTCBounds{-kPlaneExtent, -kPlaneExtent, -kPlaneExtent, 0,
                              kPlaneExtent,  kPlaneExtent,  kPlaneExtent,  0};
}

void box_bounds(const RTCBoundsFunctionArguments* args) {
  const Impl* impl = static_cast<const Impl*>(args->geometryUserPtr);
  embree_detail::take_over(impl);
  const Box& b = impl->boxes[args->primID];
  *args->bounds_o = outward(b.min, b.max);
  embree_detail::hand_over(impl);
}

void sphere_bounds(const RTCBoundsFunctionArguments* args) {
  const Impl* impl = static_cast<const Impl*>(args->geometryUserPtr);
  embree_detail::take_over(impl);
  const Sphere& s = impl->spheres[args->primID];
  const Vec3 r{s.radius, s.radius, s.radius};
  *args->bounds_o = outward(s.center - r, s.center + r);
  embree_detail::hand_over(impl);
}

// Records a user-geometry hit at double distance t when it is the nearest;
// `primitive` is what refine() finds it by.
bool report(const RTCIntersectFunctionNArguments* args, double t, unsigned primitive) {
  auto* ctx = reinterpret_cast<QueryContext*>(args->context);
  if (!(t > ctx->t_min && t < ctx->t_max)) return false;
  RTCRayN* ray = RTCRayHitN_RayN(args->rayhit, args->N);
  RTCHitN* hit = RTCRayHitN_HitN(args->rayhit, args->N);
  const float tf = static_cast<float>(t);
  if (tf > RTCRayN_tfar(ray, args->N, 0)) return false;  // a triangle nearer
  ctx->t_max = t;
  RTCRayN_tfar(ray, args->N, 0) = tf;
  RTCHitN_geomID(hit, args->N, 0) = args->geomID;
  RTCHitN_primID(hit, args->N, 0) = primitive;
  RTCHitN_instID(hit, args->N, 0, 0) = RTC_INVALID_GEOMETRY_ID;
  RTCHitN_u(hit, args->N, 0) = 0;
  RTCHitN_v(hit, args->N, 0) = 0;
  RTCHitN_Ng_x(hit, args->N, 0) = 0;
  RTCHitN_Ng_y(hit, args->N, 0) = 1;
  RTCHitN_Ng_z(hit, args->N, 0) = 0;
  return true;
}

// All planes are one primitive: infinite, they gain nothing from a BVH, and
// one callback a ray costs less than one a plane.
void plane_intersect(const RTCIntersectFunctionNArguments* args) {
  if (args->N != 1 || !args->valid[0]) return;
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  const std::vector<Plane>& planes = static_cast<const Impl*>(args->geometryUserPtr)->planes;
  for (std::size_t i = 0; i < planes.size(); ++i)
    report(args, plane_distance(planes[i], *ctx->ray), static_cast<unsigned>(i));
}

void sphere_intersect(const RTCIntersectFunctionNArguments* args) {
  if (args->N != 1 || !args->valid[0]) return;
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  const Sphere& s = static_cast<const Impl*>(args->geometryUserPtr)->spheres[args->primID];
  double t0, t1;
  if (!sphere_roots(s, *ctx->ray, t0, t1)) return;
  report(args, t0 > ctx->t_min ? t0 : t1, args->primID);  // t1: the ray starts inside
}

void box_intersect(const RTCIntersectFunctionNArguments* args) {
  if (args->N != 1 || !args->valid[0]) return;
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  const Box& b = static_cast<const Impl*>(args->geometryUserPtr)->boxes[args->primID];
  double t_near, t_far;
  int axis_near, axis_far;
  if (!box_span(b, *ctx->ray, t_near, axis_near, t_far, axis_far)) return;
  // t_far: the ray starts inside, and sees the exit face.
  const bool entry = t_near > ctx->t_min;
  if (report(args, entry ? t_near : t_far, args->primID))
    reinterpret_cast<QueryContext*>(args->context)->box_axis = entry ? axis_near : axis_far;
}

void block(const RTCOccludedFunctionNArguments* args, bool blocked) {
  if (blocked) RTCRayN_tfar(args->ray, args->N, 0) = -INFINITY;
}

// A surface at distance t blocks a shadow ray that lies between its two ends.
bool between_ends(const QueryContext* ctx, double t) { return t > ctx->t_min && t < ctx->t_max; }

void plane_occluded(const RTCOccludedFunctionNArguments* args) {
  if (args->N != 1 || !args->valid[0]) return;
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  for (const Plane& p : static_cast<const Impl*>(args->geometryUserPtr)->planes) {
    const double t = plane_distance(p, *ctx->ray);
    if (between_ends(ctx, t)) return block(args, true);
  }
}

void sphere_occluded(const RTCOccludedFunctionNArguments* args) {
  if (args->N != 1 || !args->valid[0]) return;
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  const Sphere& s = static_cast<const Impl*>(args->geometryUserPtr)->spheres[args->primID];
  double t0, t1;
  if (!sphere_roots(s, *ctx->ray, t0, t1)) return;
  block(args, between_ends(ctx, t0) || between_ends(ctx, t1));
}

void box_occluded(const RTCOccludedFunctionNArguments* args) {
  if (args->N != 1 || !args->valid[0]) return;
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  const Box& b = static_cast<const Impl*>(args->geometryUserPtr)->boxes[args->primID];
  double t_near, t_far;
  int axis_near, axis_far;
  if (!box_span(b, *ctx->ray, t_near, axis_near, t_far, axis_far)) return;
  block(args, between_ends(ctx, t_near) || between_ends(ctx, t_far));
}

RTCGeometry user_geometry(RTCDevice device, Impl* impl, std::size_t count, RTCBoundsFunction bounds,
                          RTCIntersectFunctionN intersect, RTCOccludedFunctionN occluded) {
  RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
  rtcSetGeometryUserPrimitiveCount(g, static_cast<unsigned>(count));
  rtcSetGeometryUserData(g, impl);
  rtcSetGeometryBoundsFunction(g, bounds, nullptr);
  rtcSetGeometryIntersectFunction(g, intersect);
  rtcSetGeometryOccludedFunction(g, occluded);
  return g;
}

}  // namespace

RTCGeometry plane_user_geometry(RTCDevice device, Impl* impl) {
  return user_geometry(device, impl, 1, plane_bounds, plane_intersect, plane_occluded);
}

RTCGeometry sphere_user_geometry(RTCDevice device, Impl* impl) {
  return user_geometry(device, impl, impl->spheres.size(), sphere_bounds, sphere_intersect, sphere_occluded);
}

RTCGeometry box_user_geometry(RTCDevice device, Impl* impl) {
  return user_geometry(device, impl, impl->boxes.size(), box_bounds, box_intersect, box_occluded);
}

}  // namespace embree_detail

using embree_detail::axis_normal;
using embree_detail::check_albedo;
using embree_detail::facing;
using embree_detail::QueryContext;

std::optional<Hit> Geometry::Impl::refine_user(const Ray& ray, const RTCRayHit& rh, const QueryContext& ctx) const {
  const unsigned id = rh.hit.geomID;
  // A user-geometry hit is the last one its callback reported: at ctx.t_max.
  const double t_user = ctx.t_max;
  if (id == plane_geometry) {
    const Plane& p = planes[rh.hit.primID];
    return Hit{t_user, ray.origin + ray.direction * t_user, facing(p.normal, ray.direction), p.albedo, {}, false};
  }
  if (id == sphere_geometry) {
    const Sphere& s = spheres[rh.hit.primID];
    const Vec3 point = ray.origin + ray.direction * t_user;
    return Hit{t_user, point, facing((point - s.center) * (1.0 / s.radius), ray.direction), s.albedo, {}, false};
  }
  if (id == box_geometry) {
    const Box& b = boxes[rh.hit.primID];
    return Hit{t_user, ray.origin + ray.direction * t_user,
               axis_normal(ctx.box_axis, ray.direction[ctx.box_axis]), b.albedo, {}, false};
  }
  return std::nullopt;
}

Expected<void> Geometry::add(const Plane& plane) {
  if (!is_finite(plane.point) || !is_finite(plane.normal))
    return fail("", 0, "plane: point and normal must be finite");
  if (length(plane.normal) == 0) return fail("", 0, "plane: normal has zero length");
  if (Expected<void> checked = check_albedo(plane.albedo, "plane"); !checked) return checked;
  Plane p = plane;
  p.normal = normalize(plane.normal);
  impl_->planes.push_back(p);
  impl_->committed.store(false);
  return {};
}

Expected<void> Geometry::add(const Sphere& sphere) {
  if (!is_finite(sphere.center) || !std::isfinite(sphere.radius))
    return fail("", 0, "sphere: centre and radius must be finite");
  if (!(sphere.radius > 0)) return fail("", 0, "sphere: radius must be positive");
  if (Expected<void> checked = check_albedo(sphere.albedo, "sphere"); !checked) return checked;
  impl_->spheres.push_back(sphere);
  impl_->committed.store(false);
  return {};
}

Expected<void> Geometry::add(const Box& box) {
  if (!is_finite(box.min) || !is_finite(box.max))
    return fail("", 0, "box: min and max must be finite");
  if (!(box.min.x < box.max.x && box.min.y < box.max.y && box.min.z < box.max.z))
    return fail("", 0, "box: min must be below max on every axis");
  if (Expected<void> checked = check_albedo(box.albedo, "box"); !checked) return checked;
  impl_->boxes.push_back(box);
  impl_->committed.store(false);
  return {};
}

}  // namespace renderer
