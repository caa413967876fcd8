// Node transforms: 4x4 matrices, the node's own matrix from its TRS, normals
// and the node's frame in the world.

#include "renderer/gltf/gltf_reader.h"

#include <algorithm>
#include <cmath>

namespace renderer::gltf {

// Matrices are column-major: column c, row r sits at c * 4 + r. The product applies b first, then
// a, so a parent's matrix goes on the left.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

// The bottom row is taken as 0 0 0 1: there is no division by w.
Vec3 transform_point(const Mat4& m, const Vec3& p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Leaves out the translation, and the result keeps the matrix's scale.
Vec3 transform_vector(const Mat4& m, const Vec3& v) {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

// The linear part's columns.
Vec3 column(const Mat4& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

double determinant(const Mat4& m) { return dot(column(m, 0), cross(column(m, 1), column(m, 2))); }

// The cross products form the inverse transpose times |determinant|, without a division, so a
// flattened matrix causes no fault here. Scale (2, 1, 1) gives columns (1,0,0), (0,2,0), (0,0,2):
// normal (1,1,0) becomes (1,2,0), still perpendicular to the stretched surface but not unit. The
// sign keeps normals from turning over under a mirroring matrix.
NormalMatrix::NormalMatrix(const Mat4& m) {
  const Vec3 a = column(m, 0), b = column(m, 1), c = column(m, 2);
  const double sign = determinant(m) < 0 ? -1 : 1;
  c0 = cross(b, c) * sign;
  c1 = cross(c, a) * sign;
  c2 = cross(a, b) * sign;
}

Mat4 local_matrix(const tinygltf::Node& node, const std::string& where) {
  for (double v : node.matrix)
    if (!std::isfinite(v)) fault(at(where, "matrix"), "not finite");
  for (double v : node.translation)
    if (!std::isfinite(v)) fault(at(where, "translation"), "not finite");
  for (double v : node.rotation)
    if (!std::isfinite(v)) fault(at(where, "rotation"), "not finite");
  for (double v : node.scale)
    if (!std::isfinite(v)) fault(at(where, "scale"), "not finite");
  // A matrix wins over translation, rotation and scale, though those must still be finite.
  if (!node.matrix.empty()) {
    if (node.matrix.size() != 16) fault(at(where, "matrix"), "{} numbers, not 16", node.matrix.size());
    Mat4 m;
    std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
    return m;
  }
  Vec3 t, s{1, 1, 1};
  // The identity rotation, in the order x, y, z, w.
  double q[4] = {0, 0, 0, 1};
  if (!node.translation.empty()) {
    if (node.translation.size() != 3) fault(at(where, "translation"), "{} numbers, not 3", node.translation.size());
    t = {node.translation[0], node.translation[1], node.translation[2]};
  }
  if (!node.scale.empty()) {
    if (node.scale.size() != 3) fault(at(where, "scale"), "{} numbers, not 3", node.scale.size());
    s = {node.scale[0], node.scale[1], node.scale[2]};
  }
  if (!node.rotation.empty()) {
    if (node.rotation.size() != 4) fault(at(where, "rotation"), "{} numbers, not 4", node.rotation.size());
    const double len = std::sqrt(node.rotation[0] * node.rotation[0] + node.rotation[1] * node.rotation[1] +
                                 node.rotation[2] * node.rotation[2] + node.rotation[3] * node.rotation[3]);
    // Catches a zero quaternion and a sum of squares that overflows. Other lengths are normalised:
    // (0,0,0,2) becomes (0,0,0,1).
    if (!(len > 0) || !std::isfinite(len)) fault(at(where, "rotation"), "not a unit quaternion");
    for (int i = 0; i < 4; ++i) q[i] = node.rotation[i] / len;
  }
  return trs_matrix(t, q, s);
}

// q must be unit length, or the columns are no rotation. A quarter turn about z, q = (0, 0,
// 0.7071, 0.7071), gives r0 = (0,1,0); with s.x = 3 the first column is (0,3,0).
Mat4 trs_matrix(const Vec3& t, const double (&q)[4], const Vec3& s) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  // T * R * S, columns of R scaled by S.
  const Vec3 r0{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)};
  const Vec3 r1{2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)};
  const Vec3 r2{2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
  const Vec3 c0 = r0 * s.x, c1 = r1 * s.y, c2 = r2 * s.z;
  return {c0.x, c0.y, c0.z, 0, c1.x, c1.y, c1.z, 0, c2.x, c2.y, c2.z, 0, t.x, t.y, t.z, 1};
}

Frame frame(const Mat4& world, const std::string& where) {
  const Vec3 z = transform_vector(world, {0, 0, -1}), x = transform_vector(world, {1, 0, 0});
  // Written as !(length > 0) so that NaN is refused too.
  if (!(length(z) > 0) || !is_finite(z)) fault(where, "the node's transform flattens its -Z axis");
  Frame f;
  f.origin = transform_point(world, {0, 0, 0});
  // The scene file's bound on coordinates: beyond it a unit step is lost in rounding.
  if (!is_finite(f.origin) || std::abs(f.origin.x) > 1e15 || std::abs(f.origin.y) > 1e15 || std::abs(f.origin.z) > 1e15)
    fault(where, "the node's position is not finite or beyond 1e15");
  f.forward = normalize(z);
  // Shear can tilt +X towards the axis, so its part along forward is removed: x = (1,0,-1) with
  // forward (0,0,-1) leaves (1,0,0).
  Vec3 r = x - f.forward * dot(x, f.forward);
  // Relative to x's own length, so a tiny uniform scale passes while an X nearly parallel to the
  // axis is refused.
  if (!(length(r) > 1e-12 * length(x)) || !is_finite(r)) fault(where, "the node's transform flattens its +X axis");
  f.right = normalize(r);
  // Derived from the other two, not from the node's +Y, so the frame keeps its handedness even
  // when the node mirrors.
  f.up = cross(f.right, f.forward);
  return f;
}

}  // namespace renderer::gltf
