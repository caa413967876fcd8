// The scene file of the render command: JSON, read into the structs below. Its keys, their
// types, defaults and limits are documented once, for users, in docs/scene-file.md; the setup
// entries' keys are the setup shader's parameters (setup_run.h).
//
// Relative paths ("library", "file") resolve against the scene file's folder; a "library"
// without a folder stays a bare name. Every fault is an error naming its place: the error's
// path is the file, its message starts with the JSON path (its line is the file's line for a
// JSON syntax error only):
//   scene.json: setup[1].lights[0]: no light named "L9"
#pragma once

#include "renderer/base/camera.h"
#include "renderer/base/setup_run.h"
#include "renderer/base/vec3.h"
#include "renderer/error.h"
#include "renderer/tracing/geometry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace renderer {

struct SceneLight {
  std::string name;
  Vec3 position;
  Vec3 direction;  // unit
  Vec3 c0;         // unit, perpendicular to direction (the given c0 made perpendicular)
  double decay = 2;
  double tilt = 0;  // degrees
  // glTF lights: the tilt is the angle between `direction` and straight down (-y), the design
  // position of a luminaire whose file has a TILT table, instead of `tilt`.
  bool tilt_from_direction = false;
  // 0 or more: the meshes with this housing id (TriangleMesh::housing) are the light's luminaire
  // body and cast no shadow for it. A glTF light's is its node's index; -1: none.
  int housing = -1;
};

// One run of the setup shader: its values as read (the file resolved; no
// light tags yet) and the lights it names.
struct SceneSetup {
  SetupRun run;                // run.lights stays empty: the scene has no light tags yet
  std::vector<size_t> lights;  // indices into Scene::lights, in the file's order
  // A profile from a glTF file that is no file of its own (or is made for a
  // punctual light): its bytes, handed to the renderer as an in-memory
  // file; run.file is then empty. The name stands for it in messages.
  std::string embedded;
  std::string embedded_name;
};

// A rectangle of measuring points: the centres of its nu x nv cells,
// measuring the light that arrives on the side `normal` faces.
struct SceneGrid {
  std::string name;
  Vec3 origin, u, v;
  int nu = 1, nv = 1;
  Vec3 normal;  // unit

  // Cell (i, j)'s centre, i along u, j along v.
  Vec3 point(int i, int j) const { return origin + u * ((i + 0.5) / nu) + v * ((j + 0.5) / nv); }
};

constexpr long kMaxGridPoints = 1000000;

struct Scene {
  std::filesystem::path path;                    // the scene file as given
  std::optional<std::filesystem::path> library;  // a bare name or a resolved path; none: the default library
  int width = 640, height = 400;                 // image size in pixels
  Camera camera;                                 // for that image size
  std::vector<SceneLight> lights;                // the library's lights, through its light shader
  std::vector<DirectionalLight> directional_lights;  // lit by the renderer itself
  Geometry geometry;
  std::vector<SceneSetup> setup;
  std::vector<SceneGrid> grids;
  // What the scene's files hold that the render leaves out or reads with a
  // reservation, one line each naming its file ("room.gltf: ignored:
  // KHR_materials_sheen (optional) on 3 materials"); the commands show them as warnings.
  std::vector<std::string> warnings;

  std::vector<Vec3> light_positions() const;  // in the order of `lights`
  std::vector<int> light_housings() const;    // SceneLight::housing, in the order of `lights`
};

struct SceneOptions {
  std::string camera;  // a glTF camera's name or index; empty: the file's first
};

// Reads and checks a scene file: JSON, or a .gltf / .glb file alone.
Expected<Scene> read_scene_file(const std::filesystem::path& path, const SceneOptions& options = {});

// The same for JSON text: `name` is the errors' path, `folder` anchors
// relative paths.
Expected<Scene> parse_scene(const std::string& text, const std::string& name, const std::filesystem::path& folder,
                            const SceneOptions& options = {});

}  // namespace renderer
