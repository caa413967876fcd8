// glTF triangle primitives into meshes placed by their node (morphed and
// skinned), with their normals, uvs (through KHR_texture_transform) and
// material: base colour (its texture and cut-outs), emission, single or
// double sided.

#include "renderer/gltf/gltf_reader.h"

#include <algorithm>
#include <cmath>

namespace renderer::gltf {

namespace {

// Builds the JSON path that faults report: "meshes[0].primitives[1]" and "NORMAL" give
// "meshes[0].primitives[1].attributes.NORMAL".
std::string attribute_where(const std::string& where, const std::string& name) {
  return at(at(where, "attributes"), name);
}

// Component types: KHR_mesh_quantization lets positions, normals, morph
// deltas and uvs be (normalized) integers.
const std::initializer_list<int> kFloats{TINYGLTF_COMPONENT_TYPE_FLOAT};
// The uv types accepted without KHR_mesh_quantization; the signed ones are let in when texture_uvs
// switches to kQuantized.
const std::initializer_list<int> kTexcoords{TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                            TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
const std::initializer_list<int> kQuantized{TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                                            TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT,
                                            TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};

// KHR_texture_transform's numbers: a finite number, or a pair of them.
double finite_number(const tinygltf::Value& v, const std::string& where) {
  if (!v.IsNumber() || !std::isfinite(v.GetNumberAsDouble())) fault(where, "not a number");
  return v.GetNumberAsDouble();
}

// A missing key keeps the fallback, so a transform may give any subset of its members. A key that
// is present but malformed is a fault and never falls back.
std::array<double, 2> number_pair(const tinygltf::Value& object, const char* key, std::array<double, 2> fallback,
                                  const std::string& where) {
  if (!object.Has(key)) return fallback;
  const tinygltf::Value& v = object.Get(key);
  if (!v.IsArray() || v.ArrayLen() != 2) fault(at(where, key), "not 2 numbers");
  return {finite_number(v.Get(0), at(where, key)), finite_number(v.Get(1), at(where, key))};
}

}  // namespace

// Works in two stages: the morph deltas are added to the positions and normals in the mesh's own
// space, then one matrix per vertex takes the result to the world. The order matters, since the
// deltas are not in world space. The primitive must have a POSITION attribute and `vertices` must
// be that accessor's count; read_primitive sees to both before calling.
void Reader::place_vertices(const tinygltf::Primitive& primitive, const std::string& where,
                            const Placement& placement, std::size_t vertices, TriangleMesh& mesh,
                            std::vector<bool>& flips) {
  const std::initializer_list<int>& vector_types = quantized_ ? kQuantized : kFloats;
  // The size check is what lets the loops below index normals and deltas by the positions' count
  // without further tests.
  auto read_vec3 = [&](int accessor, const std::string& w, const char* what) {
    std::vector<double> v = read_accessor(accessor, w, TINYGLTF_TYPE_VEC3, vector_types);
    if (v.size() != 3 * vertices) fault(w, "{} {} for {} positions", v.size() / 3, what, vertices);
    return v;
  };
  std::vector<double> p = read_accessor(primitive.attributes.at("POSITION"), attribute_where(where, "POSITION"),
                                        TINYGLTF_TYPE_VEC3, vector_types);
  std::vector<double> n;
  const auto nor = primitive.attributes.find("NORMAL");
  if (nor != primitive.attributes.end()) n = read_vec3(nor->second, attribute_where(where, "NORMAL"), "normals");

  // Morph targets at the default weights: positions and normals move by the weighted deltas.
  for (std::size_t t = 0; t < placement.weights.size() && t < primitive.targets.size(); ++t) {
    const double w = placement.weights[t];
    // A target of zero weight is skipped before its accessors are read, so its deltas cost nothing
    // and are not checked either.
    if (w == 0) continue;
    const std::string tw = at(at(where, "targets"), t);
    const auto& target = primitive.targets[t];
    if (const auto d = target.find("POSITION"); d != target.end()) {
      const std::vector<double> delta = read_vec3(d->second, at(tw, "POSITION"), "deltas");
      for (std::size_t i = 0; i < p.size(); ++i) p[i] += w * delta[i];
    }
    // Normal deltas need base normals to move, so they are ignored when the primitive has none.
    // The sums are not unit length; normalizing waits until after the matrix below.
    if (const auto d = target.find("NORMAL"); d != target.end() && !n.empty()) {
      const std::vector<double> delta = read_vec3(d->second, at(tw, "NORMAL"), "deltas");
      for (std::size_t i = 0; i < n.size(); ++i) n[i] += w * delta[i];
    }
  }

  // Skinning at the default pose: each vertex by its joints' matrices,
  // blended by its weights (made to sum to one). A vertex of no weight
  // follows its first joint.
  std::vector<double> joints, weights;
  int sets = 0;
  if (placement.joints) {
    // Sets are taken from 0 upwards until either attribute of a pair is missing. With JOINTS_0 but
    // no WEIGHTS_0 no set is read, and the vertices go through placement.world as if there were no
    // skin.
    for (;; ++sets) {
      const auto j = primitive.attributes.find(fmt::format("JOINTS_{}", sets));
      const auto w = primitive.attributes.find(fmt::format("WEIGHTS_{}", sets));
      if (j == primitive.attributes.end() || w == primitive.attributes.end()) break;
      const std::string jw = attribute_where(where, j->first), ww = attribute_where(where, w->first);
      std::vector<double> jv = read_accessor(j->second, jw, TINYGLTF_TYPE_VEC4,
                                             {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
      std::vector<double> wv = read_accessor(w->second, ww, TINYGLTF_TYPE_VEC4,
                                             {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                              TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
      if (jv.size() != 4 * vertices) fault(jw, "{} joint sets for {} positions", jv.size() / 4, vertices);
      if (wv.size() != 4 * vertices) fault(ww, "{} weight sets for {} positions", wv.size() / 4, vertices);
      // Checked for all four joints of a vertex, whatever their weights, because the values index
      // placement.joints below, and a vertex without weight still uses its first one.
      for (std::size_t i = 0; i < jv.size(); ++i)
        if (jv[i] >= static_cast<double>(placement.joints->size()))
          fault(jw, "joint {} (vertex {}) is not below the skin's {} joints", jv[i], i / 4, placement.joints->size());
      // Sets are appended whole, one after the other, so component k of vertex i in set s sits at
      // (s * vertices + i) * 4 + k. With 100 vertices, set 1, vertex 5, component 2 is element
      // 422.
      joints.insert(joints.end(), jv.begin(), jv.end());
      weights.insert(weights.end(), wv.begin(), wv.end());
    }
  }
  const bool skinned = sets > 0;

  mesh.positions.resize(vertices);
  if (!n.empty()) mesh.normals.resize(vertices);
  // The answer for every vertex when there is no skin; with one, each entry is overwritten in the
  // loop from the vertex's own blended matrix.
  flips.assign(vertices, determinant(placement.world) < 0);
  // Built once, as all unskinned vertices share it; skinned vertices need one each.
  const NormalMatrix unskinned(placement.world);
  for (std::size_t i = 0; i < vertices; ++i) {
    const Vec3 local{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    Mat4 m = placement.world;
    if (skinned) {
      double total = 0;
      for (int s = 0; s < sets; ++s)
        for (int k = 0; k < 4; ++k) total += weights[(s * vertices + i) * 4 + k];
      // Dividing by the total makes the weights sum to one: 0.5 and 0.3 become 0.625 and 0.375.
      // Without it the blended matrix would scale the vertex towards the origin.
      if (total > 0) {
        // m starts as the node's world matrix, which must not leak into the sum: the joint
        // matrices already lead to the world.
        m.fill(0);
        for (int s = 0; s < sets; ++s)
          for (int k = 0; k < 4; ++k) {
            const std::size_t e = (s * vertices + i) * 4 + k;
            if (weights[e] == 0) continue;
            const Mat4& joint = (*placement.joints)[static_cast<std::size_t>(joints[e])];
            for (int c = 0; c < 16; ++c) m[c] += weights[e] / total * joint[c];
          }
      } else {
        // joints[i * 4] is the first component of set 0, which exists whenever `skinned` is true.
        m = (*placement.joints)[static_cast<std::size_t>(joints[i * 4])];
      }
      flips[i] = determinant(m) < 0;
    }
    mesh.positions[i] = transform_point(m, local);
    if (!is_finite(mesh.positions[i]) || std::abs(mesh.positions[i].x) > 1e15 ||
        std::abs(mesh.positions[i].y) > 1e15 || std::abs(mesh.positions[i].z) > 1e15)
      fault(attribute_where(where, "POSITION"), "vertex {} is not finite in world space (or beyond 1e15)", i);
    if (!n.empty()) {
      const Vec3 v = (skinned ? NormalMatrix(m) : unskinned).apply({n[3 * i], n[3 * i + 1], n[3 * i + 2]});
      // A normal that ends up with no length or not finite is stored as the zero vector, since
      // normalizing it would give no usable direction. The normals thus stay one per vertex.
      mesh.normals[i] = length(v) > 0 && is_finite(v) ? normalize(v) : Vec3{};
    }
  }
}

// Checks the counts against each other and the scene's limit, then places the vertices, then
// builds and winds the triangles, and last reads the material. Each call adds its triangles to the
// scene's total, so a mesh used by two nodes counts twice. Adding the mesh to the scene is left to
// the caller.
TriangleMesh Reader::read_primitive(const tinygltf::Primitive& primitive, const std::string& where,
                                    const Placement& placement) {
  // A negative mode means the file gave none, and glTF's default is triangles.
  const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
  if (mode != TINYGLTF_MODE_TRIANGLES)
    fault(at(where, "mode"), "mode {} is not supported: only triangles (4) are", mode);
  const auto pos = primitive.attributes.find("POSITION");
  if (pos == primitive.attributes.end()) fault(at(where, "attributes"), "no POSITION");

  // The sizes first: nothing is allocated for a scene over the limit.
  auto accessor_count = [&](int index, const std::string& w) -> std::size_t {
    // Looks at the accessor's declared count alone, without reading its data.
    if (index < 0 || static_cast<std::size_t>(index) >= model_.accessors.size()) fault(w, "no accessor {}", index);
    return model_.accessors[index].count;
  };
  const std::size_t vertices = accessor_count(pos->second, attribute_where(where, "POSITION"));
  // Without indices each vertex is one corner, taken in order.
  const std::size_t corners = primitive.indices >= 0 ? accessor_count(primitive.indices, at(where, "indices")) : vertices;
  if (corners % 3 != 0) fault(primitive.indices >= 0 ? at(where, "indices") : attribute_where(where, "POSITION"),
                              "{} corners do not make whole triangles", corners);
  // Compares with what is left of the limit: with a limit of 1000 and 990 triangles so far, 10
  // pass and 11 fault. The min keeps the unsigned subtraction from wrapping around should the
  // scene already be past the limit.
  if (corners / 3 > limits_.triangles - std::min(limits_.triangles, scene_.triangles))
    fault(where, "more than the limit of {} triangles in the scene", limits_.triangles);

  TriangleMesh mesh;
  mesh.housing = placement.housing;
  // One entry per vertex, while the winding is decided per triangle by its first corner. Under a
  // skin, corners may disagree, and the first one's answer then holds for the whole triangle.
  std::vector<bool> flips;
  place_vertices(primitive, where, placement, vertices, mesh, flips);

  mesh.triangles.resize(corners / 3);
  if (primitive.indices >= 0) {
    const std::vector<double> idx =
        read_accessor(primitive.indices, at(where, "indices"), TINYGLTF_TYPE_SCALAR,
                      {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                       TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT});
    // Must come before the triangles are built: their corners index `flips` right below and the
    // mesh's positions later. Doubles hold every 32-bit index exactly, so the comparison and the
    // casts lose nothing.
    for (std::size_t i = 0; i < idx.size(); ++i)
      if (idx[i] >= static_cast<double>(vertices))
        fault(at(where, "indices"), "index {} (element {}) is not below the {} vertices", idx[i], i, vertices);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      mesh.triangles[t] = {static_cast<std::uint32_t>(idx[3 * t]), static_cast<std::uint32_t>(idx[3 * t + 1]),
                           static_cast<std::uint32_t>(idx[3 * t + 2])};
  } else {
    // Consecutive triples: triangle 2 gets vertices 6, 7 and 8.
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      mesh.triangles[t] = {static_cast<std::uint32_t>(3 * t), static_cast<std::uint32_t>(3 * t + 1),
                           static_cast<std::uint32_t>(3 * t + 2)};
  }
  // A mirroring transform turns the triangles inside out; winding kept
  // counter-clockwise as seen from the front.
  for (auto& t : mesh.triangles)
    if (flips[t[0]]) std::swap(t[1], t[2]);

  // The material; the default material is single-sided, as glTF's defaults have it.
  mesh.albedo = {1, 1, 1};  // the default material's base colour
  mesh.double_sided = false;
  // A negative index means no material, and the mesh keeps the defaults set above, without
  // textures.
  if (primitive.material >= 0) {
    if (static_cast<std::size_t>(primitive.material) >= model_.materials.size())
      fault(at(where, "material"), "no material {}", primitive.material);
    const tinygltf::Material& material = model_.materials[primitive.material];
    const std::string matw = fmt::format("materials[{}]", primitive.material);
    const std::string mw = at(matw, "pbrMetallicRoughness");
    mesh.double_sided = material.doubleSided;
    const std::vector<double>& f = material.pbrMetallicRoughness.baseColorFactor;
    if (f.size() != 4) fault(at(mw, "baseColorFactor"), "{} numbers, not 4", f.size());
    // Written as a negated range test so that NaN is refused as well.
    for (double v : f)
      if (!(v >= 0 && v <= 1)) fault(at(mw, "baseColorFactor"), "a value outside [0, 1]");
    mesh.albedo = {f[0], f[1], f[2]};
    const tinygltf::TextureInfo& info = material.pbrMetallicRoughness.baseColorTexture;
    // The texture and its uvs are set together, so a mesh with a base colour texture has one uv
    // for each vertex.
    if (info.index >= 0) {
      const std::string iw = at(mw, "baseColorTexture");
      mesh.texture = texture(info.index, at(iw, "index"));
      mesh.uvs = texture_uvs(primitive, where, info.texCoord, info.extensions, iw, vertices);
    }
    // The surface's own luminance, cd/m²: the factor times the strength, times the texture.
    const std::vector<double>& e = material.emissiveFactor;
    if (e.size() != 3) fault(at(matw, "emissiveFactor"), "{} numbers, not 3", e.size());
    for (double v : e)
      if (!(v >= 0 && v <= 1)) fault(at(matw, "emissiveFactor"), "a value outside [0, 1]");
    // Stays 1 when the extension, or its emissiveStrength member, is absent, leaving the factor as
    // it is.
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
    // A factor of [1, 0.5, 0] at strength 200 gives [200, 100, 0].
    mesh.emission = Vec3{e[0], e[1], e[2]} * strength;
    const tinygltf::TextureInfo& glow = material.emissiveTexture;
    // A texture multiplies the emission, so over a black one it could add nothing; it is then
    // neither loaded nor are its uvs required.
    if (glow.index >= 0 && mesh.emission != Vec3{}) {
      mesh.emission_texture = texture(glow.index, at(at(matw, "emissiveTexture"), "index"));
      mesh.emission_uvs = texture_uvs(primitive, where, glow.texCoord, glow.extensions, at(matw, "emissiveTexture"),
                                      vertices);
    }
    // Cut-outs by the base colour's alpha; OPAQUE ignores it.
    mesh.alpha = f[3];
    // The cutoff has no upper bound here: values above 1 are accepted, while negative, infinite
    // and NaN ones fault.
    if (material.alphaMode == "MASK") {
      if (!(material.alphaCutoff >= 0) || !std::isfinite(material.alphaCutoff))
        fault(at(matw, "alphaCutoff"), "not a number >= 0");
      mesh.alpha_cutoff = material.alphaCutoff;
    } else if (material.alphaMode == "BLEND") {
      // No translucency here: what is mostly there is there.
      mesh.alpha_cutoff = 0.5;
      // A set of material indices, so a material shared by many primitives counts once in the
      // warning.
      blend_materials_.insert(primitive.material);
    } else if (material.alphaMode != "OPAQUE" && !material.alphaMode.empty()) {
      fault(at(matw, "alphaMode"), "\"{}\" is not OPAQUE, MASK or BLEND", material.alphaMode);
    }
  }
  // Added after every check has passed; the next primitive's limit test starts from this total.
  scene_.triangles += mesh.triangles.size();
  return mesh;
}

// Settles the transform first, because its texCoord may replace the caller's `tex_coord` and so
// decide which attribute is read. Without the extension the defaults (offset 0, scale 1, rotation
// 0) leave the uvs unchanged.
std::vector<std::array<double, 2>> Reader::texture_uvs(const tinygltf::Primitive& primitive, const std::string& where,
                                                       int tex_coord, const tinygltf::ExtensionMap& extensions,
                                                       const std::string& info, std::size_t vertices) {
  // uv' = T R S uv: u' = cos su + sin sv + offset, v' = -sin su + cos sv + offset (su, sv the
  // scaled uv), as the extension's own example reads: offset [0, 1], rotation pi/2 and scale
  // 0.5 show the image's lower left quarter.
  std::array<double, 2> offset{0, 0}, scale{1, 1};
  double rotation = 0;
  if (const auto ext = extensions.find("KHR_texture_transform"); ext != extensions.end()) {
    const std::string tw = at(at(info, "extensions"), "KHR_texture_transform");
    const tinygltf::Value& t = ext->second;
    if (!t.IsObject()) fault(tw, "not an object");
    offset = number_pair(t, "offset", offset, tw);
    scale = number_pair(t, "scale", scale, tw);
    if (t.Has("rotation")) rotation = finite_number(t.Get("rotation"), at(tw, "rotation"));
    if (t.Has("texCoord")) {
      const tinygltf::Value& v = t.Get("texCoord");
      // Anything but a number becomes -1, which the range test refuses together with fractions
      // such as 1.5. The upper bound keeps the cast to int within range.
      const double d = v.IsNumber() ? v.GetNumberAsDouble() : -1;
      if (!(d >= 0 && d <= 1e6 && d == std::floor(d))) fault(at(tw, "texCoord"), "not an index");
      tex_coord = static_cast<int>(d);
    }
  }
  const std::string set = fmt::format("TEXCOORD_{}", tex_coord);
  const auto uv = primitive.attributes.find(set);
  if (uv == primitive.attributes.end()) fault(info, "the primitive {} has no {}", where, set);
  const std::string uw = at(at(where, "attributes"), set);
  const std::vector<double> t =
      read_accessor(uv->second, uw, TINYGLTF_TYPE_VEC2, quantized_ ? kQuantized : kTexcoords);
  if (t.size() != 2 * vertices) fault(uw, "{} uvs for {} positions", t.size() / 2, vertices);
  const double c = std::cos(rotation), s = std::sin(rotation);
  std::vector<std::array<double, 2>> uvs(vertices);
  for (std::size_t i = 0; i < vertices; ++i) {
    const double u = t[2 * i] * scale[0], v = t[2 * i + 1] * scale[1];
    // With the example above (c = 0, s = 1), uv (1, 0) scales to (0.5, 0) and lands on (0, 0.5),
    // while (0, 1) scales to (0, 0.5) and lands on (0.5, 1).
    uvs[i] = {c * u + s * v + offset[0], -s * u + c * v + offset[1]};
    // Finite inputs can still overflow here: a scale of 1e308 on a uv of 10 is infinite.
    if (!std::isfinite(uvs[i][0]) || !std::isfinite(uvs[i][1]))
      fault(info, "the texture transform makes uv {} infinite", i);
  }
  return uvs;
}

void Reader::extend_bounds(const Vec3& v) {
  // The first point becomes both corners, so the box never includes a starting value that no
  // vertex has.
  if (!bounded_) {
    scene_.bounds_min = scene_.bounds_max = v;
    bounded_ = true;
  }
  scene_.bounds_min = lower(scene_.bounds_min, v);
  scene_.bounds_max = upper(scene_.bounds_max, v);
}

// Reports totals gathered during the walk, so read() calls it after the last node. Each kind gets
// one line however often it occurred, and none when it did not.
void Reader::surface_warnings() {
  // Gives "1 material" but "3 materials"; it just appends an s, so it suits words with a regular
  // plural.
  auto plural = [](std::size_t n, const char* word) { return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s"); };
  if (!blend_materials_.empty())
    scene_.warnings.push_back(
        fmt::format("alphaMode BLEND read as MASK at 0.5 on {}", plural(blend_materials_.size(), "material")));
  if (singular_instances_ > 0)
    scene_.warnings.push_back(fmt::format("EXT_mesh_gpu_instancing: {} with a singular transform (a zero scale) left out",
                                          plural(singular_instances_, "instance")));
  if (skinned_instances_ > 0)
    scene_.warnings.push_back(fmt::format("EXT_mesh_gpu_instancing on {}: read once, where the skin places it",
                                          plural(skinned_instances_, "skinned node")));
}

}  // namespace renderer::gltf
