// Surface points a scene's camera sees, spread over its image: where benchmarks start their
// path vertices.
#pragma once

#include <vector>

#include "renderer/scenes/scene_file.h"

// Up to 4096 hits of pixel rays, the pixels stepped through by two large primes so that they
// spread over the image; empty when the camera sees no surface.
inline std::vector<renderer::Hit> camera_hits(const renderer::Scene& scene) {
  std::vector<renderer::Hit> hits;
  for (int k = 0; hits.size() < 4096 && k < 1 << 20; ++k) {
    const int x = (k * 7919) % scene.width, y = (k * 104729 / scene.width + k) % scene.height;
    if (auto hit = scene.geometry.intersect(scene.camera.pixel_ray(x, y))) hits.push_back(*hit);
  }
  return hits;
}
