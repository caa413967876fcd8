// The direct light of a bounce vertex: every light in a scene of a few, chosen ones in a
// scene of many (light_selection.h); every directional light in either.

#include "renderer/tracing/transport.h"

#include <algorithm>

namespace renderer {

// One light's share of direct(), as direct() computes it.
Vec3 Transport::one_light(int thread, size_t light, const Vec3& point, const Vec3& normal) const {
  const Vec3 d = lights_[light] - point;
  const double distance = length(d);
  if (!(distance > 0)) return {};  // a light on the point has no direction
  const Vec3 to_light = d * (1.0 / distance);
  const IlluminationQuery q{thread, light, point, normal, to_light, distance};
  float rgb[3] = {0, 0, 0};
  if (!illuminator_.illuminate(q, rgb)) return {};
  const double cosine = std::max(0.0, dot(normal, to_light));
  return Vec3(rgb[0], rgb[1], rgb[2]) * cosine;
}

Vec3 Transport::direct_at_bounce(int thread, const Vec3& point, const Vec3& normal, double u) const {
  return direct_chosen(thread, point, normal, u, light_tree_);
}

LightTree Transport::light_tree(int samples) const {
  // A scene of no more lights than that asks no illuminator what its lights give: every vertex
  // takes them all.
  if (lights_.size() <= static_cast<size_t>(samples)) return LightTree();
  std::vector<LightEmission> emission;
  emission.reserve(lights_.size());
  for (size_t l = 0; l < lights_.size(); ++l) emission.push_back(illuminator_.emission(l));
  return LightTree(lights_, emission, samples);
}

Vec3 Transport::direct_chosen(int thread, const Vec3& point, const Vec3& normal, double u, const LightTree& tree) const {
  if (!tree.active()) return direct(thread, point, normal);
  LightChoice chosen[LightTree::kMaxSamples];
  const int count = tree.select(point, normal, u, chosen);
  Vec3 sum;
  for (int c = 0; c < count; ++c) sum += one_light(thread, chosen[c].light, point, normal) * chosen[c].weight;
  return sum + directional(point, normal);
}

}  // namespace renderer
