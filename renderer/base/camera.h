// The camera that makes primary rays, and the settings a scene gives it.
#pragma once

#include "renderer/base/ray.h"
#include "renderer/base/vec3.h"
#include "renderer/error.h"

#include <array>
#include <optional>

namespace renderer {

enum class Projection { perspective, orthographic };

struct CameraSettings {
  Projection projection = Projection::perspective;
  Vec3 position{0, 0, 0};
  Vec3 look_at{0, 0, -1};
  Vec3 up{0, 1, 0};     // need not be perpendicular to the viewing direction
  double fov = 55;      // perspective: horizontal field of view across the image width, degrees, in (0, 180)
  double width = 2;     // orthographic: world units across the image width, > 0
};

// Makes primary rays. Image coordinates are continuous pixel positions:
// x from 0 (left edge) to the image width, y from 0 (top edge) to the
// height; pixel (i, j) has its centre at (i + 0.5, j + 0.5) and row 0 is
// the top row.
class Camera {
 public:
  // A perspective camera at the origin looking down -z, 55 degrees, 1x1.
  Camera();
  // Fails when the image size is not positive, look_at equals position,
  // up is parallel to the viewing direction, or fov / width is out of
  // range or not finite.
  static Expected<Camera> make(const CameraSettings& settings, int image_width, int image_height);

  int image_width() const { return width_; }
  int image_height() const { return height_; }

  // Ray through the image position (x, y).
  Ray ray(double x, double y) const;
  // Ray for sample `sample` of `samples` of pixel (i, j): the pixel centre
  // when samples is 1, else a jittered position inside the pixel taken
  // from a hash of (i, j, sample), so the same on every run and thread.
  Ray pixel_ray(int i, int j, int sample = 0, int samples = 1) const;
  // The image position (x, y) a point is seen at: the inverse of ray(),
  // inside the image when 0 <= x <= width and 0 <= y <= height. None for a
  // perspective camera's point that is not in front of the eye.
  std::optional<std::array<double, 2>> project(const Vec3& point) const;

 private:
  Projection projection_ = Projection::perspective;
  Vec3 position_;
  Vec3 forward_{0, 0, -1}, right_{1, 0, 0}, up_{0, 1, 0};  // orthonormal
  // Half extents of the image plane: at distance 1 (perspective, tangents)
  // or in world units (orthographic).
  double half_width_ = 0, half_height_ = 0;
  int width_ = 1, height_ = 1;
};

}  // namespace renderer
