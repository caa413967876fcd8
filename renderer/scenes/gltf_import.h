// A glTF file made part of a render scene: its meshes into the geometry,
// its lights into the scene's lights, and one setup run of the shader
// library per group of lights that share a profile and its settings, so
// the library equips them as it would in a production scene.
//
// A run's colour is the lights' colour with alpha = multiplier x the
// profile's peak candela: the library scales r, g and b by the alpha, the
// renderer's profile sample is relative to the peak, so the light gives the
// profile's absolute candela times the multiplier. The runs use inverse
// square falloff (start 0, stop the light's range or 1e30) and shadows.
// Punctual lights get a profile made here: uniform for a point light, the
// cone's smooth edge for a spot light. Profiles that are not files (data
// URIs, bufferViews, the generated ones) reach the renderer as files that
// exist only in memory (MemoryFile).
#pragma once

#include "renderer/error.h"
#include "renderer/gltf/gltf_scene.h"
#include "renderer/scenes/scene_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace renderer {

struct GltfImport {
  std::vector<SceneSetup> setup;     // the runs, lights filled (indices into Scene::lights)
  std::optional<GltfCamera> camera;  // the chosen camera; none when the file has none
  Vec3 bounds_min, bounds_max;       // of the file's meshes
  bool has_meshes = false;
  std::vector<std::string> warnings;  // the file's, each starting with its name: "room.gltf: ignored: ..."
};

// Reads `file` and adds its meshes (and instances) to scene.geometry, its
// directional lights to scene.directional_lights and its other lights to
// scene.lights (a name already taken gets " (2)", " (3)", ...). The error
// names the file and the JSON path.
Expected<GltfImport> import_gltf(Scene& scene, const std::filesystem::path& file, const std::string& camera_choice,
                                 const GltfLimits& limits = {});

// Appends the import's runs to scene.setup, leaving out every light that a
// setup entry of the scene already names (the scene's own entry decides).
void add_gltf_setup(Scene& scene, const GltfImport& import);

// The image width / height a glTF camera asks for: its aspectRatio, or
// xmag / ymag; `otherwise` for a perspective camera that gives none.
// Within 1/16 to 16.
double camera_aspect(const GltfCamera& camera, double otherwise);

// The view of a scene without a camera: from in front (+z) and a little
// above, looking at the centre of the box lo..hi, 50 degrees across, from
// the nearest distance at which every corner of the box lies inside both
// the horizontal and the vertical field of view of a width x height image,
// with 5 % of each half-field's tangent to spare.
CameraSettings framing_settings(const Vec3& lo, const Vec3& hi, int width, int height);

// The render camera: the import's, or framing_settings of its meshes (of
// the box -1..1 when it has none) when the file has no camera. Fails as
// Camera::make (which the reader's checks should leave nothing to).
Expected<Camera> import_camera(const GltfImport& import, int width, int height);

// The IES text of a punctual light's distribution: relative, peak 1.
std::string punctual_profile(const GltfLight& light);

// A file that exists only in memory, for the renderer to read a profile
// from by path. Closed (and gone) with the object.
class MemoryFile {
 public:
  static Expected<MemoryFile> create(const std::string& bytes, const std::string& name);
  MemoryFile(MemoryFile&& other) noexcept;
  MemoryFile& operator=(MemoryFile&&) = delete;
  MemoryFile(const MemoryFile&) = delete;
  ~MemoryFile();
  const std::string& path() const { return path_; }

 private:
  MemoryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace renderer
