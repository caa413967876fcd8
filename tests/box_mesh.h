// An axis-aligned box as a triangle mesh, its faces wound counter-clockwise seen from inside
// or from outside: the mesh's front, for single-sided and emitting surfaces.
#pragma once

#include "renderer/base/primitives.h"

#include <cstdint>

namespace test {

inline renderer::TriangleMesh box_mesh(const renderer::Vec3& lo, const renderer::Vec3& hi, bool front_inside) {
  renderer::TriangleMesh mesh;
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;  // e_b x e_c = e_a
    for (int side = 0; side < 2; ++side) {
      // Counter-clockwise seen from +e_a on the high face, from -e_a on the low one: outside.
      const bool forward = (side == 1) != front_inside;
      const auto first = static_cast<std::uint32_t>(mesh.positions.size());
      const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (const auto& k : corners) {
        double p[3];
        p[a] = side ? hi[a] : lo[a];
        p[b] = k[0] ? hi[b] : lo[b];
        p[c] = k[1] ? hi[c] : lo[c];
        mesh.positions.push_back({p[0], p[1], p[2]});
      }
      if (forward) {
        mesh.triangles.push_back({first, first + 1, first + 2});
        mesh.triangles.push_back({first, first + 2, first + 3});
      } else {
        mesh.triangles.push_back({first, first + 2, first + 1});
        mesh.triangles.push_back({first, first + 3, first + 2});
      }
    }
  }
  return mesh;
}

}  // namespace test
