// Scene geometry traced by Embree: the primitives of a scene (base/primitives.h) in one
// acceleration structure, nearest-hit and shadow-ray queries.
//
// Units are whatever the scene uses (metres in the bundled scenes). Every
// object here is valid once added: the additions check their input and
// return an Error, so the queries have no error branches.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>

#include "renderer/base/primitives.h"
#include "renderer/base/ray.h"
#include "renderer/base/vec3.h"
#include "renderer/error.h"

namespace renderer {

struct Hit {
  double distance = 0;  // along the ray, in scene units
  Vec3 point;           // on the surface (not offset)
  Vec3 normal;          // unit length, facing the ray's origin (flipped inside a sphere or box)
  Vec3 albedo;
  Vec3 emission;        // the surface's own luminance towards the ray's origin, cd/m² per channel
  // The back of a single-sided surface: it takes no light, and albedo and emission are 0.
  bool back = false;
};

// Scene objects, traced by Embree: one Embree scene holds everything.
// Planes, spheres and boxes are exact (user geometry computed in double
// precision), meshes are triangles (single precision in Embree, hits
// refined in double). Meshes placed many times over are held once and
// traced as Embree instances. A mesh's cut-outs (TriangleMesh::alpha_cutoff)
// let every ray through: nearest hits and shadow rays alike.
//
// Thread safety: the queries are const and may run on any number of
// threads at once; adding objects and commit() are not thread-safe. The
// first query after an add commits by itself (under a lock), but a
// renderer calls commit() or ready() before it starts its threads: a build
// that fails in a query leaves the queries seeing no object.
class Geometry {
 public:
  Geometry();
  ~Geometry();
  Geometry(Geometry&&) noexcept;
  Geometry& operator=(Geometry&&) noexcept;

  // Fail, adding nothing, on a non-finite value, a zero-length normal, a
  // radius <= 0, an empty box or a negative albedo component; for a mesh
  // also on an index out of range, per-vertex or per-triangle arrays of
  // the wrong size, a texture without uvs or a negative emission.
  Expected<void> add(const Plane& plane);
  Expected<void> add(const Sphere& sphere);
  Expected<void> add(const Box& box);
  Expected<void> add(TriangleMesh mesh);
  // Fails as a mesh would, or on a placement that is not finite, is
  // singular or puts a mesh's corner beyond the range of positions.
  Expected<void> add(MeshInstances instances);

  // Builds the acceleration structure. Fails when Embree cannot (out of
  // memory).
  Expected<void> commit();
  // [any thread] Builds it when an object was added since, as the first
  // query would, and says whether the last build succeeded.
  Expected<void> ready() const;

  // Nearest hit with distance in (t_min, t_max); nothing when the ray
  // misses. Hits closer than t_min, or than the offset a hit point at the
  // ray's origin needs (see occluded), are skipped, so a ray that starts
  // on a surface does not hit that surface again. Housings are met as
  // every other mesh.
  std::optional<Hit> intersect(const Ray& ray, double t_min = kEpsilon,
                               double t_max = INFINITY) const;

  // Whether anything lies on the segment between the two points. Hits
  // within a tolerance of either end are ignored, so `from` may be a hit
  // point as returned by intersect (no offset along the normal needed)
  // and `to` a light on a surface. The tolerance grows with the size of
  // the coordinates, as their rounding does. A housing >= 0: the meshes
  // that are that housing do not block (the shadow ray of a light inside
  // its own luminaire's body).
  bool occluded(const Vec3& from, const Vec3& to, int housing = -1) const;
  // Whether anything lies on the ray from `from` along the unit `direction`, out to infinity:
  // the shadow ray of a light at infinity. Hits within the tolerance of `from` are ignored, as
  // occluded() ignores them.
  bool occluded_along(const Vec3& from, const Vec3& direction) const;

  bool empty() const;
  std::size_t triangle_count() const;  // an instanced mesh's once per placement
  std::size_t instance_count() const;  // placements of instanced meshes
  // Whether a mesh emits light of its own (emission above 0 anywhere).
  bool emits() const;

  // Tolerance of hits, in scene units, for coordinates of magnitude ~1.
  static constexpr double kEpsilon = 1e-9;
  // Relative tolerance of triangle hits: Embree works in single precision.
  static constexpr double kFloatTolerance = 4e-6;
  // The offset for a segment or ray starting or ending near these points.
  static double tolerance(const Vec3& a, const Vec3& b);

  // The Embree side, in embree_geometry.cpp; public for its callbacks.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace renderer
