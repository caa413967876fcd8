// Geometry traced by Embree. The objects live here in double precision;
// commit() hands them to one Embree scene: planes, spheres and boxes as
// user geometry whose callbacks compute in double from the caller's ray,
// meshes as triangles whose hits are refined in double afterwards, so
// distances and points are as exact as the hand-made tests expect.
#include "renderer/tracing/geometry.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

namespace renderer {
namespace {

void check_albedo(const Vec3& albedo, const char* what) {
  if (!is_finite(albedo) || albedo.x < 0 || albedo.y < 0 || albedo.z < 0)
    throw std::invalid_argument(std::string(what) + ": albedo must be finite and not negative");
}

double max_abs(const Vec3& v) { return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}); }

Vec3 facing(const Vec3& normal, const Vec3& direction) {
  return dot(normal, direction) > 0 ? -normal : normal;
}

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

// The query as the callbacks see it: Embree hands our context back to them.
struct QueryContext {
  RTCIntersectContext base;  // first, so the callbacks can cast back
  const Ray* ray;
  double t_min, t_max;  // double bounds; nearest double distance so far in t_max
  int box_axis = 0;     // the face of the nearest box hit so far
};

// One device for the process: creating one starts threads and costs
// milliseconds, and every Geometry may share it.
struct Device {
  RTCDevice handle = nullptr;
  Device() {
    handle = rtcNewDevice(nullptr);
    if (!handle) throw std::runtime_error("Embree: cannot create a device");
  }
  ~Device() { rtcReleaseDevice(handle); }
};

RTCDevice device() {
  static Device shared;
  return shared.handle;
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

}  // namespace

struct Geometry::Impl {
  std::vector<Plane> planes;
  std::vector<Sphere> spheres;
  std::vector<Box> boxes;
  std::vector<TriangleMesh> meshes;
  std::size_t triangles = 0;

  RTCScene scene = nullptr;
  unsigned plane_geometry = RTC_INVALID_GEOMETRY_ID, sphere_geometry = RTC_INVALID_GEOMETRY_ID,
           box_geometry = RTC_INVALID_GEOMETRY_ID;
  std::vector<std::size_t> mesh_of_geometry;  // geometry ID -> index into meshes (or npos)
  std::atomic<bool> committed{false};
  std::mutex commit_mutex;

  ~Impl() { release(); }

  void release() {
    if (scene) rtcReleaseScene(scene);
    scene = nullptr;
  }

  void build();
  void ensure_committed() {
    if (committed.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(commit_mutex);
    if (committed.load(std::memory_order_relaxed)) return;
    build();
    committed.store(true, std::memory_order_release);
  }

  unsigned attach(RTCGeometry g) {
    rtcCommitGeometry(g);
    const unsigned id = rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    if (mesh_of_geometry.size() <= id) mesh_of_geometry.resize(id + 1, static_cast<std::size_t>(-1));
    return id;
  }

  std::optional<Hit> refine(const Ray& ray, const RTCRayHit& rh, const QueryContext& ctx) const;
};

namespace {

using Impl = Geometry::Impl;

void plane_bounds(const RTCBoundsFunctionArguments* args) {
  *args->bounds_o = RTCBounds{-kPlaneExtent, -kPlaneExtent, -kPlaneExtent, 0,
                              kPlaneExtent,  kPlaneExtent,  kPlaneExtent,  0};
}

void box_bounds(const RTCBoundsFunctionArguments* args) {
  const Box& b = static_cast<const Impl*>(args->geometryUserPtr)->boxes[args->primID];
  *args->bounds_o = outward(b.min, b.max);
}

void sphere_bounds(const RTCBoundsFunctionArguments* args) {
  const Sphere& s = static_cast<const Impl*>(args->geometryUserPtr)->spheres[args->primID];
  const Vec3 r{s.radius, s.radius, s.radius};
  *args->bounds_o = outward(s.center - r, s.center + r);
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

void plane_occluded(const RTCOccludedFunctionNArguments* args) {
  if (args->N != 1 || !args->valid[0]) return;
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  for (const Plane& p : static_cast<const Impl*>(args->geometryUserPtr)->planes) {
    const double t = plane_distance(p, *ctx->ray);
    if (t > ctx->t_min && t < ctx->t_max) return block(args, true);
  }
}

void sphere_occluded(const RTCOccludedFunctionNArguments* args) {
  if (args->N != 1 || !args->valid[0]) return;
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  const Sphere& s = static_cast<const Impl*>(args->geometryUserPtr)->spheres[args->primID];
  double t0, t1;
  if (!sphere_roots(s, *ctx->ray, t0, t1)) return;
  block(args, (t0 > ctx->t_min && t0 < ctx->t_max) || (t1 > ctx->t_min && t1 < ctx->t_max));
}

void box_occluded(const RTCOccludedFunctionNArguments* args) {
  if (args->N != 1 || !args->valid[0]) return;
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  const Box& b = static_cast<const Impl*>(args->geometryUserPtr)->boxes[args->primID];
  double t_near, t_far;
  int axis_near, axis_far;
  if (!box_span(b, *ctx->ray, t_near, axis_near, t_far, axis_far)) return;
  block(args, (t_near > ctx->t_min && t_near < ctx->t_max) || (t_far > ctx->t_min && t_far < ctx->t_max));
}

RTCGeometry user_geometry(Impl* impl, std::size_t count, RTCBoundsFunction bounds,
                          RTCIntersectFunctionN intersect, RTCOccludedFunctionN occluded) {
  RTCGeometry g = rtcNewGeometry(device(), RTC_GEOMETRY_TYPE_USER);
  rtcSetGeometryUserPrimitiveCount(g, static_cast<unsigned>(count));
  rtcSetGeometryUserData(g, impl);
  rtcSetGeometryBoundsFunction(g, bounds, nullptr);
  rtcSetGeometryIntersectFunction(g, intersect);
  rtcSetGeometryOccludedFunction(g, occluded);
  return g;
}

RTCGeometry triangle_geometry(const TriangleMesh& mesh) {
  RTCGeometry g = rtcNewGeometry(device(), RTC_GEOMETRY_TYPE_TRIANGLE);
  // Embree pads new buffers so its vector loads may read past the end.
  auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                        3 * sizeof(float), mesh.positions.size()));
  auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                           3 * sizeof(unsigned), mesh.triangles.size()));
  if (!v || !t) {
    rtcReleaseGeometry(g);
    throw std::runtime_error("Embree: cannot allocate a triangle buffer");
  }
  for (const Vec3& p : mesh.positions) {
    *v++ = static_cast<float>(p.x);
    *v++ = static_cast<float>(p.y);
    *v++ = static_cast<float>(p.z);
  }
  for (const auto& tri : mesh.triangles) {
    *t++ = tri[0];
    *t++ = tri[1];
    *t++ = tri[2];
  }
  return g;
}

}  // namespace

void Geometry::Impl::build() {
  release();
  mesh_of_geometry.clear();
  plane_geometry = sphere_geometry = box_geometry = RTC_INVALID_GEOMETRY_ID;
  scene = rtcNewScene(device());
  if (!scene) throw std::runtime_error("Embree: cannot create a scene");
  // Robust: a ray through the edge two triangles share hits one of them,
  // so meshes have no cracks for light to leak through. It costs time on
  // every ray, so only scenes with meshes pay it.
  if (!meshes.empty()) rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
  if (!planes.empty())
    plane_geometry = attach(user_geometry(this, 1, plane_bounds, plane_intersect, plane_occluded));
  if (!spheres.empty())
    sphere_geometry = attach(user_geometry(this, spheres.size(), sphere_bounds, sphere_intersect, sphere_occluded));
  if (!boxes.empty())
    box_geometry = attach(user_geometry(this, boxes.size(), box_bounds, box_intersect, box_occluded));
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    const unsigned id = attach(triangle_geometry(meshes[m]));
    mesh_of_geometry[id] = m;
  }
  rtcCommitScene(scene);
  const RTCError error = rtcGetDeviceError(device());
  if (error != RTC_ERROR_NONE) {
    release();
    throw std::runtime_error("Embree: cannot build the scene (error " + std::to_string(error) + ")");
  }
}

std::optional<Hit> Geometry::Impl::refine(const Ray& ray, const RTCRayHit& rh, const QueryContext& ctx) const {
  const unsigned id = rh.hit.geomID;
  // A user-geometry hit is the last one its callback reported: at ctx.t_max.
  const double t_user = ctx.t_max;
  if (id == plane_geometry) {
    const Plane& p = planes[rh.hit.primID];
    return Hit{t_user, ray.origin + ray.direction * t_user, facing(p.normal, ray.direction), p.albedo};
  }
  if (id == sphere_geometry) {
    const Sphere& s = spheres[rh.hit.primID];
    const Vec3 point = ray.origin + ray.direction * t_user;
    return Hit{t_user, point, facing((point - s.center) * (1.0 / s.radius), ray.direction), s.albedo};
  }
  if (id == box_geometry) {
    const Box& b = boxes[rh.hit.primID];
    return Hit{t_user, ray.origin + ray.direction * t_user,
               axis_normal(ctx.box_axis, ray.direction[ctx.box_axis]), b.albedo};
  }
  if (id >= mesh_of_geometry.size() || mesh_of_geometry[id] >= meshes.size()) return std::nullopt;
  const TriangleMesh& mesh = meshes[mesh_of_geometry[id]];
  const auto& tri = mesh.triangles[rh.hit.primID];
  const Vec3 &a = mesh.positions[tri[0]], &b = mesh.positions[tri[1]], &c = mesh.positions[tri[2]];
  // The distance to the triangle's plane in double, so the point lies on
  // the surface as closely as the scene's coordinates allow.
  const Vec3 n = cross(b - a, c - a);
  const double denom = dot(ray.direction, n);
  double t = dot(a - ray.origin, n) / denom;
  if (!std::isfinite(t) || length(n) == 0) t = rh.ray.tfar;
  const Vec3 geometric = facing(length(n) > 0 ? normalize(n) : -ray.direction, ray.direction);
  const double u = rh.hit.u, v = rh.hit.v, w = 1 - u - v;
  Vec3 normal = geometric;
  if (!mesh.normals.empty()) {
    const Vec3 interpolated =
        mesh.normals[tri[0]] * w + mesh.normals[tri[1]] * u + mesh.normals[tri[2]] * v;
    if (length(interpolated) > 0) normal = normalize(dot(interpolated, geometric) < 0 ? -interpolated : interpolated);
  }
  Vec3 albedo = mesh.triangle_albedos.empty() ? mesh.albedo : mesh.triangle_albedos[rh.hit.primID];
  if (mesh.texture) {
    const auto &ta = mesh.uvs[tri[0]], &tb = mesh.uvs[tri[1]], &tc = mesh.uvs[tri[2]];
    albedo = hadamard(albedo, mesh.texture->sample(ta[0] * w + tb[0] * u + tc[0] * v,
                                                   ta[1] * w + tb[1] * u + tc[1] * v));
  }
  return Hit{t, ray.origin + ray.direction * t, normal, albedo};
}

Geometry::Geometry() : impl_(std::make_unique<Impl>()) {}
Geometry::~Geometry() = default;
Geometry::Geometry(Geometry&&) noexcept = default;
Geometry& Geometry::operator=(Geometry&&) noexcept = default;

void Geometry::add(const Plane& plane) {
  if (!is_finite(plane.point) || !is_finite(plane.normal))
    throw std::invalid_argument("plane: point and normal must be finite");
  if (length(plane.normal) == 0) throw std::invalid_argument("plane: normal has zero length");
  check_albedo(plane.albedo, "plane");
  Plane p = plane;
  p.normal = normalize(plane.normal);
  impl_->planes.push_back(p);
  impl_->committed.store(false);
}

void Geometry::add(const Sphere& sphere) {
  if (!is_finite(sphere.center) || !std::isfinite(sphere.radius))
    throw std::invalid_argument("sphere: centre and radius must be finite");
  if (!(sphere.radius > 0)) throw std::invalid_argument("sphere: radius must be positive");
  check_albedo(sphere.albedo, "sphere");
  impl_->spheres.push_back(sphere);
  impl_->committed.store(false);
}

void Geometry::add(const Box& box) {
  if (!is_finite(box.min) || !is_finite(box.max))
    throw std::invalid_argument("box: min and max must be finite");
  if (!(box.min.x < box.max.x && box.min.y < box.max.y && box.min.z < box.max.z))
    throw std::invalid_argument("box: min must be below max on every axis");
  check_albedo(box.albedo, "box");
  impl_->boxes.push_back(box);
  impl_->committed.store(false);
}

void Geometry::add(TriangleMesh mesh) {
  const std::size_t n = mesh.positions.size();
  // Embree indexes with 32 bits.
  if (n > std::numeric_limits<std::uint32_t>::max() || mesh.triangles.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::invalid_argument("mesh: more than 2^32 vertices or triangles");
  for (const Vec3& p : mesh.positions)
    if (!is_finite(p) || max_abs(p) > FLT_MAX / 2) throw std::invalid_argument("mesh: positions must be finite");
  for (const auto& t : mesh.triangles)
    if (t[0] >= n || t[1] >= n || t[2] >= n) throw std::invalid_argument("mesh: index out of range");
  if (!mesh.normals.empty() && mesh.normals.size() != n)
    throw std::invalid_argument("mesh: normals must be one per position");
  for (const Vec3& v : mesh.normals)
    if (!is_finite(v)) throw std::invalid_argument("mesh: normals must be finite");
  if (!mesh.uvs.empty() && mesh.uvs.size() != n) throw std::invalid_argument("mesh: uvs must be one per position");
  for (const auto& uv : mesh.uvs)
    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) throw std::invalid_argument("mesh: uvs must be finite");
  check_albedo(mesh.albedo, "mesh");
  if (!mesh.triangle_albedos.empty() && mesh.triangle_albedos.size() != mesh.triangles.size())
    throw std::invalid_argument("mesh: triangle albedos must be one per triangle");
  for (const Vec3& a : mesh.triangle_albedos) check_albedo(a, "mesh");
  if (mesh.texture) {
    const Texture& tex = *mesh.texture;
    if (mesh.uvs.empty()) throw std::invalid_argument("mesh: a texture needs uvs");
    if (tex.width <= 0 || tex.height <= 0 ||
        tex.rgb.size() != static_cast<std::size_t>(tex.width) * static_cast<std::size_t>(tex.height) * 3)
      throw std::invalid_argument("mesh: texture size does not match its texels");
  }
  if (mesh.triangles.empty()) return;
  impl_->triangles += mesh.triangles.size();
  impl_->meshes.push_back(std::move(mesh));
  impl_->committed.store(false);
}

void Geometry::commit() {
  impl_->committed.store(false);
  impl_->ensure_committed();
}

bool Geometry::empty() const {
  return impl_->planes.empty() && impl_->spheres.empty() && impl_->boxes.empty() && impl_->meshes.empty();
}

std::size_t Geometry::triangle_count() const { return impl_->triangles; }

double Geometry::tolerance(const Vec3& a, const Vec3& b) {
  const double magnitude = std::max(max_abs(a), max_abs(b));
  return std::max(kEpsilon * std::max(1.0, magnitude), kFloatTolerance * magnitude);
}

std::optional<Hit> Geometry::intersect(const Ray& ray, double t_min, double t_max) const {
  if (!is_finite(ray.origin) || !is_finite(ray.direction) || std::isnan(t_min) || std::isnan(t_max))
    return std::nullopt;
  impl_->ensure_committed();
  t_min = std::max(t_min, tolerance(ray.origin, ray.origin));
  if (!(t_min < t_max)) return std::nullopt;

  QueryContext ctx;
  rtcInitIntersectContext(&ctx.base);
  ctx.ray = &ray;
  ctx.t_min = t_min;
  ctx.t_max = t_max;
  RTCRayHit rh{};
  rh.ray.org_x = static_cast<float>(ray.origin.x);
  rh.ray.org_y = static_cast<float>(ray.origin.y);
  rh.ray.org_z = static_cast<float>(ray.origin.z);
  rh.ray.dir_x = static_cast<float>(ray.direction.x);
  rh.ray.dir_y = static_cast<float>(ray.direction.y);
  rh.ray.dir_z = static_cast<float>(ray.direction.z);
  rh.ray.tnear = static_cast<float>(std::min(t_min, static_cast<double>(FLT_MAX)));
  rh.ray.tfar = t_max >= FLT_MAX ? INFINITY : static_cast<float>(t_max);
  rh.ray.mask = ~0u;
  rh.ray.flags = 0;
  rh.ray.time = 0;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(impl_->scene, &ctx.base, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return std::nullopt;
  return impl_->refine(ray, rh, ctx);
}

bool Geometry::occluded(const Vec3& from, const Vec3& to) const {
  if (!is_finite(from) || !is_finite(to)) return false;
  const Vec3 d = to - from;
  const double distance = length(d);
  // Rounding of a hit point grows with the size of its coordinates.
  const double eps = tolerance(from, to);
  if (!(distance > 2 * eps)) return false;
  impl_->ensure_committed();
  const Ray ray{from, d * (1.0 / distance)};

  QueryContext ctx;
  rtcInitIntersectContext(&ctx.base);
  ctx.ray = &ray;
  ctx.t_min = eps;
  ctx.t_max = distance - eps;
  RTCRay r{};
  r.org_x = static_cast<float>(from.x);
  r.org_y = static_cast<float>(from.y);
  r.org_z = static_cast<float>(from.z);
  r.dir_x = static_cast<float>(ray.direction.x);
  r.dir_y = static_cast<float>(ray.direction.y);
  r.dir_z = static_cast<float>(ray.direction.z);
  r.tnear = static_cast<float>(eps);
  r.tfar = static_cast<float>(distance - eps);
  r.mask = ~0u;
  rtcOccluded1(impl_->scene, &ctx.base, &r);
  return r.tfar == -INFINITY;
}

}  // namespace renderer
