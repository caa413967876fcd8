// libFuzzer target: the glTF reader. It must return a scene or an error that starts with the
// file's name, never crash, and a scene it accepts must go into the geometry without further
// checks and give lights and cameras the renderer can use as they are.
#include "fuzz/fuzz_support.h"
#include "renderer/gltf/gltf_scene.h"
#include "renderer/tracing/geometry.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool unit(const renderer::Vec3& v) { return renderer::is_finite(v) && std::fabs(renderer::length(v) - 1) < 1e-9; }

void check_scene(const renderer::GltfScene& s) {
  renderer::Geometry geometry;
  for (const auto& mesh : s.meshes)
    if (!geometry.add(mesh)) fuzz::broken("the reader accepted a mesh the geometry refuses");
  for (const auto& set : s.instances)
    if (!geometry.add(set)) fuzz::broken("the reader accepted instances the geometry refuses");
  for (const auto& camera : s.cameras) {
    if (!renderer::is_finite(camera.position) || !unit(camera.forward) || !unit(camera.up))
      fuzz::broken("camera frame not sound");
    {
      const auto c = renderer::Camera::make(renderer::camera_settings(camera, 64, 48), 64, 48);
      if (!c) fuzz::broken("a camera the renderer refuses");
      if (const auto hit = geometry.intersect(c->pixel_ray(32, 24))) {
        if (!(hit->distance > 0) || !renderer::is_finite(hit->point) || !unit(hit->normal) || !renderer::is_finite(hit->albedo))
          fuzz::broken("a hit that is not sound", hit->distance);
        for (const auto& light : s.lights) (void)geometry.occluded(hit->point, light.position);
      }
    }
  }
  for (const auto& light : s.lights) {
    if (!renderer::is_finite(light.position) || !unit(light.direction) || !unit(light.c0))
      fuzz::broken("light position, direction or c0 not sound");
    if (std::fabs(renderer::dot(light.direction, light.c0)) > 1e-6) fuzz::broken("c0 not perpendicular");
    if (light.kind == renderer::GltfLightKind::profile && light.profile >= s.profiles.size())
      fuzz::broken("a light's profile index past the end");
    if (!(light.multiplier >= 0) || !std::isfinite(light.multiplier) || !renderer::is_finite(light.color))
      fuzz::broken("light multiplier or colour");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  renderer::GltfLimits limits;
  limits.external_files = false;  // only what the input holds
  limits.triangles = 1'000'000;
  limits.accessor_elements = 1'000'000;
  limits.image_pixels = 1 << 20;
  limits.instances = 100'000;
  const auto scene = renderer::parse_gltf(bytes, "fuzz.gltf", fuzz::scratch().path(), limits);
  if (scene) check_scene(*scene);
  else if (scene.error().text().rfind("fuzz.gltf: ", 0) != 0) fuzz::broken("an error that does not start with the file's name");
  return 0;
}
