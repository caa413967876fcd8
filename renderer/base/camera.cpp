#include "renderer/base/camera.h"

#include <cmath>
#include <cstdint>

namespace renderer {
namespace {

constexpr double kPi = 3.14159265358979323846;

// splitmix64: a fast, well-mixed hash for the jitter of a pixel sample.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

double unit_interval(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

}  // namespace

Camera::Camera() {
  half_width_ = std::tan(55.0 * kPi / 360.0);
  half_height_ = half_width_;
}

Expected<Camera> Camera::make(const CameraSettings& settings, int image_width, int image_height) {
  if (image_width <= 0 || image_height <= 0)
    return fail("", 0, "camera: image size must be positive");
  if (!is_finite(settings.position) || !is_finite(settings.look_at) || !is_finite(settings.up))
    return fail("", 0, "camera: position, look_at and up must be finite");
  const Vec3 view = settings.look_at - settings.position;
  if (length(view) == 0) return fail("", 0, "camera: look_at equals position");
  if (length(settings.up) == 0) return fail("", 0, "camera: up has zero length");
  Camera c;
  c.projection_ = settings.projection;
  c.position_ = settings.position;
  c.width_ = image_width;
  c.height_ = image_height;
  c.forward_ = normalize(view);
  const Vec3 side = cross(c.forward_, normalize(settings.up));
  if (length(side) < 1e-9) return fail("", 0, "camera: up is parallel to the viewing direction");
  c.right_ = normalize(side);
  c.up_ = cross(c.right_, c.forward_);

  const double aspect = static_cast<double>(image_height) / image_width;
  if (c.projection_ == Projection::perspective) {
    if (!(settings.fov > 0 && settings.fov < 180))
      return fail("", 0, "camera: fov must be between 0 and 180 degrees");
    c.half_width_ = std::tan(settings.fov * kPi / 360.0);
  } else {
    if (!(settings.width > 0) || !std::isfinite(settings.width))
      return fail("", 0, "camera: width must be positive");
    c.half_width_ = settings.width / 2;
  }
  c.half_height_ = c.half_width_ * aspect;
  return c;
}

Ray Camera::ray(double x, double y) const {
  const double sx = (2 * x / width_ - 1) * half_width_;
  const double sy = (1 - 2 * y / height_) * half_height_;
  if (projection_ == Projection::orthographic)
    return Ray{position_ + right_ * sx + up_ * sy, forward_};
  return Ray{position_, normalize(forward_ + right_ * sx + up_ * sy)};
}

std::optional<std::array<double, 2>> Camera::project(const Vec3& point) const {
  const Vec3 d = point - position_;
  double sx = dot(d, right_), sy = dot(d, up_);
  if (projection_ == Projection::perspective) {
    const double depth = dot(d, forward_);
    if (!(depth > 0)) return std::nullopt;
    sx /= depth;
    sy /= depth;
  }
  return std::array<double, 2>{(sx / half_width_ + 1) * width_ / 2, (1 - sy / half_height_) * height_ / 2};
}

Ray Camera::pixel_ray(int i, int j, int sample, int samples) const {
  if (samples <= 1) return ray(i + 0.5, j + 0.5);
  const std::uint64_t seed =
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(j)) << 32 | static_cast<std::uint32_t>(i));
  const std::uint64_t h = mix(seed ^ mix(static_cast<std::uint64_t>(sample)));
  const double u = unit_interval(h);
  const double v = unit_interval(mix(h));
  return ray(i + u, j + v);
}

}  // namespace renderer
