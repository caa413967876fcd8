// The scene file: its document, image, camera and objects; reading from
// text or file, glTF scenes included.

#include "renderer/scenes/scene_file.h"
#include "renderer/scenes/gltf_import.h"
#include "renderer/scenes/scene_file_reader.h"

#include "renderer/images/image.h"
#include "common/file_extension.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace renderer {
namespace scene_file_detail {

Scene SceneReader::read(const json& root) {
  if (!root.is_object()) invalid(name_, "expected a JSON object at the top level");
  allow_keys(root, "", {"library", "gltf", "image", "camera", "lights", "directional_lights", "objects", "setup", "grids"});
  Scene scene;
  if (const json* v = find(root, "library")) {
    // A bare name is looked up in the trusted shader folders, not beside the scene.
    const fs::path name(string(*v, "library"));
    scene.library = name.empty() || name.has_parent_path() ? path_value(*v, "library") : name;
  }
  std::optional<GltfImport> imported;
  if (const json* v = find(root, "gltf")) {
    auto read = import_gltf(scene, path_value(*v, "gltf"), options_.camera);
    if (!read) fail("gltf", "{}", read.error().text());
    imported = std::move(*read);
    scene.warnings = imported->warnings;
  } else if (!options_.camera.empty()) {
    fail("--camera", "\"{}\": the scene has no \"gltf\" file to choose a camera from", options_.camera);
  }
  // The view: the glTF camera --camera names, over the scene's own; else the scene's own; else
  // the file's first camera; else the framing of the file's meshes.
  const json* own_camera = find(root, "camera");
  const bool gltf_view = imported && (!options_.camera.empty() || !own_camera);
  if (!own_camera && !gltf_view) require(root, "", "camera");
  const double aspect =
      gltf_view && imported->camera ? camera_aspect(*imported->camera, kDefaultAspect) : kDefaultAspect;
  size_image(find(root, "image"), "image", aspect, scene);
  // Checked even when --camera sets it aside: the file stays valid for the next run without it.
  if (own_camera) scene.camera = read_camera(*own_camera, "camera", scene.width, scene.height);
  if (gltf_view) {
    Expected<Camera> camera = import_camera(*imported, scene.width, scene.height);
    if (!camera) fail("gltf", "{}", camera.error().message);
    scene.camera = *camera;
  }
  if (const json* v = find(root, "lights")) {
    expect_array(*v, "lights");
    for (size_t i = 0; i < v->size(); ++i) scene.lights.push_back(read_light((*v)[i], element("lights", i), scene));
  }
  if (const json* v = find(root, "directional_lights")) {
    expect_array(*v, "directional_lights");
    for (size_t i = 0; i < v->size(); ++i)
      scene.directional_lights.push_back(read_directional_light((*v)[i], element("directional_lights", i)));
  }
  if (const json* v = find(root, "objects")) {
    expect_array(*v, "objects");
    for (size_t i = 0; i < v->size(); ++i) read_object((*v)[i], element("objects", i), scene.geometry);
  }
  if (const json* v = find(root, "setup")) {
    expect_array(*v, "setup");
    for (size_t i = 0; i < v->size(); ++i) scene.setup.push_back(read_setup((*v)[i], element("setup", i), scene));
  }
  if (imported) add_gltf_setup(scene, *imported);
  if (const json* v = find(root, "grids")) {
    expect_array(*v, "grids");
    for (size_t i = 0; i < v->size(); ++i) scene.grids.push_back(read_grid((*v)[i], element("grids", i), scene));
  }
  return scene;
}

void SceneReader::size_image(const json* v, const std::string& path, double aspect, Scene& scene) const {
  std::optional<int> width, height;
  if (v) {
    expect_object(*v, path);
    allow_keys(*v, path, {"width", "height"});
    auto side = [&](const char* key, std::optional<int>& out) {
      if (const json* s = find(*v, key)) {
        out = integer(*s, member(path, key));
        if (*out < 1 || *out > kMaxImageSide) fail(member(path, key), "must be 1 to {}", kMaxImageSide);
      }
    };
    side("width", width);
    side("height", height);
  }
  // A side left out follows the view's aspect ratio from the other.
  const double w = width ? *width : height ? *height * aspect : kDefaultWidth;
  const double h = height ? *height : w / aspect;
  const auto rounded = [](double side) { return std::max(1.0, std::round(side)); };
  if (rounded(w) > kMaxImageSide || rounded(h) > kMaxImageSide)
    fail(path, "{}x{} at the view's aspect ratio {:.4g} has a side of more than {} pixels; give both sides",
         rounded(w), rounded(h), aspect, kMaxImageSide);
  scene.width = static_cast<int>(rounded(w));
  scene.height = static_cast<int>(rounded(h));
  if (static_cast<long long>(scene.width) * scene.height > kMaxImagePixels)
    fail(path, "{}x{} is more than {} pixels", scene.width, scene.height, kMaxImagePixels);
}

Camera SceneReader::read_camera(const json& v, const std::string& path, int width, int height) const {
  expect_object(v, path);
  CameraSettings settings;
  if (const json* p = find(v, "projection")) {
    const std::string projection = string(*p, member(path, "projection"));
    if (projection == "perspective")
      settings.projection = Projection::perspective;
    else if (projection == "orthographic")
      settings.projection = Projection::orthographic;
    else
      fail(member(path, "projection"), "expected \"perspective\" or \"orthographic\"");
  }
  const bool perspective = settings.projection == Projection::perspective;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() == "fov" && !perspective) fail(member(path, "fov"), "only for a perspective camera");
    if (it.key() == "width" && perspective) fail(member(path, "width"), "only for an orthographic camera");
  }
  allow_keys(v, path, {"projection", "position", "look_at", "up", "fov", "width"});
  settings.position = vec3(require(v, path, "position"), member(path, "position"));
  settings.look_at = vec3(require(v, path, "look_at"), member(path, "look_at"));
  if (settings.look_at == settings.position) fail(member(path, "look_at"), "equals the position");
  if (const json* u = find(v, "up")) settings.up = nonzero_vec3(*u, member(path, "up"));
  if (length(cross(normalize(settings.look_at - settings.position), normalize(settings.up))) < 1e-9)
    fail(member(path, "up"), "parallel to the viewing direction");
  if (perspective) {
    settings.fov = number(require(v, path, "fov"), member(path, "fov"));
    if (!(settings.fov > 0 && settings.fov < 180)) fail(member(path, "fov"), "must be between 0 and 180 degrees");
  } else {
    settings.width = coordinate(require(v, path, "width"), member(path, "width"));
    if (!(settings.width > 0)) fail(member(path, "width"), "must be positive");
  }
  Expected<Camera> camera = Camera::make(settings, width, height);
  if (!camera) fail(path, "{}", camera.error().message);  // the checks above should leave nothing to this
  return *camera;
}

Vec3 SceneReader::albedo(const json& obj, const std::string& path) const {
  const json* a = find(obj, "albedo");
  if (!a) return {0.8, 0.8, 0.8};
  const Vec3 r = vec3(*a, member(path, "albedo"));
  if (r.x < 0 || r.y < 0 || r.z < 0) fail(member(path, "albedo"), "must not be negative");
  return r;
}

void SceneReader::read_object(const json& v, const std::string& path, Geometry& geometry) const {
  expect_object(v, path);
  const std::string type = string(require(v, path, "type"), member(path, "type"));
  if (type == "plane") {
    allow_keys(v, path, {"type", "point", "normal", "albedo"});
    Plane p;
    p.point = vec3(require(v, path, "point"), member(path, "point"));
    p.normal = nonzero_vec3(require(v, path, "normal"), member(path, "normal"));
    p.albedo = albedo(v, path);
    add(geometry, p, path);
  } else if (type == "sphere") {
    allow_keys(v, path, {"type", "center", "radius", "albedo"});
    Sphere s;
    s.center = vec3(require(v, path, "center"), member(path, "center"));
    s.radius = coordinate(require(v, path, "radius"), member(path, "radius"));
    if (!(s.radius > 0)) fail(member(path, "radius"), "must be positive");
    s.albedo = albedo(v, path);
    add(geometry, s, path);
  } else if (type == "box") {
    allow_keys(v, path, {"type", "min", "max", "albedo"});
    Box b;
    b.min = vec3(require(v, path, "min"), member(path, "min"));
    b.max = vec3(require(v, path, "max"), member(path, "max"));
    if (!(b.min.x < b.max.x && b.min.y < b.max.y && b.min.z < b.max.z))
      fail(member(path, "max"), "must be above min on every axis");
    b.albedo = albedo(v, path);
    add(geometry, b, path);
  } else {
    fail(member(path, "type"), "unknown object type \"{}\" (expected plane, sphere or box)", type);
  }
}

}  // namespace scene_file_detail

using scene_file_detail::Invalid;
using scene_file_detail::kDefaultAspect;
using scene_file_detail::kDefaultWidth;
using scene_file_detail::SceneReader;
using scene_file_detail::parse_json;
namespace fs = std::filesystem;

std::vector<Vec3> Scene::light_positions() const {
  std::vector<Vec3> positions;
  positions.reserve(lights.size());
  for (const SceneLight& light : lights) positions.push_back(light.position);
  return positions;
}

std::vector<int> Scene::light_housings() const {
  std::vector<int> housings;
  housings.reserve(lights.size());
  for (const SceneLight& light : lights) housings.push_back(light.housing);
  return housings;
}

Expected<Scene> parse_scene(const std::string& text, const std::string& name, const fs::path& folder,
                            const SceneOptions& options) {
  try {
    return SceneReader(name, folder, options).read(parse_json(text, name));
  } catch (const Invalid& e) {
    return tl::unexpected(e.error);
  }
}

Expected<Scene> read_scene_file(const fs::path& path, const SceneOptions& options) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fail(path.string(), 0, "is a folder, not a scene file");
  const std::string extension = jupo::lowercase_extension(path);
  if (extension == ".gltf" || extension == ".glb") {
    Scene scene;
    scene.path = path;
    auto imported = import_gltf(scene, path, options.camera);
    if (!imported) return tl::unexpected(imported.error());
    scene.warnings = imported->warnings;
    const double aspect = imported->camera ? camera_aspect(*imported->camera, kDefaultAspect) : kDefaultAspect;
    scene.width = kDefaultWidth;
    scene.height = std::max(1, static_cast<int>(std::lround(kDefaultWidth / aspect)));
    Expected<Camera> camera = import_camera(*imported, scene.width, scene.height);
    if (!camera) return fail(path.string(), 0, "{}", camera.error().message);
    scene.camera = *camera;
    add_gltf_setup(scene, *imported);
    return scene;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.string(), 0, "cannot open: {}", errno_text(errno));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(path.string(), 0, "cannot read");
  auto scene = parse_scene(text, path.string(), path.parent_path(), options);
  if (scene) scene->path = path;
  return scene;
}

}  // namespace renderer
