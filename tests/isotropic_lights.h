// Point lights the tests can compute by hand: intensity I (cd) in every direction, shadowed by
// the scene, falling off as 1/d^2: white light in lux.
#pragma once

#include <utility>
#include <vector>

#include "renderer/tracing/geometry.h"
#include "renderer/tracing/transport.h"

namespace test {

class IsotropicLights : public renderer::Illuminator {
 public:
  IsotropicLights(const renderer::Geometry& geometry, std::vector<renderer::Vec3> positions, double intensity)
      : geometry_(geometry), positions_(std::move(positions)), intensity_(intensity) {}
  bool illuminate(const renderer::IlluminationQuery& q, float rgb[3]) const override {
    if (geometry_.occluded(q.point, positions_[q.light])) return false;
    rgb[0] = rgb[1] = rgb[2] = static_cast<float>(intensity_ / (q.distance * q.distance));
    return true;
  }
  const std::vector<renderer::Vec3>& positions() const { return positions_; }

 private:
  const renderer::Geometry& geometry_;
  std::vector<renderer::Vec3> positions_;
  double intensity_;
};

}  // namespace test
