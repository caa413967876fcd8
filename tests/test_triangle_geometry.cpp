// Triangle meshes in the traced geometry: hits, interpolated normals,
// per-triangle albedo and textures, cut-outs, instances, and shadow rays
// that neither hit their own surface nor miss a real occluder, at small and
// large coordinates alike.
#include "renderer/tracing/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "error_message.h"

namespace renderer {
namespace {

constexpr double kPi = 3.14159265358979323846;

void expect_near(const Vec3& actual, const Vec3& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The square [0, 1] x [0, 1] at y = 0 as two triangles, uv = (x, z).
TriangleMesh unit_square() {
  TriangleMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
  mesh.triangles = {{0, 2, 1}, {0, 3, 2}};
  mesh.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  return mesh;
}

TEST(TriangleGeometry, HitsWithAlbedoNormalAndTexture) {
  Geometry scene;
  TriangleMesh square = unit_square();
  square.triangle_albedos = {{0.2, 0.2, 0.2}, {0.6, 0.6, 0.6}};
  // Normals tilted towards +x at x = 1: the interpolation shows.
  square.normals = {{0, 1, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}};
  scene.add(square);

  TriangleMesh textured = unit_square();
  for (Vec3& p : textured.positions) p = p + Vec3(5, 0, 0);
  auto texture = std::make_shared<Texture>();
  texture->width = 2;
  texture->height = 1;
  texture->rgb = {1, 0, 0, 0, 0, 1};  // red at u < 0.5, blue at u > 0.5
  textured.texture = texture;
  textured.albedo = {0.5, 0.5, 0.5};
  scene.add(textured);
  EXPECT_EQ(scene.triangle_count(), 4u);

  struct Case {
    const char* what;
    Ray ray;
    double distance;
    Vec3 normal, albedo;
  };
  const double s = 1 / std::sqrt(2.0);
  const Vec3 near_zero = normalize(Vec3(0.001, 1, 0));  // 0.001 of the tilted normal
  const Case cases[] = {
      {"first triangle from above, at x = 0.5", {{0.5, 2, 0.25}, {0, -1, 0}}, 2, {0.5 / std::hypot(0.5, 1), 1 / std::hypot(0.5, 1), 0}, {0.2, 0.2, 0.2}},
      {"second triangle from above, at x = 0.001", {{0.001, 3, 0.9}, {0, -1, 0}}, 3, near_zero, {0.6, 0.6, 0.6}},
      {"from below: normal turned to the ray", {{0.001, -1, 0.9}, {0, 1, 0}}, 1, -near_zero, {0.6, 0.6, 0.6}},
      {"at an angle", {{0.001, 1, 0.9 - 1}, {0, -s, s}}, std::sqrt(2.0), near_zero, {0.6, 0.6, 0.6}},
      {"red texel centre", {{5.25, 1, 0.5}, {0, -1, 0}}, 1, {0, 1, 0}, {0.5, 0, 0}},
      {"blue texel centre", {{5.75, 1, 0.5}, {0, -1, 0}}, 1, {0, 1, 0}, {0, 0, 0.5}},
      {"between the texels: bilinear", {{5.5, 1, 0.5}, {0, -1, 0}}, 1, {0, 1, 0}, {0.25, 0, 0.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto hit = scene.intersect(c.ray);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, c.distance, 1e-12);
    expect_near(hit->point, c.ray.origin + c.ray.direction * c.distance, 1e-12);
    expect_near(hit->normal, c.normal, 1e-6);
    expect_near(hit->albedo, c.albedo, 1e-6);
  }
  EXPECT_FALSE(scene.intersect({{1.5, 1, 0.5}, {0, -1, 0}})) << "beside the square";
  EXPECT_FALSE(scene.intersect({{0.5, 1, 0.5}, {0, -1, 0}}, 1e-9, 0.5)) << "beyond t_max";
}

TEST(TriangleGeometry, RefusesBadMeshes) {
  struct Case {
    const char* what;
    void (*spoil)(TriangleMesh&);
    const char* message;
  };
  const Case cases[] = {
      {"index out of range", [](TriangleMesh& m) { m.triangles[1][2] = 4; }, "mesh: index out of range"},
      {"non-finite position", [](TriangleMesh& m) { m.positions[2].y = NAN; }, "mesh: positions must be finite"},
      {"normals not one per position", [](TriangleMesh& m) { m.normals = {{0, 1, 0}}; },
       "mesh: normals must be one per position"},
      {"uvs not one per position", [](TriangleMesh& m) { m.uvs.pop_back(); }, "mesh: uvs must be one per position"},
      {"negative albedo", [](TriangleMesh& m) { m.albedo = {0.5, -0.1, 0.5}; },
       "mesh: albedo must be finite and not negative"},
      {"albedos not one per triangle", [](TriangleMesh& m) { m.triangle_albedos = {{1, 1, 1}}; },
       "mesh: triangle albedos must be one per triangle"},
      {"texture without uvs", [](TriangleMesh& m) {
         auto t = std::make_shared<Texture>();
         t->width = t->height = 1;
         t->rgb = {1, 1, 1};
         m.texture = t;
         m.uvs.clear();
       }, "mesh: a texture needs uvs"},
      {"texture of the wrong size", [](TriangleMesh& m) {
         auto t = std::make_shared<Texture>();
         t->width = t->height = 2;
         t->rgb = {1, 1, 1};
         m.texture = t;
       }, "mesh: texture size does not match its texels"},
      {"housing id below -1", [](TriangleMesh& m) { m.housing = -2; }, "mesh: housing must be -1 or more"},
      {"alpha channel of the wrong size", [](TriangleMesh& m) {
         auto t = std::make_shared<Texture>();
         t->width = t->height = 1;
         t->rgb = {1, 1, 1};
         t->alpha = {1, 1};
         m.texture = t;
       }, "mesh: texture size does not match its texels"},
      {"cutoff not finite", [](TriangleMesh& m) { m.alpha_cutoff = NAN; }, "mesh: alpha and its cutoff must be finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry scene;
    TriangleMesh mesh = unit_square();
    c.spoil(mesh);
    EXPECT_EQ(test::error_message(scene.add(mesh)), c.message);
    EXPECT_TRUE(scene.empty());
  }
}

// A luminaire's body (housing 3) between a floor point and its light, and a plain mesh
// elsewhere: the body passes the shadow rays of its own lights alone, and every ray
// (camera, bounce) still hits it.
TEST(TriangleGeometry, AHousingPassesOnlyItsOwnLightsShadowRays) {
  Geometry scene;
  TriangleMesh body = unit_square();  // y = 0, x and z in [0, 1]
  for (Vec3& p : body.positions) p.y = 2;
  body.housing = 3;
  ASSERT_TRUE(scene.add(body));
  TriangleMesh wall = unit_square();
  for (Vec3& p : wall.positions) p = {p.x + 5, 2, p.z};
  ASSERT_TRUE(scene.add(wall));
  const Vec3 floor{0.5, 0, 0.5}, light{0.5, 3, 0.5};
  EXPECT_FALSE(scene.occluded(floor, light, 3)) << "its own light";
  EXPECT_TRUE(scene.occluded(floor, light)) << "a light without a housing";
  EXPECT_TRUE(scene.occluded(floor, light, 4)) << "another luminaire's light";
  EXPECT_TRUE(scene.occluded({5.5, 0, 0.5}, {5.5, 3, 0.5}, 3)) << "a plain mesh blocks every light";
  const auto hit = scene.intersect(Ray{floor, {0, 1, 0}});
  ASSERT_TRUE(hit) << "camera and bounce rays meet the body";
  EXPECT_NEAR(hit->distance, 2, 1e-9);
}

// A tilted floor (its vertices not exact in single precision) with a
// small box above it, at the given scale and offset from the origin.
// Points of the floor beside the box see the light; points under it do not.
TEST(TriangleGeometry, ShadowRaysFromHitPointsAtEveryScale) {
  struct Case {
    double scale;
    Vec3 offset;
  };
  const Case cases[] = {{1e-3, {0, 0, 0}}, {1, {0, 0, 0}}, {1, {1e4, 1e4, -1e4}}, {1e4, {0, 0, 0}}};
  const double tilt = 20 * kPi / 180;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", offset " << c.offset.x);
    auto place = [&](double x, double y, double z) {
      // Tilted about z, then scaled and moved.
      const Vec3 p{x * std::cos(tilt) - y * std::sin(tilt), x * std::sin(tilt) + y * std::cos(tilt), z};
      return c.offset + p * c.scale;
    };
    Geometry scene;
    TriangleMesh floor;
    floor.positions = {place(-5, 0, -5), place(5, 0, -5), place(5, 0, 5), place(-5, 0, 5)};
    floor.triangles = {{0, 2, 1}, {0, 3, 2}};
    scene.add(floor);
    // An occluder over x in [-0.5, 0.5], 1 above the floor; a light 3 above.
    TriangleMesh roof;
    roof.positions = {place(-0.5, 1, -0.5), place(0.5, 1, -0.5), place(0.5, 1, 0.5), place(-0.5, 1, 0.5)};
    roof.triangles = {{0, 2, 1}, {0, 3, 2}};
    scene.add(roof);
    scene.commit();
    const Vec3 light = place(0, 3, 0);
    const Vec3 up = place(0, 1, 0) - place(0, 0, 0);
    const Vec3 down = normalize(-up);

    int lit = 0, dark = 0, wrong = 0;
    for (int i = 0; i <= 40; ++i) {
      for (int k = 0; k <= 40; ++k) {
        const double x = -4 + 0.2 * i, z = -4 + 0.2 * k;
        const auto hit = scene.intersect({place(x, 0, z) + up * 2, down});
        ASSERT_TRUE(hit);
        if (std::abs(x) < 0.5 && std::abs(z) < 0.5) continue;  // on the roof
        // Under the roof's shadow (the light at height 3 projects the
        // roof's half width 0.5 to 0.75 on the floor); the edges are left out.
        const bool shadowed = std::abs(x) < 0.7 && std::abs(z) < 0.7;
        const bool beside = std::abs(x) > 0.8 || std::abs(z) > 0.8;
        if (!shadowed && !beside) continue;
        const bool blocked = scene.occluded(hit->point, light);
        (blocked ? dark : lit)++;
        if (blocked != shadowed) ++wrong;
        // A bounce ray leaving the floor does not hit the floor again.
        const auto bounce = scene.intersect({hit->point, normalize(light - hit->point)});
        if (bounce && bounce->distance < 0.5 * c.scale) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 100);
    EXPECT_GT(dark, 10);
  }
}

// A square at y = 1 over a floor at y = 0, its alpha a 2 x 2 checker (0.2 where u and v are
// on the same side of 0.5, 0.9 elsewhere; clamped at the edges): rays straight down at the
// texel centres meet the floor through the cut-outs and the square elsewhere, shadow rays
// likewise, for the mesh and for an instance of it.
TEST(TriangleGeometry, CutOutsLetEveryRayThrough) {
  auto texture = std::make_shared<Texture>();
  texture->width = texture->height = 2;
  texture->rgb.assign(12, 1.0f);
  texture->alpha = {0.2f, 0.9f, 0.9f, 0.2f};
  texture->wrap_u = texture->wrap_v = Wrap::clamp;
  struct Case {
    const char* what;
    double alpha, cutoff;
    bool low_cut, high_cut;  // whether the texels of alpha 0.2 and 0.9 are cut out
  };
  const Case cases[] = {
      {"cutoff 0.5", 1, 0.5, true, false},
      {"alpha 0.5 x the texture's, cutoff 0.4", 0.5, 0.4, true, false},
      {"alpha 0.5 x the texture's, cutoff 0.5", 0.5, 0.5, true, true},
      {"cutoff 0: opaque", 0.1, 0, false, false},
      {"cutoff above every alpha", 1, 0.95, true, true},
  };
  for (const Case& c : cases) {
    for (const bool instanced : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (instanced ? ", instanced" : ""));
      TriangleMesh square = unit_square();
      for (Vec3& p : square.positions) p.y = 1;
      square.texture = texture;
      square.alpha = c.alpha;
      square.alpha_cutoff = c.cutoff;
      Geometry scene;
      ASSERT_TRUE(scene.add(Plane{{0, 0, 0}, {0, 1, 0}, {0.5, 0.5, 0.5}}));
      const Vec3 shift = instanced ? Vec3(10, 0, -3) : Vec3();
      if (instanced) {
        Affine moved;
        moved.offset = shift;
        ASSERT_TRUE(scene.add(MeshInstances{{square}, {moved}}));
        EXPECT_EQ(scene.instance_count(), 1u);
      } else {
        ASSERT_TRUE(scene.add(square));
      }
      for (const double u : {0.25, 0.75}) {
        for (const double v : {0.25, 0.75}) {
          const bool cut = (u < 0.5) == (v < 0.5) ? c.low_cut : c.high_cut;
          const Vec3 top = shift + Vec3(u, 2, v), floor = shift + Vec3(u, 0, v);
          const auto hit = scene.intersect({top, {0, -1, 0}});
          ASSERT_TRUE(hit);
          EXPECT_NEAR(hit->distance, cut ? 2 : 1, 1e-9) << "u " << u << ", v " << v;
          EXPECT_EQ(scene.occluded(floor, top), !cut) << "u " << u << ", v " << v;
        }
      }
    }
  }
}

// A bumpy, textured, single-sided mesh with tilted normals, placed four ways (turned and
// stretched, mirrored, sheared, moved): every ray aimed at a point of a placement meets what
// it meets on a copy of the mesh moved there by hand (wound the other way where the copy is
// mirrored, as glTF has a mirrored front), front or back, and the shading normal stays
// perpendicular to the placed surface's tangents, as the inverse transpose keeps it.
TEST(TriangleGeometry, InstancesTraceAsTheirCopies) {
  const int n = 6;
  TriangleMesh mesh;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = static_cast<double>(i) / n, z = static_cast<double>(j) / n;
      mesh.positions.push_back({x, 0.2 * std::sin(3 * x) * std::cos(2 * z), z});
      mesh.normals.push_back(normalize(Vec3(std::sin(5 * x), 1, 0.5 * std::cos(4 * z))));
      mesh.uvs.push_back({2 * x, 3 * z});
    }
  for (std::uint32_t j = 0; j < n; ++j)
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t a = j * (n + 1) + i;
      mesh.triangles.push_back({a, a + n + 1, a + 1});
      mesh.triangles.push_back({a + 1, a + n + 1, a + n + 2});
    }
  auto texture = std::make_shared<Texture>();
  texture->width = texture->height = 2;
  texture->rgb = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
  mesh.texture = texture;
  mesh.albedo = {0.8, 0.6, 0.4};
  mesh.double_sided = false;

  const double a = 0.7;
  std::vector<Affine> placements(4);
  placements[0].x = Vec3(std::cos(a), 0, -std::sin(a)) * 2;  // turned about y, stretched along x
  placements[0].z = Vec3(std::sin(a), 0, std::cos(a)) * 0.5;
  placements[1].x = {-1, 0, 0};  // mirrored
  placements[1].offset = {5, 0, 0};
  placements[2].y = {0.3, 1, 0};  // sheared
  placements[2].offset = {0, 0, 5};
  placements[3].offset = {40, -20, 30};

  Geometry instanced, copied;
  ASSERT_TRUE(instanced.add(MeshInstances{{mesh}, placements}));
  EXPECT_EQ(instanced.instance_count(), 4u);
  EXPECT_EQ(instanced.triangle_count(), 4 * mesh.triangles.size());
  for (const Affine& p : placements) {
    TriangleMesh copy = mesh;
    copy.normals.clear();
    for (Vec3& v : copy.positions) v = p.apply(v);
    if (p.determinant() < 0)
      for (auto& t : copy.triangles) std::swap(t[1], t[2]);
    ASSERT_TRUE(copied.add(copy));
  }

  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  int checked = 0, backs = 0, fronts = 0;
  for (std::size_t k = 0; k < placements.size(); ++k) {
    const Affine& p = placements[k];
    auto linear = [&](const Vec3& v) { return p.x * v.x + p.y * v.y + p.z * v.z; };
    for (int r = 0; r < 200; ++r) {
      const auto& tri = mesh.triangles[random() % mesh.triangles.size()];
      double b1 = 0.05 + 0.9 * unit(random), b2 = 0.05 + 0.9 * unit(random);
      if (b1 + b2 > 0.95) b1 = 0.95 - b1, b2 = 0.95 - b2;
      const double b0 = 1 - b1 - b2;
      const Vec3 &p0 = mesh.positions[tri[0]], &p1 = mesh.positions[tri[1]], &p2 = mesh.positions[tri[2]];
      const Vec3 target = p.apply(p0 * b0 + p1 * b1 + p2 * b2);
      const Vec3 face = normalize(cross(linear(p1 - p0), linear(p2 - p0)));
      // From the side the face looks to, at least 30 degrees above it.
      Vec3 d = normalize(Vec3(unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5));
      d = normalize(face * (0.6 + std::abs(dot(d, face))) + (d - face * dot(d, face)) * 0.5);
      if (unit(random) < 0.5) d = -d;  // from behind as well
      const Ray ray{target + d * 0.5, -d};
      const auto seen = instanced.intersect(ray), expected = copied.intersect(ray);
      ASSERT_EQ(seen.has_value(), expected.has_value());
      if (!seen) continue;
      const double scale = 1 + std::abs(target.x) + std::abs(target.y) + std::abs(target.z);
      EXPECT_EQ(seen->back, expected->back);
      EXPECT_NEAR(seen->distance, expected->distance, 1e-6 * scale);
      expect_near(seen->point, expected->point, 1e-6 * scale);
      expect_near(seen->albedo, expected->albedo, 1e-3);
      if (std::abs(seen->distance - 0.5) > 1e-6 * scale) continue;  // another part of the mesh in front
      ++checked;
      (seen->back ? backs : fronts)++;
      // The mesh's normal at the target, and two tangents of the surface there.
      const Vec3 local = normalize(mesh.normals[tri[0]] * b0 + mesh.normals[tri[1]] * b1 + mesh.normals[tri[2]] * b2);
      const Vec3 t1 = normalize(cross(local, Vec3(0.3, 0.1, 1))), t2 = cross(local, t1);
      EXPECT_NEAR(dot(seen->normal, normalize(linear(t1))), 0, 1e-4);
      EXPECT_NEAR(dot(seen->normal, normalize(linear(t2))), 0, 1e-4);
      EXPECT_NEAR(length(seen->normal), 1, 1e-12);
      EXPECT_GE(dot(seen->normal, dot(face, d) > 0 ? face : -face), 0) << "on the side the ray comes from";
    }
  }
  EXPECT_GT(checked, 600);
  EXPECT_GT(backs, 200);
  EXPECT_GT(fronts, 200);
}

TEST(TriangleGeometry, RefusesBadPlacements) {
  struct Case {
    const char* what;
    Affine placement;
    const char* message;
  };
  const Case cases[] = {
      {"not finite", {{1, 0, 0}, {0, NAN, 0}, {0, 0, 1}, {}}, "instances: placement 1 is not finite"},
      {"a zero scale", {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {}}, "instances: placement 1 is singular"},
      {"flat: two columns alike", {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {}}, "instances: placement 1 is singular"},
      {"beyond the range of positions", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1e39, 0, 0}},
       "instances: placement 1 puts the meshes beyond the range of positions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry scene;
    EXPECT_EQ(test::error_message(scene.add(MeshInstances{{unit_square()}, {Affine{}, c.placement}})), c.message);
    EXPECT_TRUE(scene.empty());
  }
}

TEST(TriangleGeometry, ConcurrentQueriesAgree) {
  Geometry scene;
  TriangleMesh mesh;
  // A 100 x 100 grid of quads, some raised.
  const int n = 100;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      mesh.positions.push_back({i * 0.1, ((i * 7 + j * 13) % 5) * 0.01, j * 0.1});
  for (std::uint32_t j = 0; j < n; ++j)
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t a = j * (n + 1) + i;
      mesh.triangles.push_back({a, a + n + 1, a + 1});
      mesh.triangles.push_back({a + 1, a + n + 1, a + n + 2});
    }
  scene.add(mesh);
  // Not committed: the first queries, on four threads at once, commit.
  auto trace_all = [&](std::vector<double>& out) {
    for (int k = 0; k < 2000; ++k) {
      const auto hit = scene.intersect({{0.05 + (k % 97) * 0.1, 1, 0.05 + (k % 89) * 0.1}, {0, -1, 0}});
      out.push_back(hit ? hit->distance : -1);
    }
  };
  std::vector<std::vector<double>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back(trace_all, std::ref(r));
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, results[0]);
  for (double d : results[0]) EXPECT_GT(d, 0.9);
}

}  // namespace
}  // namespace renderer
