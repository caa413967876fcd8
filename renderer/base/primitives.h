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
};

// A light at infinity (a glTF directional light): parallel light that the renderer computes
// itself, no light shader involved.
struct DirectionalLight {
  Vec3 direction;    // unit: the way the light travels
  Vec3 illuminance;  // lux per channel on a surface facing the light, where nothing shadows it
};

}  // namespace renderer
