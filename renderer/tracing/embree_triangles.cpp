// Triangle meshes: their checks, Embree's vertex and index buffers, the
// filter of housings and cut-outs, and hits refined in double (point, shading
// normal, textured albedo), of the meshes and of their instances.

#include "renderer/tracing/embree_scene.h"

#include <cfloat>
#include <cstdint>
#include <limits>
#include <utility>

namespace renderer {
namespace embree_detail {
namespace {

// Whether a mesh has cut-outs anywhere: a cutoff, and an alpha below it or a
// texture whose alpha may be.
bool cut_out(const TriangleMesh& mesh) {
  return mesh.alpha_cutoff > 0 &&
         (mesh.alpha < mesh.alpha_cutoff || (mesh.texture && !mesh.texture->alpha.empty()));
}

// The mesh's alpha at barycentric (u, v) of triangle `primitive`.
double coverage(const TriangleMesh& mesh, unsigned primitive, double u, double v) {
  if (!mesh.texture || mesh.texture->alpha.empty()) return mesh.alpha;
  const auto& tri = mesh.triangles[primitive];
  const auto &ta = mesh.uvs[tri[0]], &tb = mesh.uvs[tri[1]], &tc = mesh.uvs[tri[2]];
  const double w = 1 - u - v;
  return mesh.alpha * mesh.texture->sample_alpha(ta[0] * w + tb[0] * u + tc[0] * v, ta[1] * w + tb[1] * u + tc[1] * v);
}

// Embree's filter for hits of nearest-hit and shadow rays alike, on the meshes that need it
// alone, so that a scene without them pays nothing: a hit is no hit (and the ray goes on) on a
// housing for the rays of its own lights (their query names the housing), and in a cut-out.
void mesh_filter(const RTCFilterFunctionNArguments* args) {
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  const auto* mesh = static_cast<const TriangleMesh*>(args->geometryUserPtr);
  const bool own_housing = ctx->housing >= 0 && ctx->housing == mesh->housing;
  for (unsigned k = 0; k < args->N; ++k) {
    if (args->valid[k] != -1) continue;
    if (own_housing) {
      args->valid[k] = 0;
      continue;
    }
    const unsigned primitive = RTCHitN_primID(args->hit, args->N, k);
    if (mesh->alpha_cutoff > 0 &&
        coverage(*mesh, primitive, RTCHitN_u(args->hit, args->N, k), RTCHitN_v(args->hit, args->N, k)) <
            mesh->alpha_cutoff)
      args->valid[k] = 0;
  }
}

}  // namespace

Expected<RTCGeometry> triangle_geometry(RTCDevice device, const TriangleMesh& mesh) {
  RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  // Embree pads new buffers so its vector loads may read past the end.
  auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                        3 * sizeof(float), mesh.positions.size()));
  auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                           3 * sizeof(unsigned), mesh.triangles.size()));
  if (!v || !t) {
    rtcReleaseGeometry(g);
    return fail("", 0, "Embree: cannot allocate a triangle buffer");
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
  if (mesh.housing >= 0 || cut_out(mesh)) {
    rtcSetGeometryUserData(g, const_cast<TriangleMesh*>(&mesh));  // read only, by the filter
    rtcSetGeometryIntersectFilterFunction(g, mesh_filter);
    rtcSetGeometryOccludedFilterFunction(g, mesh_filter);
  }
  return g;
}

}  // namespace embree_detail

using embree_detail::check_albedo;
using embree_detail::facing;
using embree_detail::max_abs;

std::optional<Hit> Geometry::Impl::refine_mesh(const Ray& ray, const RTCRayHit& rh) const {
  const unsigned instance = rh.hit.instID[0];
  if (instance != RTC_INVALID_GEOMETRY_ID) {
    if (instance >= instance_of_geometry.size()) return std::nullopt;
    const InstanceOf of = instance_of_geometry[instance];
    const MeshInstances& set = instance_sets[of.set];
    if (rh.hit.geomID >= set.meshes.size()) return std::nullopt;
    return refine_triangle(ray, rh, set.meshes[rh.hit.geomID], &set.placements[of.placement]);
  }
  const unsigned id = rh.hit.geomID;
  if (id >= mesh_of_geometry.size() || mesh_of_geometry[id] >= meshes.size()) return std::nullopt;
  return refine_triangle(ray, rh, meshes[mesh_of_geometry[id]], nullptr);
}

std::optional<Hit> Geometry::Impl::refine_triangle(const Ray& ray, const RTCRayHit& rh, const TriangleMesh& mesh,
                                                   const Affine* placement) const {
  const auto& tri = mesh.triangles[rh.hit.primID];
  auto place = [&](const Vec3& p) { return placement ? placement->apply(p) : p; };
  const Vec3 a = place(mesh.positions[tri[0]]), b = place(mesh.positions[tri[1]]), c = place(mesh.positions[tri[2]]);
  // The distance to the triangle's plane in double, so the point lies on
  // the surface as closely as the scene's coordinates allow.
  const Vec3 n = cross(b - a, c - a);
  const double denom = dot(ray.direction, n);
  double t = dot(a - ray.origin, n) / denom;
  if (!std::isfinite(t) || length(n) == 0) t = rh.ray.tfar;
  const Vec3 geometric = facing(length(n) > 0 ? normalize(n) : -ray.direction, ray.direction);
  const double u = rh.hit.u, v = rh.hit.v, w = 1 - u - v;
  // A mirrored placement (negative determinant) turns its meshes inside out.
  const bool mirrored = placement && placement->determinant() < 0;
  Vec3 normal = geometric;
  if (!mesh.normals.empty()) {
    Vec3 interpolated = mesh.normals[tri[0]] * w + mesh.normals[tri[1]] * u + mesh.normals[tri[2]] * v;
    if (placement) {
      // The inverse transpose, up to a positive factor: the cofactors of the placement's columns.
      const Affine& m = *placement;
      const double sign = mirrored ? -1 : 1;
      interpolated = (cross(m.y, m.z) * interpolated.x + cross(m.z, m.x) * interpolated.y +
                      cross(m.x, m.y) * interpolated.z) * sign;
    }
    if (length(interpolated) > 0 && is_finite(interpolated))
      normal = normalize(dot(interpolated, geometric) < 0 ? -interpolated : interpolated);
  }
  const Vec3 point = ray.origin + ray.direction * t;
  // The back of a single-sided surface: the ray runs along the winding's normal (against it
  // in a mirrored placement, whose front winds clockwise in the world).
  if (!mesh.double_sided && (mirrored ? denom < 0 : denom > 0)) return Hit{t, point, normal, {}, {}, true};
  auto sample = [&](const Texture& texture, const std::vector<std::array<double, 2>>& uvs) {
    const auto &ta = uvs[tri[0]], &tb = uvs[tri[1]], &tc = uvs[tri[2]];
    return texture.sample(ta[0] * w + tb[0] * u + tc[0] * v, ta[1] * w + tb[1] * u + tc[1] * v);
  };
  Vec3 albedo = mesh.triangle_albedos.empty() ? mesh.albedo : mesh.triangle_albedos[rh.hit.primID];
  if (mesh.texture) albedo = hadamard(albedo, sample(*mesh.texture, mesh.uvs));
  Vec3 emission = mesh.emission;
  if (mesh.emission_texture) emission = hadamard(emission, sample(*mesh.emission_texture, mesh.emission_uvs));
  return Hit{t, point, normal, albedo, emission, false};
}

namespace embree_detail {

Expected<void> check_mesh(const TriangleMesh& mesh) {
  const std::size_t n = mesh.positions.size();
  // Embree indexes with 32 bits.
  if (n > std::numeric_limits<std::uint32_t>::max() || mesh.triangles.size() > std::numeric_limits<std::uint32_t>::max())
    return fail("", 0, "mesh: more than 2^32 vertices or triangles");
  for (const Vec3& p : mesh.positions)
    if (!is_finite(p) || max_abs(p) > FLT_MAX / 2) return fail("", 0, "mesh: positions must be finite");
  for (const auto& t : mesh.triangles)
    if (t[0] >= n || t[1] >= n || t[2] >= n) return fail("", 0, "mesh: index out of range");
  if (!mesh.normals.empty() && mesh.normals.size() != n)
    return fail("", 0, "mesh: normals must be one per position");
  for (const Vec3& v : mesh.normals)
    if (!is_finite(v)) return fail("", 0, "mesh: normals must be finite");
  if (!mesh.uvs.empty() && mesh.uvs.size() != n) return fail("", 0, "mesh: uvs must be one per position");
  for (const auto& uv : mesh.uvs)
    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) return fail("", 0, "mesh: uvs must be finite");
  if (Expected<void> checked = check_albedo(mesh.albedo, "mesh"); !checked) return checked;
  if (!mesh.triangle_albedos.empty() && mesh.triangle_albedos.size() != mesh.triangles.size())
    return fail("", 0, "mesh: triangle albedos must be one per triangle");
  for (const Vec3& a : mesh.triangle_albedos)
    if (Expected<void> checked = check_albedo(a, "mesh"); !checked) return checked;
  if (!is_finite(mesh.emission) || mesh.emission.x < 0 || mesh.emission.y < 0 || mesh.emission.z < 0)
    return fail("", 0, "mesh: emission must be finite and not negative");
  if (mesh.texture && mesh.uvs.empty()) return fail("", 0, "mesh: a texture needs uvs");
  if (mesh.emission_texture && mesh.emission_uvs.size() != n)
    return fail("", 0, "mesh: an emission texture needs emission uvs, one per position");
  for (const auto& uv : mesh.emission_uvs)
    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) return fail("", 0, "mesh: uvs must be finite");
  for (const Texture* tex : {mesh.texture.get(), mesh.emission_texture.get()}) {
    if (!tex) continue;
    const std::size_t texels = static_cast<std::size_t>(tex->width) * static_cast<std::size_t>(tex->height);
    if (tex->width <= 0 || tex->height <= 0 || tex->rgb.size() != texels * 3 ||
        (!tex->alpha.empty() && tex->alpha.size() != texels))
      return fail("", 0, "mesh: texture size does not match its texels");
  }
  if (!std::isfinite(mesh.alpha) || !std::isfinite(mesh.alpha_cutoff))
    return fail("", 0, "mesh: alpha and its cutoff must be finite");
  if (mesh.housing < -1) return fail("", 0, "mesh: housing must be -1 or more");
  return {};
}

}  // namespace embree_detail

Expected<void> Geometry::add(TriangleMesh mesh) {
  if (Expected<void> checked = embree_detail::check_mesh(mesh); !checked) return checked;
  if (mesh.triangles.empty()) return {};
  impl_->triangles += mesh.triangles.size();
  impl_->meshes.push_back(std::move(mesh));
  impl_->committed.store(false);
  return {};
}

}  // namespace renderer
