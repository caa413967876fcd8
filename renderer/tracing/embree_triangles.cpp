// Triangle meshes: their checks, Embree's vertex and index buffers, and
// hits refined in double (point, shading normal, textured albedo).

#include "renderer/tracing/embree_scene.h"

#include <cfloat>
#include <cstdint>
#include <limits>
#include <utility>

namespace renderer {
namespace embree_detail {

namespace {

// A housing's hits are dropped for the rays of its own lights (their query names the housing).
// Only housings carry this callback, so a scene without them pays nothing for it.
void skip_housing(const RTCFilterFunctionNArguments* args) {
  const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
  const auto* mesh = static_cast<const TriangleMesh*>(args->geometryUserPtr);
  if (ctx->housing < 0 || ctx->housing != mesh->housing) return;
  for (unsigned i = 0; i < args->N; ++i) args->valid[i] = 0;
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
  if (mesh.housing >= 0) {
    rtcSetGeometryUserData(g, const_cast<TriangleMesh*>(&mesh));
    rtcSetGeometryIntersectFilterFunction(g, skip_housing);
    rtcSetGeometryOccludedFilterFunction(g, skip_housing);
  }
  return g;
}

}  // namespace embree_detail

using embree_detail::check_albedo;
using embree_detail::facing;
using embree_detail::max_abs;

std::optional<Hit> Geometry::Impl::refine_mesh(const Ray& ray, const RTCRayHit& rh) const {
  const unsigned id = rh.hit.geomID;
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
  const Vec3 point = ray.origin + ray.direction * t;
  // The back of a single-sided surface: the ray runs along the winding's normal.
  if (!mesh.double_sided && denom > 0) return Hit{t, point, normal, {}, {}, true};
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

Expected<void> Geometry::add(TriangleMesh mesh) {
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
  for (const Texture* tex : {mesh.texture.get(), mesh.emission_texture.get()})
    if (tex && (tex->width <= 0 || tex->height <= 0 ||
                tex->rgb.size() != static_cast<std::size_t>(tex->width) * static_cast<std::size_t>(tex->height) * 3))
      return fail("", 0, "mesh: texture size does not match its texels");
  if (mesh.housing < -1) return fail("", 0, "mesh: housing must be -1 or more");
  if (mesh.triangles.empty()) return {};
  impl_->triangles += mesh.triangles.size();
  impl_->meshes.push_back(std::move(mesh));
  impl_->committed.store(false);
  return {};
}

}  // namespace renderer
