// EXT_mesh_gpu_instancing: a node's mesh held once, in its own space (at
// the node's morph weights), and placed by each instance's translation,
// rotation and scale, then by the node's transform.

#include "renderer/gltf/gltf_reader.h"

#include <algorithm>
#include <cmath>

namespace renderer::gltf {

namespace {

// Above this many instance x vertex pairs the scene's bounds take each
// instance's box of the mesh instead of its vertices: framing a huge forest
// need not cost more than tracing it.
constexpr double kExactBoundsWork = 1e8;

int attribute_accessor(const tinygltf::Value& attributes, const char* name, const std::string& where,
                       std::size_t accessors) {
  if (!attributes.Has(name)) return -1;
  const tinygltf::Value& v = attributes.Get(name);
  const double d = v.IsNumber() ? v.GetNumberAsDouble() : -1;
  if (!(d >= 0 && d == std::floor(d))) fault(at(where, name), "not an index");
  if (d >= static_cast<double>(accessors)) fault(at(where, name), "no accessor {}", d);
  return static_cast<int>(d);
}

}  // namespace

void Reader::read_instances(const tinygltf::Node& node, int index, const Placement& placement,
                            const tinygltf::Value& extension) {
  const std::string where = at(at(fmt::format("nodes[{}]", index), "extensions"), "EXT_mesh_gpu_instancing");
  const std::string aw = at(where, "attributes");
  // tinygltf drops empty objects: no "attributes" is an empty one.
  static const tinygltf::Value none;
  const tinygltf::Value& attributes = extension.Has("attributes") ? extension.Get("attributes") : none;
  if (attributes.Type() != tinygltf::NULL_TYPE && !attributes.IsObject()) fault(aw, "not an object");
  const int t = attribute_accessor(attributes, "TRANSLATION", aw, model_.accessors.size());
  const int r = attribute_accessor(attributes, "ROTATION", aw, model_.accessors.size());
  const int s = attribute_accessor(attributes, "SCALE", aw, model_.accessors.size());
  if (t < 0 && r < 0 && s < 0) fault(aw, "none of TRANSLATION, ROTATION and SCALE");

  // The count first: nothing is read for a scene over the limit.
  const char* first = t >= 0 ? "TRANSLATION" : r >= 0 ? "ROTATION" : "SCALE";
  const std::size_t count = model_.accessors[t >= 0 ? t : r >= 0 ? r : s].count;
  const std::pair<const char*, int> named[] = {{"TRANSLATION", t}, {"ROTATION", r}, {"SCALE", s}};
  for (const auto& [name, accessor] : named)
    if (accessor >= 0 && model_.accessors[accessor].count != count)
      fault(at(aw, name), "accessor {} has {} elements, {} has {}", accessor, model_.accessors[accessor].count, first,
            count);
  if (count > limits_.instances - std::min(limits_.instances, placements_))
    fault(aw, "more than the limit of {} instances in the scene", limits_.instances);
  placements_ += count;

  std::vector<double> translation, rotation, scale;
  if (t >= 0)
    translation = read_accessor(t, at(aw, "TRANSLATION"), TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT});
  if (r >= 0) {
    const tinygltf::Accessor& a = model_.accessors[r];
    if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !a.normalized)
      fault(at(aw, "ROTATION"), "accessor {} of integers is not normalized", r);
    rotation = read_accessor(r, at(aw, "ROTATION"), TINYGLTF_TYPE_VEC4,
                             {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT});
  }
  if (s >= 0) scale = read_accessor(s, at(aw, "SCALE"), TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT});

  // The mesh in its own space (morphed by the node's weights), once however many nodes
  // instance it with those weights.
  auto [known, added] = instanced_meshes_.emplace(std::pair{node.mesh, placement.weights}, scene_.instances.size());
  if (added) {
    MeshInstances set;
    const tinygltf::Mesh& mesh = model_.meshes[node.mesh];
    Placement own = placement;
    own.world = kIdentity;
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p)
      set.meshes.push_back(
          read_primitive(mesh.primitives[p], at(at(fmt::format("meshes[{}]", node.mesh), "primitives"), p), own));
    scene_.instances.push_back(std::move(set));
  }
  MeshInstances& set = scene_.instances[known->second];
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  std::size_t vertices = 0;
  for (const TriangleMesh& m : set.meshes) {
    vertices += m.positions.size();
    for (const Vec3& p : m.positions) {
      lo = lower(lo, p);
      hi = upper(hi, p);
    }
  }
  const bool exact = static_cast<double>(vertices) * static_cast<double>(count) <= kExactBoundsWork;

  for (std::size_t k = 0; k < count; ++k) {
    Vec3 tk, sk{1, 1, 1};
    double q[4] = {0, 0, 0, 1};
    if (t >= 0) tk = {translation[3 * k], translation[3 * k + 1], translation[3 * k + 2]};
    if (s >= 0) sk = {scale[3 * k], scale[3 * k + 1], scale[3 * k + 2]};
    if (r >= 0) {
      const double* v = &rotation[4 * k];
      const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
      if (!(len > 0)) fault(at(aw, "ROTATION"), "element {} is not a unit quaternion", k);
      for (int i = 0; i < 4; ++i) q[i] = v[i] / len;
    }
    const Mat4 m = multiply(placement.world, trs_matrix(tk, q, sk));
    const Affine placed{{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}, {m[12], m[13], m[14]}};
    if (placed.singular()) {
      ++singular_instances_;
      continue;
    }
    if (set.meshes.empty()) continue;
    // The box's corners bound every placed vertex.
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 c = placed.apply({corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z});
      if (!is_finite(c) || std::abs(c.x) > 1e15 || std::abs(c.y) > 1e15 || std::abs(c.z) > 1e15)
        fault(aw, "instance {} places the mesh beyond 1e15 (or not finitely)", k);
      if (!exact) extend_bounds(c);
    }
    if (exact)
      for (const TriangleMesh& mesh : set.meshes)
        for (const Vec3& p : mesh.positions) extend_bounds(placed.apply(p));
    set.placements.push_back(placed);
  }
}

}  // namespace renderer::gltf
