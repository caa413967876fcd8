#pragma once

// The glTF extensions the reader acts on: the one list. A file may require
// any of them; another extension it requires is refused, and one it merely
// uses is named in a warning ("ignored: X (optional) on 3 materials").
// Whoever teaches the reader an extension adds its name here.

#include <algorithm>
#include <iterator>
#include <string_view>

namespace renderer::gltf {

inline constexpr std::string_view kHandledExtensions[] = {
    "KHR_lights_punctual",
    "EXT_lights_ies",
    "KHR_draco_mesh_compression",
    "EXT_meshopt_compression",
    "KHR_mesh_quantization",
    "KHR_materials_emissive_strength",
    "KHR_texture_transform",
    "EXT_mesh_gpu_instancing",
};

inline bool handled_extension(std::string_view name) {
  return std::find(std::begin(kHandledExtensions), std::end(kHandledExtensions), name) != std::end(kHandledExtensions);
}

}  // namespace renderer::gltf
