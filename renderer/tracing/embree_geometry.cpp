// Geometry traced by Embree. The objects live here in double precision;
// commit() hands them to one Embree scene: planes, spheres and boxes as
// user geometry whose callbacks compute in double from the caller's ray,
// meshes as triangles whose hits are refined in double afterwards, so
// distances and points are as exact as the hand-made tests expect; meshes
// placed many times over as instances of a scene of their own.

#include "renderer/tracing/embree_scene.h"

#include <cfloat>
#include <memory>
#include <string>

namespace renderer {
namespace embree_detail {

// One device for the process: creating one starts threads and costs
// milliseconds, and every Geometry may share it.
struct Device {
  RTCDevice handle = rtcNewDevice(nullptr);
  ~Device() {
    if (handle) rtcReleaseDevice(handle);
  }
};

Expected<RTCDevice> device() {
  static Device shared;
  if (!shared.handle) return fail("", 0, "Embree: cannot create a device");
  return shared.handle;
}

}  // namespace embree_detail

using namespace embree_detail;

Expected<void> Geometry::Impl::build() {
  release();
  mesh_of_geometry.clear();
  instance_of_geometry.clear();
  plane_geometry = sphere_geometry = box_geometry = RTC_INVALID_GEOMETRY_ID;
  const Expected<RTCDevice> shared = device();
  if (!shared) return tl::unexpected(shared.error());
  scene = rtcNewScene(*shared);
  if (!scene) return fail("", 0, "Embree: cannot create a scene");
  // Robust: a ray through the edge two triangles share hits one of them,
  // so meshes have no cracks for light to leak through. It costs time on
  // every ray, so only scenes with meshes pay it.
  if (!meshes.empty() || !instance_sets.empty()) rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
  if (!planes.empty())
    plane_geometry = attach(plane_user_geometry(*shared, this));
  if (!spheres.empty())
    sphere_geometry = attach(sphere_user_geometry(*shared, this));
  if (!boxes.empty())
    box_geometry = attach(box_user_geometry(*shared, this));
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    const Expected<RTCGeometry> mesh = triangle_geometry(*shared, meshes[m]);
    if (!mesh) {
      release();
      return tl::unexpected(mesh.error());
    }
    const unsigned id = attach(*mesh);
    mesh_of_geometry[id] = m;
  }
  if (Expected<void> built = build_instances(*shared); !built) {
    release();
    return built;
  }
  embree_detail::hand_over(this);
  rtcCommitScene(scene);
  embree_detail::take_over(this);
  const RTCError error = rtcGetDeviceError(*shared);
  if (error != RTC_ERROR_NONE) {
    release();
    return fail("", 0, "Embree: cannot build the scene (error {})", static_cast<int>(error));
  }
  return {};
}

void Geometry::Impl::build_once() {
  std::lock_guard<std::mutex> lock(commit_mutex);
  if (committed.load(std::memory_order_relaxed)) return;
  Expected<void> built = build();
  failure = built ? std::nullopt : std::optional<Error>(built.error());
  committed.store(true, std::memory_order_release);
}

std::optional<Hit> Geometry::Impl::refine(const Ray& ray, const RTCRayHit& rh, const QueryContext& ctx) const {
  // An instance's geometry IDs are its own scene's: they may equal the user geometries'.
  const unsigned id = rh.hit.geomID;
  const bool instanced = rh.hit.instID[0] != RTC_INVALID_GEOMETRY_ID;
  if (!instanced && (id == plane_geometry || id == sphere_geometry || id == box_geometry))
    return refine_user(ray, rh, ctx);
  return refine_mesh(ray, rh);
}

Geometry::Geometry() : impl_(std::make_unique<Impl>()) {}
Geometry::~Geometry() = default;
Geometry::Geometry(Geometry&&) noexcept = default;
Geometry& Geometry::operator=(Geometry&&) noexcept = default;

Expected<void> Geometry::commit() {
  impl_->committed.store(false);
  impl_->ensure_committed();
  return impl_->outcome();
}

Expected<void> Geometry::ready() const {
  impl_->ensure_committed();
  return impl_->outcome();
}

bool Geometry::empty() const {
  return impl_->planes.empty() && impl_->spheres.empty() && impl_->boxes.empty() && impl_->meshes.empty() &&
         impl_->instance_sets.empty();
}

std::size_t Geometry::triangle_count() const { return impl_->triangles; }

bool Geometry::emits() const {
  auto glows = [](const TriangleMesh& mesh) { return mesh.emission.x > 0 || mesh.emission.y > 0 || mesh.emission.z > 0; };
  for (const TriangleMesh& mesh : impl_->meshes)
    if (glows(mesh)) return true;
  for (const MeshInstances& set : impl_->instance_sets)
    for (const TriangleMesh& mesh : set.meshes)
      if (glows(mesh)) return true;
  return false;
}

double Geometry::tolerance(const Vec3& a, const Vec3& b) {
  const double magnitude = std::max(max_abs(a), max_abs(b));
  return std::max(kEpsilon * std::max(1.0, magnitude), kFloatTolerance * magnitude);
}

std::optional<Hit> Geometry::intersect(const Ray& ray, double t_min, double t_max) const {
  if (!is_finite(ray.origin) || !is_finite(ray.direction) || std::isnan(t_min) || std::isnan(t_max))
    return std::nullopt;
  if (!impl_->ensure_committed()) return std::nullopt;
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

namespace {

// Whether anything lies on `ray` (unit direction) between t_min and t_max; the meshes that are
// `housing` (when >= 0) let it through.
bool occluded_between(RTCScene scene, const Ray& ray, double t_min, double t_max, int housing) {
  QueryContext ctx;
  rtcInitIntersectContext(&ctx.base);
  ctx.ray = &ray;
  ctx.t_min = t_min;
  ctx.t_max = t_max;
  ctx.housing = housing;
  RTCRay r{};
  r.org_x = static_cast<float>(ray.origin.x);
  r.org_y = static_cast<float>(ray.origin.y);
  r.org_z = static_cast<float>(ray.origin.z);
  r.dir_x = static_cast<float>(ray.direction.x);
  r.dir_y = static_cast<float>(ray.direction.y);
  r.dir_z = static_cast<float>(ray.direction.z);
  r.tnear = static_cast<float>(t_min);
  r.tfar = static_cast<float>(t_max);
  r.mask = ~0u;
  rtcOccluded1(scene, &ctx.base, &r);
  return r.tfar == -INFINITY;
}

}  // namespace

bool Geometry::occluded(const Vec3& from, const Vec3& to, int housing) const {
  if (!is_finite(from) || !is_finite(to)) return false;
  const Vec3 d = to - from;
  const double distance = length(d);
  // Rounding of a hit point grows with the size of its coordinates.
  const double eps = tolerance(from, to);
  if (!(distance > 2 * eps)) return false;
  if (!impl_->ensure_committed()) return false;
  return occluded_between(impl_->scene, Ray{from, d * (1.0 / distance)}, eps, distance - eps, housing);
}

bool Geometry::occluded_along(const Vec3& from, const Vec3& direction) const {
  if (!is_finite(from) || !is_finite(direction)) return false;
  if (!impl_->ensure_committed()) return false;
  return occluded_between(impl_->scene, Ray{from, direction}, tolerance(from, from), INFINITY, -1);
}

}  // namespace renderer
