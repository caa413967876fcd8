// glTF triangle primitives into world-space meshes, with their normals, uvs
// and material: base colour, emission, single or double sided.

#include "renderer/gltf/gltf_reader.h"

#include <algorithm>
#include <cmath>

namespace renderer::gltf {

namespace {

std::string attribute_where(const std::string& where, const std::string& name) {
  return at(at(where, "attributes"), name);
}

}  // namespace

void Reader::read_primitive(const tinygltf::Primitive& primitive, const std::string& where, const Mat4& world) {
  const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
  if (mode != TINYGLTF_MODE_TRIANGLES)
    fault(at(where, "mode"), "mode {} is not supported: only triangles (4) are", mode);
  const auto pos = primitive.attributes.find("POSITION");
  if (pos == primitive.attributes.end()) fault(at(where, "attributes"), "no POSITION");

  // The sizes first: nothing is allocated for a scene over the limit.
  auto accessor_count = [&](int index, const std::string& w) -> std::size_t {
    if (index < 0 || static_cast<std::size_t>(index) >= model_.accessors.size()) fault(w, "no accessor {}", index);
    return model_.accessors[index].count;
  };
  const std::size_t vertices = accessor_count(pos->second, attribute_where(where, "POSITION"));
  const std::size_t corners = primitive.indices >= 0 ? accessor_count(primitive.indices, at(where, "indices")) : vertices;
  if (corners % 3 != 0) fault(primitive.indices >= 0 ? at(where, "indices") : attribute_where(where, "POSITION"),
                              "{} corners do not make whole triangles", corners);
  if (corners / 3 > limits_.triangles - std::min(limits_.triangles, scene_.triangles))
    fault(where, "more than the limit of {} triangles in the scene", limits_.triangles);

  TriangleMesh mesh;
  const std::vector<double> p =
      read_accessor(pos->second, attribute_where(where, "POSITION"), TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT});
  mesh.positions.resize(vertices);
  for (std::size_t i = 0; i < vertices; ++i) {
    mesh.positions[i] = transform_point(world, {p[3 * i], p[3 * i + 1], p[3 * i + 2]});
    if (!is_finite(mesh.positions[i]) || std::abs(mesh.positions[i].x) > 1e15 ||
        std::abs(mesh.positions[i].y) > 1e15 || std::abs(mesh.positions[i].z) > 1e15)
      fault(attribute_where(where, "POSITION"), "vertex {} is not finite in world space (or beyond 1e15)", i);
  }
  if (const auto nor = primitive.attributes.find("NORMAL"); nor != primitive.attributes.end()) {
    const std::string nw = attribute_where(where, "NORMAL");
    const std::vector<double> n = read_accessor(nor->second, nw, TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT});
    if (n.size() != 3 * vertices) fault(nw, "{} normals for {} positions", n.size() / 3, vertices);
    const NormalMatrix m(world);
    mesh.normals.resize(vertices);
    for (std::size_t i = 0; i < vertices; ++i) {
      const Vec3 v = m.apply({n[3 * i], n[3 * i + 1], n[3 * i + 2]});
      mesh.normals[i] = length(v) > 0 && is_finite(v) ? normalize(v) : Vec3{};
    }
  }

  mesh.triangles.resize(corners / 3);
  if (primitive.indices >= 0) {
    const std::vector<double> idx =
        read_accessor(primitive.indices, at(where, "indices"), TINYGLTF_TYPE_SCALAR,
                      {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                       TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT});
    for (std::size_t i = 0; i < idx.size(); ++i)
      if (idx[i] >= static_cast<double>(vertices))
        fault(at(where, "indices"), "index {} (element {}) is not below the {} vertices", idx[i], i, vertices);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      mesh.triangles[t] = {static_cast<std::uint32_t>(idx[3 * t]), static_cast<std::uint32_t>(idx[3 * t + 1]),
                           static_cast<std::uint32_t>(idx[3 * t + 2])};
  } else {
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      mesh.triangles[t] = {static_cast<std::uint32_t>(3 * t), static_cast<std::uint32_t>(3 * t + 1),
                           static_cast<std::uint32_t>(3 * t + 2)};
  }
  // A mirroring transform turns the triangles inside out; winding kept
  // counter-clockwise as seen from the front.
  if (determinant(world) < 0)
    for (auto& t : mesh.triangles) std::swap(t[1], t[2]);

  // The material; the default material is single-sided, as glTF's defaults have it.
  mesh.albedo = {1, 1, 1};  // the default material's base colour
  mesh.double_sided = false;
  if (primitive.material >= 0) {
    if (static_cast<std::size_t>(primitive.material) >= model_.materials.size())
      fault(at(where, "material"), "no material {}", primitive.material);
    const tinygltf::Material& material = model_.materials[primitive.material];
    const std::string matw = fmt::format("materials[{}]", primitive.material);
    const std::string mw = at(matw, "pbrMetallicRoughness");
    mesh.double_sided = material.doubleSided;
    const std::vector<double>& f = material.pbrMetallicRoughness.baseColorFactor;
    if (f.size() != 4) fault(at(mw, "baseColorFactor"), "{} numbers, not 4", f.size());
    for (double v : f)
      if (!(v >= 0 && v <= 1)) fault(at(mw, "baseColorFactor"), "a value outside [0, 1]");
    mesh.albedo = {f[0], f[1], f[2]};
    // A texture's uvs: its set of texture coordinates, one per position.
    auto uvs_of = [&](const tinygltf::TextureInfo& info, const std::string& tw) {
      const std::string set = fmt::format("TEXCOORD_{}", info.texCoord);
      const auto uv = primitive.attributes.find(set);
      if (uv == primitive.attributes.end()) fault(tw, "the primitive {} has no {}", where, set);
      const std::vector<double> t =
          read_accessor(uv->second, attribute_where(where, set), TINYGLTF_TYPE_VEC2,
                        {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                         TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
      if (t.size() != 2 * vertices) fault(attribute_where(where, set), "{} uvs for {} positions", t.size() / 2, vertices);
      std::vector<std::array<double, 2>> uvs(vertices);
      for (std::size_t i = 0; i < vertices; ++i) uvs[i] = {t[2 * i], t[2 * i + 1]};
      return uvs;
    };
    const tinygltf::TextureInfo& info = material.pbrMetallicRoughness.baseColorTexture;
    if (info.index >= 0) {
      mesh.texture = texture(info.index, at(at(mw, "baseColorTexture"), "index"));
      mesh.uvs = uvs_of(info, at(mw, "baseColorTexture"));
    }
    // The surface's own luminance, cd/m²: the factor times the strength, times the texture.
    const std::vector<double>& e = material.emissiveFactor;
    if (e.size() != 3) fault(at(matw, "emissiveFactor"), "{} numbers, not 3", e.size());
    for (double v : e)
      if (!(v >= 0 && v <= 1)) fault(at(matw, "emissiveFactor"), "a value outside [0, 1]");
    double strength = 1;
    if (const auto ext = material.extensions.find("KHR_materials_emissive_strength"); ext != material.extensions.end()) {
      const std::string sw = at(matw, "extensions.KHR_materials_emissive_strength");
      if (!ext->second.IsObject()) fault(sw, "not an object");
      if (ext->second.Has("emissiveStrength")) {
        const tinygltf::Value& v = ext->second.Get("emissiveStrength");
        if (!v.IsNumber() || !(v.GetNumberAsDouble() >= 0) || !std::isfinite(v.GetNumberAsDouble()))
          fault(at(sw, "emissiveStrength"), "not a number >= 0");
        strength = v.GetNumberAsDouble();
      }
    }
    mesh.emission = Vec3{e[0], e[1], e[2]} * strength;
    const tinygltf::TextureInfo& glow = material.emissiveTexture;
    if (glow.index >= 0 && mesh.emission != Vec3{}) {
      mesh.emission_texture = texture(glow.index, at(at(matw, "emissiveTexture"), "index"));
      mesh.emission_uvs = uvs_of(glow, at(matw, "emissiveTexture"));
    }
  }

  if (scene_.meshes.empty()) scene_.bounds_min = scene_.bounds_max = mesh.positions.front();
  for (const Vec3& v : mesh.positions) {
    scene_.bounds_min = {std::min(scene_.bounds_min.x, v.x), std::min(scene_.bounds_min.y, v.y),
                         std::min(scene_.bounds_min.z, v.z)};
    scene_.bounds_max = {std::max(scene_.bounds_max.x, v.x), std::max(scene_.bounds_max.y, v.y),
                         std::max(scene_.bounds_max.z, v.z)};
  }
  scene_.triangles += mesh.triangles.size();
  scene_.meshes.push_back(std::move(mesh));
}

}  // namespace renderer::gltf
