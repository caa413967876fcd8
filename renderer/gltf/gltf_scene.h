// glTF 2.0 scenes (.gltf with external or data-URI buffers, .glb) read
// into world-space triangle meshes, cameras and lights for the render
// command.
//
// Read: the default scene (else scene 0) and its node hierarchy (matrix or
// translation/rotation/scale), triangle primitives (mode 4) with or without
// 8/16/32-bit indices, strided and sparse accessors, NORMAL (else face
// normals), Draco and meshopt compressed and quantized geometry, morph
// targets at the default weights, skinned meshes at the rest pose (placed
// by their joints), EXT_mesh_gpu_instancing (the mesh held once, placed by
// each instance), the material's baseColorFactor and baseColorTexture (sRGB
// decoded to linear) with its sampler's wrap modes and KHR_texture_transform,
// alphaMode MASK and alphaCutoff (BLEND read as MASK at 0.5, with a
// warning), perspective and orthographic cameras, and lights:
//   KHR_lights_punctual  point and spot lights (candela), directional lights (lux)
//   EXT_lights_ies       light profiles by uri, data URI or bufferView
//   node extras          {"lightprofile": {"file": "x.ldt", "multiplier": 1,
//                         "color": [1, 1, 1]}}, this project's convention for
//                         profiles (EULUMDAT or IES) without a glTF extension;
//                         {"housing_of": LIGHT_NODE}: the node's meshes are the
//                         body of the luminaire whose light that node carries
// A light sits at its node's origin; its photometric axis (vertical angle 0)
// is the node's -Z, horizontal angle 0 the node's +X; node scale changes
// neither its position's meaning nor its intensity. A directional light's
// light travels along the node's -Z; its position means nothing.
// Materials: doubleSided, and emissiveFactor x KHR_materials_emissive_strength
// x emissiveTexture (sRGB decoded) as the surface's own luminance in cd/m².
//
// Every fault of the file is an Error naming the file and the JSON path:
//   room.gltf: meshes[3].primitives[0].indices: accessor 12 reads past buffer 0
// An extension the file requires and the reader does not read is refused
// before tinygltf looks at the file; one it only uses is a warning
// (GltfScene::warnings). The reader's extensions: gltf_extensions.h.
// Sizes are checked against GltfLimits before anything is allocated for
// them, and files the scene refers to must lie in the scene's folder.
#pragma once

#include "renderer/base/camera.h"
#include "renderer/base/primitives.h"
#include "renderer/base/vec3.h"
#include "renderer/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace renderer {

struct GltfLimits {
  std::uint64_t file_bytes = std::uint64_t{1} << 30;    // the scene file and each file it refers to
  std::uint64_t buffer_bytes = std::uint64_t{1} << 31;  // all buffers together
  std::size_t triangles = 20'000'000;                   // in the whole scene: a mesh that several nodes use
                                                        // counted for each, an instanced mesh once
  std::size_t instances = 1'000'000;                    // EXT_mesh_gpu_instancing placements in the whole scene
  std::size_t accessor_elements = 50'000'000;           // per accessor
  int image_side = 16384;                               // pixels, either side of a texture
  std::uint64_t image_pixels = std::uint64_t{1} << 24;  // per texture
  bool external_files = true;                           // false: only embedded data (fuzzing)
};

struct GltfCamera {
  std::string name;   // the camera's name, else the node's
  std::string where;  // "nodes[4]"
  std::size_t index = 0;  // into the file's cameras
  Projection projection = Projection::perspective;
  Vec3 position, forward{0, 0, -1}, up{0, 1, 0};  // world; forward and up unit
  double yfov = 0.8;    // perspective: vertical field of view, radians
  double aspect = 0;    // perspective: width / height; 0 when the file gives none
  double xmag = 1, ymag = 1;  // orthographic: half width and half height
};

// The render camera's settings for an image of width x height pixels.
CameraSettings camera_settings(const GltfCamera& camera, int width, int height);

struct GltfProfile {
  std::string where;  // where the file defines it: "extensions.EXT_lights_ies.lights[0]"
  std::string name;   // its name in the file, else the file name, else `where`
  int format = 1;     // 1 IES, 2 EULUMDAT
  std::optional<std::filesystem::path> file;  // an external profile, resolved
  std::string data;                           // else the profile's bytes
};

enum class GltfLightKind { profile, point, spot, directional };

struct GltfLight {
  std::string name;   // the node's name, else "node <index>"
  std::string where;  // "nodes[3]"
  int node = -1;      // the node's index: the housing id of its luminaire's body (TriangleMesh::housing)
  GltfLightKind kind = GltfLightKind::profile;
  Vec3 position;                // world
  Vec3 direction{0, 0, -1};     // unit: the node's -Z
  Vec3 c0{1, 0, 0};             // unit, perpendicular to direction: the node's +X
  Vec3 color{1, 1, 1};          // linear
  std::size_t profile = 0;      // profile: index into GltfScene::profiles
  double multiplier = 1;        // profile: scales its candela
  double intensity = 1;         // point, spot: candela; directional: lux on a surface facing it
  double range = 0;             // point, spot: cut-off distance; 0 none
  double inner_cone = 0, outer_cone = 0.7853981633974483;  // spot: radians from the axis
};

struct GltfScene {
  // World space, one per primitive of each node; a luminaire's body has the index of its
  // light's node as its housing: the mesh of a node that carries a light, and the meshes of a
  // node whose extras say {"housing_of": LIGHT_NODE} and of the nodes below it.
  std::vector<TriangleMesh> meshes;
  // EXT_mesh_gpu_instancing: one set per instanced mesh, its primitives in the
  // mesh's own space, each instance a placement in the world.
  std::vector<MeshInstances> instances;
  std::vector<GltfCamera> cameras;   // in the scene's node order (depth first)
  std::vector<GltfLight> lights;     // in the scene's node order
  std::vector<GltfProfile> profiles; // the distinct profiles the lights use
  std::size_t triangles = 0;         // held: an instanced mesh's once
  Vec3 bounds_min, bounds_max;       // of the meshes and instances; both zero when there are none
  // What the file holds that the scene leaves out or reads with a
  // reservation, one line each: "ignored: KHR_materials_sheen (optional) on
  // 3 materials", "alphaMode BLEND read as MASK at 0.5 on 2 materials".
  std::vector<std::string> warnings;
};

// Reads a .gltf or .glb file (told apart by its first bytes).
Expected<GltfScene> read_gltf(const std::filesystem::path& path, const GltfLimits& limits = {});

// The same for the file's bytes: `name` starts the error messages, `folder`
// anchors relative uris.
Expected<GltfScene> parse_gltf(const std::string& bytes, const std::string& name,
                               const std::filesystem::path& folder, const GltfLimits& limits = {});

// The camera named `choice`, or with that index into the file's cameras
// ("2"); an empty choice: the scene's first camera. Nothing when the scene
// has no camera and the choice is empty.
Expected<std::optional<GltfCamera>> choose_camera(const GltfScene& scene, const std::string& choice,
                                                  const std::string& file_name);

}  // namespace renderer
