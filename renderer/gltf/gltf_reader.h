#pragma once

// Private to the glTF reader's files (gltf_*.cpp): the fault it throws,
// JSON paths, node transforms, uri helpers and the Reader that walks a
// loaded model.

#include "renderer/gltf/gltf_scene.h"

#include <tiny_gltf.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace renderer::gltf {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// A fault of the file, thrown inside the reader and returned as an Error
// at its door: the reader's many nested checks stay readable.
struct Fault {
  std::string where;  // JSON path; empty: the file as a whole
  std::string what;
};

template <class... Args>
[[noreturn]] void fault(std::string where, fmt::format_string<Args...> format, Args&&... args) {
  throw Fault{std::move(where), fmt::format(format, std::forward<Args>(args)...)};  // caught in parse_gltf
}

inline std::string at(const std::string& base, const std::string& key) { return base.empty() ? key : base + "." + key; }
inline std::string at(const std::string& base, std::size_t index) { return fmt::format("{}[{}]", base, index); }

// ---- node transforms (gltf_transforms.cpp) --------------------------------

// Column-major 4x4, as glTF stores it.
using Mat4 = std::array<double, 16>;

constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Mat4 multiply(const Mat4& a, const Mat4& b);
Vec3 transform_point(const Mat4& m, const Vec3& p);
Vec3 transform_vector(const Mat4& m, const Vec3& v);
double determinant(const Mat4& m);

// Normals by the inverse transpose: its columns are the cofactors (the
// cross products of the other columns) over the determinant. Its sign is
// kept, its size dropped, so a singular matrix still gives directions.
struct NormalMatrix {
  Vec3 c0, c1, c2;
  explicit NormalMatrix(const Mat4& m);
  Vec3 apply(const Vec3& n) const { return c0 * n.x + c1 * n.y + c2 * n.z; }
};

// The node's own matrix, from "matrix" or translation/rotation/scale.
Mat4 local_matrix(const tinygltf::Node& node, const std::string& where);
// T x R x S from a translation, a unit quaternion (x, y, z, w) and a scale.
Mat4 trs_matrix(const Vec3& translation, const double (&rotation)[4], const Vec3& scale);

// The node's frame in the world: origin, -Z and +X (made perpendicular),
// and +Y; scale is dropped.
struct Frame {
  Vec3 origin, forward, right, up;
};

Frame frame(const Mat4& world, const std::string& where);

// ---- uris and the scene's folder (gltf_uris.cpp) ----------------------------

// A data URI's bytes ("data:<mime>[;base64],<payload>"); nothing when
// the uri is not a data URI.
std::optional<std::string> data_uri(const std::string& uri, const std::string& where);
// "%20" and the like in a relative uri.
std::string percent_decode(const std::string& uri);
// The file a relative path names inside `folder`; empty when it would
// leave the folder (an absolute path, "..", a link pointing out).
fs::path inside(const fs::path& folder, const std::string& relative);
// The size of a file that exists, is a regular file and is within `limit`;
// else a Fault at `where` naming the uri ("cannot read "x.bin": no such file").
std::uint64_t readable_file(const fs::path& file, std::uint64_t limit, const std::string& where,
                            const std::string& uri);
std::string read_file_bytes(const fs::path& file, std::uint64_t limit, const std::string& where,
                            const std::string& uri);

// ---- the raw JSON, before tinygltf reads it (gltf_json.cpp) -----------------

// What the look at the raw JSON found, and what it changed so that tinygltf
// can load compressed files.
struct Prelude {
  std::optional<std::string> rewritten;  // what tinygltf reads instead of the file, when it had to change
  std::vector<std::string> warnings;     // one line per ignored extension and kind of object
  // Draco primitives whose indices were taken out of the JSON (tinygltf
  // wants a bufferView for indices, and Draco's have none): mesh,
  // primitive, the indices accessor, to be put back once decoded.
  std::vector<std::array<int, 3>> draco_indices;
  std::vector<int> placeholders;         // EXT_meshopt_compression fallback buffers, loaded as no data
};

// Refuses a required extension the reader does not handle and a buffer
// file that cannot be read, naming their JSON paths (Fault), before
// tinygltf's own checks can fail on them; names the ignored extensions;
// makes Draco primitives and meshopt fallback buffers loadable. `json`:
// the JSON's place in `bytes` (all of a .gltf, a .glb's first chunk).
// JSON that does not parse is left to tinygltf to report.
Prelude prelude(const std::string& bytes, bool binary, std::size_t json_begin, std::size_t json_length,
                const fs::path& folder, const GltfLimits& limits);

// ---- compressed geometry (gltf_compression.cpp) ------------------------------

// Decodes the model's KHR_draco_mesh_compression primitives and
// EXT_meshopt_compression bufferViews into buffers of their own, so that
// the accessors read the decoded data as any other.
void decompress(tinygltf::Model& model, const Prelude& prelude, const GltfLimits& limits);

// ---- the model's walk -------------------------------------------------------

// Where a mesh's vertices go: through the node's world matrix, or, for a
// skinned mesh, through its joints; and the morph target weights.
struct Placement {
  Mat4 world = kIdentity;
  const std::vector<Mat4>* joints = nullptr;  // skinned: each joint's world matrix x its inverse bind matrix
  std::vector<double> weights;                // morph target weights; empty: none apply
  int housing = -1;                           // the meshes' TriangleMesh::housing
};

class Reader {
 public:
  Reader(const tinygltf::Model& model, const fs::path& folder, const GltfLimits& limits)
      : model_(model), folder_(folder), limits_(limits) {}

  GltfScene read();

 private:
  // An accessor's elements, `components` doubles each, in order.
  std::vector<double> read_accessor(int index, const std::string& where, int type,
                                    std::initializer_list<int> component_types);
  // The bytes [offset, offset + length) of a bufferView, checked.
  std::pair<const unsigned char*, std::size_t> view_bytes(int view_index, const std::string& where, int accessor);

  void read_node(int index, const Mat4& parent);
  // A primitive placed by `placement`; counted in the scene's triangles.
  TriangleMesh read_primitive(const tinygltf::Primitive& primitive, const std::string& where,
                              const Placement& placement);
  // The primitive's vertices in the world, morphed and skinned; normals too
  // when it has them. Flips: the vertices whose placement mirrors.
  void place_vertices(const tinygltf::Primitive& primitive, const std::string& where, const Placement& placement,
                      std::size_t vertices, TriangleMesh& mesh, std::vector<bool>& flips);
  // EXT_mesh_gpu_instancing on a node with a mesh, placed by `placement`
  // (gltf_instances.cpp).
  void read_instances(const tinygltf::Node& node, int index, const Placement& placement,
                      const tinygltf::Value& extension);
  void extend_bounds(const Vec3& p);
  // One line for each kind of surface read with a reservation (gltf_meshes.cpp).
  void surface_warnings();
  // A node's world matrix in the default pose, wherever it sits in the node tree.
  Mat4 world_of(int node, const std::string& where);
  const std::vector<Mat4>& skin_matrices(int skin, const std::string& where);
  // The node's "extras.housing_of", checked: the index of a node that carries a light; -1 none.
  int housing_of(const tinygltf::Node& node, const std::string& where) const;
  std::shared_ptr<const Texture> texture(int index, const std::string& where);
  // The uvs a texture reference reads, one per vertex: its TEXCOORD_<texCoord>
  // (or KHR_texture_transform's texCoord) through the transform's offset,
  // rotation and scale. `info` is the reference's JSON path, `primitive` the
  // primitive's.
  std::vector<std::array<double, 2>> texture_uvs(const tinygltf::Primitive& primitive, const std::string& where,
                                                 int tex_coord, const tinygltf::ExtensionMap& extensions,
                                                 const std::string& info, std::size_t vertices);
  void read_camera(const tinygltf::Node& node, int index, const Mat4& world);
  void read_lights(const tinygltf::Node& node, int index, const Mat4& world);
  std::size_t profile_from_file(const std::string& uri, const std::string& where, const std::string& name, int format);
  std::size_t ies_profile(int index, const std::string& where);

  const tinygltf::Model& model_;
  fs::path folder_;
  const GltfLimits& limits_;
  GltfScene scene_;
  std::vector<bool> visited_;
  std::map<int, std::shared_ptr<const Texture>> textures_;
  std::map<int, std::size_t> ies_profiles_;          // EXT_lights_ies index -> profile
  std::map<fs::path, std::size_t> file_profiles_;    // resolved file -> profile
  std::vector<int> parents_;                         // each node's parent; -1 a root
  std::map<int, Mat4> worlds_;                       // node -> world matrix, as far as asked for
  std::map<int, std::vector<Mat4>> skins_;           // skin -> joint matrices
  bool quantized_ = false;                           // KHR_mesh_quantization: integer attributes allowed
  bool bounded_ = false;                             // bounds_min/max hold a point
  std::set<int> blend_materials_;                    // alphaMode BLEND, read as MASK
  std::map<std::pair<int, std::vector<double>>, std::size_t> instanced_meshes_;  // mesh, weights -> set
  std::size_t placements_ = 0;                       // instances read, for the limit
  std::size_t singular_instances_ = 0;               // left out: a zero scale
  std::size_t skinned_instances_ = 0;                // EXT_mesh_gpu_instancing on skinned nodes, not instanced
};

}  // namespace renderer::gltf
