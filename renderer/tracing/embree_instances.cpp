// Meshes placed many times over: each set's meshes in an Embree scene of
// their own, built once, and one instance geometry per placement in the
// scene that holds everything. A hit inside an instance names the instance
// (instID) and the mesh within its set (geomID); embree_triangles.cpp
// refines it through the placement.

#include "renderer/tracing/embree_scene.h"

#include <cfloat>
#include <cstdint>
#include <limits>
#include <utility>

namespace renderer {

using embree_detail::check_mesh;
using embree_detail::max_abs;

// Checks everything on the local copy before impl_ is touched, so a rejected set leaves the
// geometry and its committed scene as they were.
Expected<void> Geometry::add(MeshInstances instances) {
  for (const TriangleMesh& mesh : instances.meshes)
    if (Expected<void> checked = check_mesh(mesh); !checked) return checked;
  auto& meshes = instances.meshes;
  // Dropped before the set is stored, because build_instances uses a mesh's index in this list as
  // its geometry ID and refine_mesh indexes the list with that ID.
  meshes.erase(std::remove_if(meshes.begin(), meshes.end(), [](const TriangleMesh& m) { return m.triangles.empty(); }),
               meshes.end());
  if (meshes.size() > std::numeric_limits<std::uint32_t>::max() ||
      instances.placements.size() > std::numeric_limits<std::uint32_t>::max())
    return fail("", 0, "instances: more than 2^32 meshes or placements");
  // The meshes' box in their own space: its corners bound every placed point.
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  std::size_t triangles = 0;
  for (const TriangleMesh& mesh : meshes) {
    triangles += mesh.triangles.size();
    for (const Vec3& p : mesh.positions) {
      lo = lower(lo, p);
      hi = upper(hi, p);
    }
  }
  for (std::size_t k = 0; k < instances.placements.size(); ++k) {
    const Affine& p = instances.placements[k];
    if (!is_finite(p.x) || !is_finite(p.y) || !is_finite(p.z) || !is_finite(p.offset))
      return fail("", 0, "instances: placement {} is not finite", k);
    if (p.singular()) return fail("", 0, "instances: placement {} is singular", k);
    // Without meshes lo and hi are still infinite and no corner would pass; the placement itself
    // has been checked all the same.
    if (meshes.empty()) continue;
    for (int corner = 0; corner < 8; ++corner) {
      // Each bit of corner picks hi or lo on one axis: 5 is binary 101 and gives hi.x, lo.y, hi.z.
      const Vec3 c{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
      const Vec3 placed = p.apply(c);
      if (!is_finite(placed) || max_abs(placed) > FLT_MAX / 2)
        return fail("", 0, "instances: placement {} puts the meshes beyond the range of positions", k);
    }
  }
  // An empty set is accepted but not stored, which keeps every stored set non-empty and spares a
  // rebuild.
  if (meshes.empty() || instances.placements.empty()) return {};
  // 1000 triangles placed 50 times add 50000 here, though Embree's buffers hold them once.
  impl_->triangles += triangles * instances.placements.size();
  impl_->instances += instances.placements.size();
  impl_->instance_sets.push_back(std::move(instances));
  impl_->committed.store(false);
  return {};
}

std::size_t Geometry::instance_count() const { return impl_->instances; }

// Runs inside build(), once the main scene exists for attach() to fill. On failure it returns at
// once and leaves the cleanup to build(), whose release() frees the scenes gathered so far.
Expected<void> Geometry::Impl::build_instances(RTCDevice device) {
  for (std::size_t s = 0; s < instance_sets.size(); ++s) {
    const MeshInstances& set = instance_sets[s];
    RTCScene own = rtcNewScene(device);
    if (!own) return fail("", 0, "Embree: cannot create a scene");
    instanced_scenes.push_back(own);  // released with the scene
    rtcSetSceneFlags(own, RTC_SCENE_FLAG_ROBUST);
    for (std::size_t m = 0; m < set.meshes.size(); ++m) {
      const Expected<RTCGeometry> mesh = embree_detail::triangle_geometry(device, set.meshes[m]);
      if (!mesh) return tl::unexpected(mesh.error());
      rtcCommitGeometry(*mesh);
      // The ID is set to the index, so a hit's geomID leads straight back to set.meshes.
      rtcAttachGeometryByID(own, *mesh, static_cast<unsigned>(m));
      rtcReleaseGeometry(*mesh);
    }
    // The set's scene has to be committed before build() commits the main scene that refers to it.
    rtcCommitScene(own);
    for (std::size_t k = 0; k < set.placements.size(); ++k) {
      const Affine& p = set.placements[k];
      RTCGeometry instance = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
      if (!instance) return fail("", 0, "Embree: cannot create an instance");
      rtcSetGeometryInstancedScene(instance, own);
      // Column by column, the offset last. The rounding to float affects only Embree's traversal:
      // refine_triangle places the vertices again with the double placement.
      const float columns[12] = {static_cast<float>(p.x.x),      static_cast<float>(p.x.y),
                                 static_cast<float>(p.x.z),      static_cast<float>(p.y.x),
                                 static_cast<float>(p.y.y),      static_cast<float>(p.y.z),
                                 static_cast<float>(p.z.x),      static_cast<float>(p.z.y),
                                 static_cast<float>(p.z.z),      static_cast<float>(p.offset.x),
                                 static_cast<float>(p.offset.y), static_cast<float>(p.offset.z)};
      rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, columns);
      const unsigned id = attach(instance);
      // Instances share the main scene's IDs with the user geometries and single meshes attached
      // earlier: after one plane and one mesh (0 and 1) the first instance gets 2. The entries
      // below it are fillers that no instID refers to.
      if (instance_of_geometry.size() <= id) instance_of_geometry.resize(id + 1);
      instance_of_geometry[id] = {static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(k)};
    }
  }
  return {};
}

}  // namespace renderer
