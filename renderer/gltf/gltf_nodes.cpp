// The walk of the default scene's node tree, and the checks of the model as a whole.

#include "renderer/gltf/gltf_extensions.h"
#include "renderer/gltf/gltf_reader.h"

#include <algorithm>
#include <cmath>

namespace renderer::gltf {

namespace {

bool carries_light(const tinygltf::Node& node) {
  return node.extensions.count("EXT_lights_ies") || node.extensions.count("KHR_lights_punctual") ||
         (node.extras.IsObject() && node.extras.Has("lightprofile"));
}

}  // namespace

int Reader::housing_of(const tinygltf::Node& node, const std::string& where) const {
  if (!node.extras.IsObject() || !node.extras.Has("housing_of")) return -1;
  const std::string w = at(where, "extras.housing_of");
  const tinygltf::Value& v = node.extras.Get("housing_of");
  const double d = v.IsNumber() ? v.GetNumberAsDouble() : -1;
  if (!v.IsNumber() || d != std::floor(d) || d < 0) fault(w, "not a node index");
  if (d >= static_cast<double>(model_.nodes.size())) fault(w, "no node {}", d);
  const int light = static_cast<int>(d);
  if (!carries_light(model_.nodes[light])) fault(w, "node {} carries no light", light);
  return light;
}

void Reader::read_node(int root, const Mat4& parent) {
  // Depth first without recursion: a deep hierarchy cannot overflow the stack.
  struct Item {
    int node;
    Mat4 parent;
    std::string where;  // how the node was reached
    int housing;        // the housing_of above the node; -1 none
  };
  std::vector<Item> stack{{root, parent, "", -1}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const int index = item.node;
    if (index < 0 || static_cast<std::size_t>(index) >= model_.nodes.size()) fault(item.where, "no node {}", index);
    if (visited_[index]) fault(item.where, "node {} is reached twice: the nodes must form a tree", index);
    visited_[index] = true;
    const tinygltf::Node& node = model_.nodes[index];
    const std::string where = fmt::format("nodes[{}]", index);
    const Mat4 world = multiply(item.parent, local_matrix(node, where));
    // A housing_of holds for the node's subtree; a light node's own mesh is its own light's body.
    const int declared = housing_of(node, where);
    const int subtree_housing = declared >= 0 ? declared : item.housing;
    const int housing = declared >= 0 ? declared : carries_light(node) ? index : item.housing;

    if (node.mesh >= 0) {
      if (static_cast<std::size_t>(node.mesh) >= model_.meshes.size()) fault(at(where, "mesh"), "no mesh {}", node.mesh);
      const tinygltf::Mesh& mesh = model_.meshes[node.mesh];
      const std::string mw = fmt::format("meshes[{}]", node.mesh);
      Placement placement;
      placement.world = world;
      placement.housing = housing;
      // The default pose: the node's weights, else the mesh's; none, all zero.
      placement.weights = !node.weights.empty() ? node.weights : mesh.weights;
      const std::string ww = at(!node.weights.empty() ? where : mw, "weights");
      for (double w : placement.weights)
        if (!std::isfinite(w)) fault(ww, "not finite");
      if (!placement.weights.empty())
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p)
          if (mesh.primitives[p].targets.size() != placement.weights.size())
            fault(ww, "{} weights for the {} morph targets of {}", placement.weights.size(),
                  mesh.primitives[p].targets.size(), at(at(mw, "primitives"), p));
      // A skinned mesh is placed by its joints alone, the node's own transform ignored.
      if (node.skin >= 0) placement.joints = &skin_matrices(node.skin, at(where, "skin"));
      const auto instancing = node.extensions.find("EXT_mesh_gpu_instancing");
      if (instancing != node.extensions.end() && node.skin < 0) {
        read_instances(node, index, placement, instancing->second);
      } else {
        // A skin places the vertices in the world itself: no instance could place them again.
        if (instancing != node.extensions.end()) ++skinned_instances_;
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
          TriangleMesh placed = read_primitive(mesh.primitives[p], at(at(mw, "primitives"), p), placement);
          for (const Vec3& v : placed.positions) extend_bounds(v);
          scene_.meshes.push_back(std::move(placed));
        }
      }
    }
    if (node.camera >= 0) read_camera(node, index, world);
    read_lights(node, index, world);
    // Children pushed in reverse so they come off the stack in order.
    for (std::size_t c = node.children.size(); c-- > 0;)
      stack.push_back({node.children[c], world, at(at(where, "children"), c), subtree_housing});
  }
}

Mat4 Reader::world_of(int index, const std::string& where) {
  if (parents_.empty() && !model_.nodes.empty()) {
    parents_.assign(model_.nodes.size(), -1);
    for (std::size_t n = 0; n < model_.nodes.size(); ++n)
      for (int c : model_.nodes[n].children)
        if (c >= 0 && static_cast<std::size_t>(c) < model_.nodes.size()) parents_[c] = static_cast<int>(n);
  }
  if (index < 0 || static_cast<std::size_t>(index) >= model_.nodes.size()) fault(where, "no node {}", index);
  // Up to the root or a node already known, then the matrices down again;
  // a chain longer than the nodes is a cycle.
  std::vector<int> chain{index};
  while (!worlds_.count(chain.back()) && parents_[chain.back()] >= 0) {
    if (chain.size() > model_.nodes.size()) fault(where, "node {}'s parents form a cycle", index);
    chain.push_back(parents_[chain.back()]);
  }
  Mat4 world = kIdentity;
  if (auto it = worlds_.find(chain.back()); it != worlds_.end()) {
    world = it->second;
    chain.pop_back();
  }
  for (std::size_t k = chain.size(); k-- > 0;) {
    world = multiply(world, local_matrix(model_.nodes[chain[k]], fmt::format("nodes[{}]", chain[k])));
    worlds_[chain[k]] = world;
  }
  return world;
}

const std::vector<Mat4>& Reader::skin_matrices(int skin, const std::string& where) {
  if (auto it = skins_.find(skin); it != skins_.end()) return it->second;
  if (static_cast<std::size_t>(skin) >= model_.skins.size()) fault(where, "no skin {}", skin);
  const tinygltf::Skin& s = model_.skins[skin];
  const std::string sw = fmt::format("skins[{}]", skin);
  if (s.joints.empty()) fault(at(sw, "joints"), "no joints");
  std::vector<double> inverse;
  if (s.inverseBindMatrices >= 0) {
    inverse = read_accessor(s.inverseBindMatrices, at(sw, "inverseBindMatrices"), TINYGLTF_TYPE_MAT4,
                            {TINYGLTF_COMPONENT_TYPE_FLOAT});
    if (inverse.size() < 16 * s.joints.size())
      fault(at(sw, "inverseBindMatrices"), "{} matrices for {} joints", inverse.size() / 16, s.joints.size());
  }
  std::vector<Mat4> matrices;
  for (std::size_t j = 0; j < s.joints.size(); ++j) {
    Mat4 bind = kIdentity;
    if (!inverse.empty()) std::copy(inverse.begin() + 16 * j, inverse.begin() + 16 * (j + 1), bind.begin());
    matrices.push_back(multiply(world_of(s.joints[j], at(at(sw, "joints"), j)), bind));
  }
  return skins_[skin] = std::move(matrices);
}

GltfScene Reader::read() {
  // The raw JSON was checked first (prelude); this holds where it could not be parsed.
  for (std::size_t i = 0; i < model_.extensionsRequired.size(); ++i)
    if (!handled_extension(model_.extensionsRequired[i]))
      fault(at("extensionsRequired", i), "extension \"{}\" is required but not supported", model_.extensionsRequired[i]);
  for (const std::string& name : model_.extensionsUsed) quantized_ = quantized_ || name == "KHR_mesh_quantization";
  std::uint64_t bytes = 0;
  for (const auto& b : model_.buffers) bytes += b.data.size();
  if (bytes > limits_.buffer_bytes)
    fault("buffers", "{} bytes, more than the limit of {}", bytes, limits_.buffer_bytes);

  if (model_.scenes.empty()) fault("scenes", "the file has no scene");
  const int chosen = model_.defaultScene >= 0 ? model_.defaultScene : 0;
  if (static_cast<std::size_t>(chosen) >= model_.scenes.size()) fault("scene", "no scene {}", chosen);
  visited_.assign(model_.nodes.size(), false);
  const tinygltf::Scene& s = model_.scenes[chosen];
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    const std::string where = at(at(fmt::format("scenes[{}]", chosen), "nodes"), i);
    if (s.nodes[i] < 0 || static_cast<std::size_t>(s.nodes[i]) >= model_.nodes.size())
      fault(where, "no node {}", s.nodes[i]);
    read_node(s.nodes[i], kIdentity);
  }
  surface_warnings();
  return std::move(scene_);
}

}  // namespace renderer::gltf
