// The walk of the default scene's node tree, and the checks of the model as a whole.

#include "renderer/gltf/gltf_reader.h"

#include <set>

namespace renderer::gltf {

void Reader::read_node(int root, const Mat4& parent) {
  // Depth first without recursion: a deep hierarchy cannot overflow the stack.
  struct Item {
    int node;
    Mat4 parent;
    std::string where;  // how the node was reached
  };
  std::vector<Item> stack{{root, parent, ""}};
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

    if (node.mesh >= 0) {
      if (static_cast<std::size_t>(node.mesh) >= model_.meshes.size()) fault(at(where, "mesh"), "no mesh {}", node.mesh);
      const tinygltf::Mesh& mesh = model_.meshes[node.mesh];
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p)
        read_primitive(mesh.primitives[p], at(at(fmt::format("meshes[{}]", node.mesh), "primitives"), p), world);
    }
    if (node.camera >= 0) read_camera(node, index, world);
    read_lights(node, index, world);
    // Children pushed in reverse so they come off the stack in order.
    for (std::size_t c = node.children.size(); c-- > 0;)
      stack.push_back({node.children[c], world, at(at(where, "children"), c)});
  }
}

GltfScene Reader::read() {
  static const std::set<std::string> known{"KHR_lights_punctual", "EXT_lights_ies", "KHR_materials_emissive_strength"};
  for (std::size_t i = 0; i < model_.extensionsRequired.size(); ++i)
    if (!known.count(model_.extensionsRequired[i]))
      fault(at("extensionsRequired", i), "extension \"{}\" is required but not supported", model_.extensionsRequired[i]);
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
  return std::move(scene_);
}

}  // namespace renderer::gltf
