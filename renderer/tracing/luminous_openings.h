// Luminous openings: where a luminaire's light leaves its body, as a camera sees it. An opening
// is a solid in its light's frame that camera rays alone meet: it casts no shadow, reflects
// nothing and lights nothing (the light's point source already carries its flux), but a ray
// that meets it sees the luminance the light sends back along the ray (Illuminator::
// opening_luminance).
#pragma once

#include <cstddef>
#include <optional>

#include "renderer/base/ray.h"
#include "renderer/base/vec3.h"

namespace renderer {

struct OpeningShape {
  // A box [-1, 1]^3, an elliptic cylinder (x^2 + y^2 <= 1, z in [-1, 1]) or an ellipsoid
  // (x^2 + y^2 + z^2 <= 1), in local coordinates scaled by `half`.
  enum class Kind { box, cylinder, ellipsoid };
  std::size_t light = 0;  // index into the scene's lights
  Kind kind = Kind::box;
  Vec3 centre;            // world
  Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // unit, perpendicular: the local x, y, z in the world
  Vec3 half;              // half extents along the axes, >= 0; 0: flat along that axis (a face seen from
                          // either side). A cylinder's x and y and an ellipsoid's three are > 0.
};

// The distance along the ray (unit direction) to where it enters the solid, when it does so at a
// distance in (0, t_max]; nothing otherwise: a ray that misses, starts inside or enters beyond
// t_max, or runs within a flat opening's plane.
std::optional<double> enter_opening(const OpeningShape& opening, const Ray& ray, double t_max);

}  // namespace renderer
