#include "renderer/base/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace renderer {
namespace {

// A coordinate brought into one period of its wrap mode first, so that a
// huge one keeps its fraction and the texel indices stay small.
double reduce(double u, Wrap wrap) {
  switch (wrap) {
    case Wrap::clamp: return std::clamp(u, 0.0, 1.0);
    case Wrap::mirror: return u - 2 * std::floor(u / 2);
    case Wrap::repeat: break;
  }
  return u - std::floor(u);
}

// The texel an index of the bilinear footprint falls on, as OpenGL wraps
// them: clamped to the edge, modulo n, or modulo 2n folded back.
std::size_t texel_index(long i, long n, Wrap wrap) {
  switch (wrap) {
    case Wrap::clamp: return static_cast<std::size_t>(std::clamp(i, 0L, n - 1));
    case Wrap::mirror: {
      const long p = ((i % (2 * n)) + 2 * n) % (2 * n);
      return static_cast<std::size_t>(p < n ? p : 2 * n - 1 - p);
    }
    case Wrap::repeat: break;
  }
  return static_cast<std::size_t>(((i % n) + n) % n);
}

// The four texels around (u, v) and their weights: texel centres at (i + 0.5) / width.
struct Footprint {
  std::size_t at[4];  // texel numbers: (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1)
  double weight[4];
};

Footprint footprint(const Texture& t, double u, double v) {
  const double x = reduce(u, t.wrap_u) * t.width - 0.5, y = reduce(v, t.wrap_v) * t.height - 0.5;
  const double fx = std::floor(x), fy = std::floor(y);
  const double wx = x - fx, wy = y - fy;
  const long i = static_cast<long>(fx), j = static_cast<long>(fy);
  const std::size_t i0 = texel_index(i, t.width, t.wrap_u), i1 = texel_index(i + 1, t.width, t.wrap_u);
  const std::size_t j0 = texel_index(j, t.height, t.wrap_v), j1 = texel_index(j + 1, t.height, t.wrap_v);
  const std::size_t w = static_cast<std::size_t>(t.width);
  return {{j0 * w + i0, j0 * w + i1, j1 * w + i0, j1 * w + i1},
          {(1 - wx) * (1 - wy), wx * (1 - wy), (1 - wx) * wy, wx * wy}};
}

bool usable(const Texture& t, double u, double v) {
  return t.width > 0 && t.height > 0 && t.rgb.size() >= static_cast<std::size_t>(t.width) * t.height * 3 &&
         std::isfinite(u) && std::isfinite(v);
}

}  // namespace

bool Affine::singular() const {
  // The determinant against the product of the column lengths: 1 for any rotation and scale.
  const double lx = length(x), ly = length(y), lz = length(z);
  const double smallest = std::min({lx, ly, lz}), largest = std::max({lx, ly, lz});
  if (!(smallest > 1e-15 * std::max(1.0, largest))) return true;
  return !(std::abs(determinant()) >= 1e-6 * lx * ly * lz);
}

Vec3 Texture::sample(double u, double v) const {
  if (!usable(*this, u, v)) return {1, 1, 1};
  const Footprint f = footprint(*this, u, v);
  Vec3 sum;
  for (int k = 0; k < 4; ++k) {
    const float* p = &rgb[f.at[k] * 3];
    sum += Vec3(p[0], p[1], p[2]) * f.weight[k];
  }
  return sum;
}

double Texture::sample_alpha(double u, double v) const {
  if (alpha.empty() || !usable(*this, u, v) || alpha.size() < static_cast<std::size_t>(width) * height) return 1;
  const Footprint f = footprint(*this, u, v);
  double sum = 0;
  for (int k = 0; k < 4; ++k) sum += alpha[f.at[k]] * f.weight[k];
  return sum;
}

}  // namespace renderer
