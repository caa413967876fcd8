// What a scene is made of, as a scene file or a glTF file describes it and the tracer takes it
// in: planes, spheres, axis-aligned boxes, triangle meshes and their textures, and the lights
// at infinity that the renderer lights itself. Units are whatever the scene uses (metres in the
// bundled scenes).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/base/vec3.h"

namespace renderer {

// The raw primitives. Geometry::add (tracing/geometry.h) checks and normalises them.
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

// How a texture continues outside [0, 1) along one axis, as glTF's sampler
// wrap modes: repeated, its edge texels stretched, or mirrored every other
// period.
enum class Wrap { repeat, clamp, mirror };

// A diffuse texture: linear RGB and, when it has one, coverage (alpha, not
// sRGB-encoded), row 0 at v = 0.
struct Texture {
  int width = 0, height = 0;
  std::vector<float> rgb;    // width * height * 3
  std::vector<float> alpha;  // empty (opaque everywhere) or width * height
  Wrap wrap_u = Wrap::repeat, wrap_v = Wrap::repeat;

  // Bilinear, continued outside [0, 1) by the wrap modes.
  Vec3 sample(double u, double v) const;
  // The same for alpha; 1 without an alpha channel.
  double sample_alpha(double u, double v) const;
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
  // The surface's own luminance, cd/m² per channel, the same in every direction (Lambertian),
  // times emission_texture at the hit's emission_uvs (one per position when it is given).
  Vec3 emission;
  std::shared_ptr<const Texture> emission_texture;
  std::vector<std::array<double, 2>> emission_uvs;
  // False: the back (where the triangles wind clockwise) takes no light, reflects none and
  // emits none; it still blocks every ray.
  bool double_sided = true;
  // 0 or more: the mesh is the housing (the body) of the lights that carry this id: the shadow
  // rays of those lights pass through it, every other ray meets it. -1: no light's housing.
  int housing = -1;
  // Cut-outs (glTF alphaMode MASK): where alpha x the texture's alpha at the
  // hit's uv is below alpha_cutoff, every ray passes through the surface.
  // A cutoff of 0 (or less) cuts nothing: the surface is opaque.
  double alpha = 1;
  double alpha_cutoff = 0;
};

// An affine map that places a mesh: p -> x p.x + y p.y + z p.z + offset, in double.
// Normals go by the inverse transpose; a negative determinant mirrors, and
// the front of a mirrored mesh winds clockwise in the world, as glTF has it.
struct Affine {
  Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, offset;
  Vec3 apply(const Vec3& p) const { return x * p.x + y * p.y + z * p.z + offset; }
  double determinant() const { return dot(x, cross(y, z)); }
  // A zero scale, or a shear so strong that the tracer's single-precision
  // inverse of it would be meaningless: no placement of a mesh.
  bool singular() const;
};

// Meshes placed many times over without copies (glTF EXT_mesh_gpu_instancing):
// the tracer holds the meshes once, in their own space, and each placement
// as an instance of them.
struct MeshInstances {
  std::vector<TriangleMesh> meshes;
  std::vector<Affine> placements;
};

// A light at infinity (a glTF directional light): parallel light that the renderer computes
// itself, no light shader involved.
struct DirectionalLight {
  Vec3 direction;    // unit: the way the light travels
  Vec3 illuminance;  // lux per channel on a surface facing the light, where nothing shadows it
};

}  // namespace renderer
