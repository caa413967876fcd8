// libFuzzer target: the scene file loader. It throws nothing (anything thrown escapes and
// aborts), names the file in each error, and a scene it accepts must give a camera and lights that the renderer
// can use without further checks.
#include "fuzz/fuzz_support.h"
#include "renderer/images/image.h"
#include "renderer/scenes/scene_file.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool unit(const renderer::Vec3& v) { return renderer::is_finite(v) && std::fabs(renderer::length(v) - 1) < 1e-9; }

void check_ray(const renderer::Ray& ray) {
  if (!renderer::is_finite(ray.origin)) fuzz::broken("camera ray origin not finite");
  if (!unit(ray.direction)) fuzz::broken("camera ray direction not unit length", renderer::length(ray.direction));
}

void check_scene(const renderer::Scene& s) {
  if (s.width < 1 || s.height < 1 || s.width > renderer::kMaxImageSide || s.height > renderer::kMaxImageSide ||
      static_cast<long long>(s.width) * s.height > renderer::kMaxImagePixels)
    fuzz::broken("image size out of range");
  if (s.camera.image_width() != s.width || s.camera.image_height() != s.height) fuzz::broken("camera size");
  check_ray(s.camera.pixel_ray(0, 0));
  check_ray(s.camera.pixel_ray(s.width - 1, s.height - 1, 3, 4));
  // What the renderer does first with the geometry: a primary ray, then shadow rays to the lights.
  const renderer::Ray centre = s.camera.pixel_ray(s.width / 2, s.height / 2);
  check_ray(centre);
  if (const auto hit = s.geometry.intersect(centre)) {
    if (!(std::isfinite(hit->distance) && hit->distance > 0) || !renderer::is_finite(hit->point) || !unit(hit->normal))
      fuzz::broken("a hit with a distance, point or normal that is not sound", hit->distance);
    for (const auto& light : s.lights) (void)s.geometry.occluded(hit->point, light.position);
  }
  for (const auto& light : s.lights) {
    if (light.name.empty() || !renderer::is_finite(light.position) || !std::isfinite(light.decay))
      fuzz::broken("light name, position or decay");
    if (!unit(light.direction) || !unit(light.c0)) fuzz::broken("light direction or c0 not unit length");
    if (std::fabs(renderer::dot(light.direction, light.c0)) > 1e-6) fuzz::broken("c0 not perpendicular");
  }
  for (const auto& entry : s.setup) {
    for (std::size_t index : entry.lights)
      if (index >= s.lights.size()) fuzz::broken("setup names a light index past the end");
    const renderer::SetupRun& run = entry.run;
    for (float c : {run.color.r, run.color.g, run.color.b, run.color.a})
      if (!std::isfinite(c)) fuzz::broken("setup colour not finite");
    if (!std::isfinite(run.factor) || !std::isfinite(run.start) || !std::isfinite(run.stop))
      fuzz::broken("setup factor, start or stop not finite");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto scene = renderer::parse_scene(text, "fuzz.json", fuzz::scratch().path());
  if (scene)
    check_scene(*scene);
  else if (scene.error().path != "fuzz.json" || scene.error().message.empty())
    fuzz::broken("a scene error that does not name the file or says nothing");
  return 0;
}
