// Scene geometry of the stand-in renderer: a small vector type, rays, the
// primitives (plane, sphere, axis-aligned box, triangle mesh), nearest-hit
// and shadow-ray queries, and the camera that makes primary rays.
//
// Units are whatever the scene uses (metres in the bundled scenes). Every
// object here is valid once constructed: the factories check their input
// and throw std::invalid_argument, so the queries have no error branches.
#pragma once

#include <cmath>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace renderer {

struct Vec3 {
  double x = 0, y = 0, z = 0;

  Vec3() = default;
  constexpr Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

  double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(double s, const Vec3& a) { return a * s; }
inline bool operator==(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator!=(const Vec3& a, const Vec3& b) { return !(a == b); }
// Component-wise product (albedo times light colour).
inline Vec3 hadamard(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
// The caller makes sure `a` is not zero.
inline Vec3 normalize(const Vec3& a) { return a * (1.0 / length(a)); }
inline bool is_finite(const Vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

struct Ray {
  Vec3 origin;
  Vec3 direction;  // unit length
};

// The raw primitives. Geometry::add_* checks and normalises them.
struct Plane {
  Vec3 point;
  Vec3 normal;  // any length but zero; stored unit length
  Vec3 albedo{0.8, 0.8, 0.8};
};
struct Sphere {
  Vec3 center;
  double radius = 1;  // > 0
  Vec3 albedo{0.8, 0.8, 0.8};
};
struct Box {
  Vec3 min, max;  // min < max on every axis
  Vec3 albedo{0.8, 0.8, 0.8};
};

// A diffuse texture: linear RGB, row 0 at v = 0, repeated outside [0, 1).
struct Texture {
  int width = 0, height = 0;
  std::vector<float> rgb;  // width * height * 3

  // Bilinear, wrapping around at the edges.
  Vec3 sample(double u, double v) const;
};

// Triangles of one material (a glTF primitive, a generated mesh).
struct TriangleMesh {
  std::vector<Vec3> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;  // indices into positions
  std::vector<Vec3> normals;                            // empty (face normals) or one per position
  std::vector<std::array<double, 2>> uvs;               // empty or one per position; a texture needs them
  Vec3 albedo{0.8, 0.8, 0.8};
  std::vector<Vec3> triangle_albedos;                   // empty or one per triangle, in place of albedo
  std::shared_ptr<const Texture> texture;               // multiplies the albedo at the hit's uv
};

struct Hit {
  double distance = 0;  // along the ray, in scene units
  Vec3 point;           // on the surface (not offset)
  Vec3 normal;          // unit length, facing the ray's origin (flipped inside a sphere or box)
  Vec3 albedo;
};

// Scene objects, traced by Embree: one Embree scene holds everything.
// Planes, spheres and boxes are exact (user geometry computed in double
// precision), meshes are triangles (single precision in Embree, hits
// refined in double).
//
// Thread safety: the queries are const and may run on any number of
// threads at once; adding objects and commit() are not thread-safe. The
// first query after an add commits by itself (under a lock), but a
// renderer calls commit() before it starts its threads.
class Geometry {
 public:
  Geometry();
  ~Geometry();
  Geometry(Geometry&&) noexcept;
  Geometry& operator=(Geometry&&) noexcept;

  // Throw std::invalid_argument on a non-finite value, a zero-length
  // normal, a radius <= 0, an empty box or a negative albedo component;
  // for a mesh also on an index out of range, per-vertex or per-triangle
  // arrays of the wrong size, or a texture without uvs.
  void add(const Plane& plane);
  void add(const Sphere& sphere);
  void add(const Box& box);
  void add(TriangleMesh mesh);

  // Builds the acceleration structure. Throws std::runtime_error when
  // Embree cannot (out of memory).
  void commit();

  // Nearest hit with distance in (t_min, t_max); nothing when the ray
  // misses. Hits closer than t_min, or than the offset a hit point at the
  // ray's origin needs (see occluded), are skipped, so a ray that starts
  // on a surface does not hit that surface again.
  std::optional<Hit> intersect(const Ray& ray, double t_min = kEpsilon,
                               double t_max = INFINITY) const;

  // Whether anything lies on the segment between the two points. Hits
  // within a tolerance of either end are ignored, so `from` may be a hit
  // point as returned by intersect (no offset along the normal needed)
  // and `to` a light on a surface. The tolerance grows with the size of
  // the coordinates, as their rounding does.
  bool occluded(const Vec3& from, const Vec3& to) const;

  bool empty() const;
  std::size_t triangle_count() const;

  // Tolerance of hits, in scene units, for coordinates of magnitude ~1.
  static constexpr double kEpsilon = 1e-9;
  // Relative tolerance of triangle hits: Embree works in single precision.
  static constexpr double kFloatTolerance = 4e-6;
  // The offset for a segment or ray starting or ending near these points.
  static double tolerance(const Vec3& a, const Vec3& b);

  // The Embree side, in embree_geometry.cpp; public for its callbacks.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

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
  // Throws std::invalid_argument when the image size is not positive,
  // look_at equals position, up is parallel to the viewing direction, or
  // fov / width is out of range or not finite.
  Camera(const CameraSettings& settings, int image_width, int image_height);

  int image_width() const { return width_; }
  int image_height() const { return height_; }

  // Ray through the image position (x, y).
  Ray ray(double x, double y) const;
  // Ray for sample `sample` of `samples` of pixel (i, j): the pixel centre
  // when samples is 1, else a jittered position inside the pixel taken
  // from a hash of (i, j, sample), so the same on every run and thread.
  Ray pixel_ray(int i, int j, int sample = 0, int samples = 1) const;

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
