// The scene file's lights: the library's, and the directional ones the renderer lights itself.

#include "renderer/scenes/scene_file_reader.h"

#include <cmath>

namespace renderer::scene_file_detail {

SceneLight SceneReader::read_light(const json& v, const std::string& path, const Scene& scene) const {
  expect_object(v, path);
  allow_keys(v, path, {"name", "position", "direction", "c0", "decay", "tilt"});
  SceneLight light;
  light.name = unique_name(v, path, scene.lights, "light");
  light.position = vec3(require(v, path, "position"), member(path, "position"));
  light.direction = normalize(nonzero_vec3(require(v, path, "direction"), member(path, "direction")));
  const Vec3& d = light.direction;
  Vec3 c0;
  if (const json* c = find(v, "c0")) {
    c0 = normalize(nonzero_vec3(*c, member(path, "c0")));
  } else {
    // The world axis most nearly perpendicular to the axis (x first on ties).
    const double ax = std::abs(d.x), ay = std::abs(d.y), az = std::abs(d.z);
    c0 = ax <= ay && ax <= az ? Vec3{1, 0, 0} : ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
  }
  const Vec3 perpendicular = c0 - d * dot(c0, d);
  if (length(perpendicular) < 1e-6) fail(member(path, "c0"), "parallel to direction");
  light.c0 = normalize(perpendicular);
  if (const json* k = find(v, "decay")) light.decay = number(*k, member(path, "decay"));
  if (const json* t = find(v, "tilt")) light.tilt = number(*t, member(path, "tilt"));
  return light;
}

DirectionalLight SceneReader::read_directional_light(const json& v, const std::string& path) const {
  expect_object(v, path);
  allow_keys(v, path, {"direction", "illuminance", "color"});
  DirectionalLight light;
  light.direction = normalize(nonzero_vec3(require(v, path, "direction"), member(path, "direction")));
  const double lux = number(require(v, path, "illuminance"), member(path, "illuminance"));
  if (!(lux >= 0)) fail(member(path, "illuminance"), "must not be negative");
  Vec3 color{1, 1, 1};
  if (const json* c = find(v, "color")) {
    color = vec3(*c, member(path, "color"));
    if (color.x < 0 || color.y < 0 || color.z < 0) fail(member(path, "color"), "must not be negative");
  }
  light.illuminance = color * lux;
  if (!is_finite(light.illuminance)) fail(member(path, "illuminance"), "times the colour is not finite");
  return light;
}

}  // namespace renderer::scene_file_detail
