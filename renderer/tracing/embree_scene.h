#pragma once

// Private to the Embree geometry's files (embree_*.cpp): the query context
// the callbacks see, the shared device, Geometry's state, and the Embree
// geometries that its parts make.

#include "renderer/tracing/geometry.h"

#if defined(__SANITIZE_THREAD__)
#define JUPO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define JUPO_TSAN 1
#endif
#endif
#if defined(JUPO_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace renderer {
namespace embree_detail {

inline Expected<void> check_albedo(const Vec3& albedo, const char* what) {
  if (!is_finite(albedo) || albedo.x < 0 || albedo.y < 0 || albedo.z < 0)
    return fail("", 0, "{}: albedo must be finite and not negative", what);
  return {};
}

inline double max_abs(const Vec3& v) { return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}); }

inline Vec3 facing(const Vec3& normal, const Vec3& direction) {
  return dot(normal, direction) > 0 ? -normal : normal;
}

// The query as the callbacks see it: Embree hands our context back to them.
struct QueryContext {
  RTCIntersectContext base;  // first, so the callbacks can cast back
  const Ray* ray;
  double t_min, t_max;  // double bounds; nearest double distance so far in t_max
  int box_axis = 0;     // the face of the nearest box hit so far
  int housing = -1;     // >= 0: meshes that are this housing are not met (see mesh_filter)
};

// One device for the process (embree_geometry.cpp).
Expected<RTCDevice> device();

}  // namespace embree_detail

struct Geometry::Impl {
  std::vector<Plane> planes;
  std::vector<Sphere> spheres;
  std::vector<Box> boxes;
  std::vector<TriangleMesh> meshes;
  std::vector<MeshInstances> instance_sets;  // each with meshes and placements; none empty
  std::size_t triangles = 0;                 // instanced ones counted once per placement
  std::size_t instances = 0;

  RTCScene scene = nullptr;
  unsigned plane_geometry = RTC_INVALID_GEOMETRY_ID, sphere_geometry = RTC_INVALID_GEOMETRY_ID,
           box_geometry = RTC_INVALID_GEOMETRY_ID;
  std::vector<std::size_t> mesh_of_geometry;  // geometry ID -> index into meshes (or npos)
  // An instance's geometry ID -> its set and placement. A set's meshes form a
  // scene of their own, their geometry IDs their indices in the set.
  struct InstanceOf {
    std::uint32_t set = 0, placement = 0;
  };
  std::vector<InstanceOf> instance_of_geometry;
  std::vector<RTCScene> instanced_scenes;  // one per set
  std::atomic<bool> committed{false};
  std::mutex commit_mutex;
  std::optional<Error> failure;  // of the last build; the scene is then null

  ~Impl() { release(); }

  void release() {
    if (scene) rtcReleaseScene(scene);
    scene = nullptr;
    for (RTCScene s : instanced_scenes) rtcReleaseScene(s);
    instanced_scenes.clear();
  }

  Expected<void> build();
  // Builds once after a change; false when that build failed.
  bool ensure_committed() {
    if (!committed.load(std::memory_order_acquire)) build_once();
    return scene != nullptr;
  }
  void build_once();  // under the lock, unless another thread has built meanwhile
  Expected<void> outcome() const {
    if (failure) return tl::unexpected(*failure);
    return {};
  }

  unsigned attach(RTCGeometry g) {
    rtcCommitGeometry(g);
    const unsigned id = rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    if (mesh_of_geometry.size() <= id) mesh_of_geometry.resize(id + 1, static_cast<std::size_t>(-1));
    return id;
  }

  std::optional<Hit> refine(const Ray& ray, const RTCRayHit& rh, const embree_detail::QueryContext& ctx) const;

  // The hit of a user geometry (embree_user_geometry.cpp) and of a mesh
  // (embree_triangles.cpp), in double.
  std::optional<Hit> refine_user(const Ray& ray, const RTCRayHit& rh, const embree_detail::QueryContext& ctx) const;
  std::optional<Hit> refine_mesh(const Ray& ray, const RTCRayHit& rh) const;
  // A triangle's hit, the mesh placed by `placement` when it is an instance's.
  std::optional<Hit> refine_triangle(const Ray& ray, const RTCRayHit& rh, const TriangleMesh& mesh,
                                     const Affine* placement) const;
  // The instance sets' scenes and their instances in `scene` (embree_instances.cpp).
  Expected<void> build_instances(RTCDevice device);
};

namespace embree_detail {

// ThreadSanitizer cannot see how Embree hands a build to TBB's worker threads and waits for
// them (neither library is instrumented), so the bounds callbacks' reads of the primitives
// would look unordered with the writes before the build and the frees after it. The hand-over
// is stated to it: the builder before the build and each callback when done, on `at`.
#if defined(JUPO_TSAN)
inline void hand_over(const void* at) { __tsan_release(const_cast<void*>(at)); }
inline void take_over(const void* at) { __tsan_acquire(const_cast<void*>(at)); }
#else
inline void hand_over(const void*) {}
inline void take_over(const void*) {}
#endif

// Planes (all as one primitive), spheres and boxes as user geometry whose
// callbacks read them from `impl` (embree_user_geometry.cpp).
RTCGeometry plane_user_geometry(RTCDevice device, Geometry::Impl* impl);
RTCGeometry sphere_user_geometry(RTCDevice device, Geometry::Impl* impl);
RTCGeometry box_user_geometry(RTCDevice device, Geometry::Impl* impl);

// What Geometry::add checks of a mesh (embree_triangles.cpp).
Expected<void> check_mesh(const TriangleMesh& mesh);

// A mesh's vertices and triangles in Embree's buffers (embree_triangles.cpp). A housing
// (mesh.housing >= 0) or a mesh with cut-outs gets filter callbacks that read `mesh`, which
// must stay where it is while the geometry is in use.
Expected<RTCGeometry> triangle_geometry(RTCDevice device, const TriangleMesh& mesh);

}  // namespace embree_detail
}  // namespace renderer
