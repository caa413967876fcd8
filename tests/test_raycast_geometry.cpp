// Camera rays, ray/primitive hits and shadow-ray occlusion.
#include "renderer/base/camera.h"
#include "renderer/tracing/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "error_message.h"

namespace renderer {
namespace {

void expect_near(const Vec3& actual, const Vec3& expected, double tolerance = 1e-12) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Looking down at the floor: image right is +x, image down is +z.
CameraSettings top_view_orthographic(double width) {
  CameraSettings settings;
  settings.projection = Projection::orthographic;
  settings.position = {0, 5, 0};
  settings.look_at = {0, 0, 0};
  settings.up = {0, 0, -1};
  settings.width = width;
  return settings;
}

TEST(Camera, OrthographicPixelCentresRowZeroAtTop) {
  // 4x2 pixels over 8 world units: pixels 2 units wide, centres at
  // x = -3, -1, 1, 3 and, row 0 at the top, z = -1 then 1.
  const Camera camera = Camera::make(top_view_orthographic(8), 4, 2).value();
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "pixel " << i << "," << j);
      const Ray ray = camera.pixel_ray(i, j);
      expect_near(ray.origin, {-3.0 + 2 * i, 5, -1.0 + 2 * j});
      expect_near(ray.direction, {0, -1, 0});
    }
  }
}

TEST(Camera, PerspectiveFovIsHorizontal) {
  CameraSettings settings;
  settings.position = {1, 2, 3};
  settings.look_at = {1, 2, -7};
  settings.fov = 60;
  const Camera camera = Camera::make(settings, 200, 100).value();
  expect_near(camera.ray(100, 50).direction, {0, 0, -1});
  // The left and right edges at mid-height are fov/2 off the axis, the
  // top edge only atan(tan(30 deg) / 2).
  const double pi = std::acos(-1.0);
  EXPECT_NEAR(std::acos(-camera.ray(0, 50).direction.z), pi / 6, 1e-12);
  EXPECT_LT(camera.ray(0, 50).direction.x, 0);
  EXPECT_NEAR(std::acos(-camera.ray(100, 0).direction.z), std::atan(std::tan(pi / 6) / 2), 1e-12);
  EXPECT_GT(camera.ray(100, 0).direction.y, 0);
}

TEST(Camera, JitteredSamplesStayInTheirPixelAndRepeat) {
  const Camera camera = Camera::make(top_view_orthographic(8), 4, 2).value();
  for (int s = 0; s < 16; ++s) {
    const Ray a = camera.pixel_ray(2, 1, s, 16);
    EXPECT_GE(a.origin.x, 0.0);
    EXPECT_LT(a.origin.x, 2.0);
    EXPECT_GE(a.origin.z, 0.0);
    EXPECT_LT(a.origin.z, 2.0);
    EXPECT_EQ(a.origin, camera.pixel_ray(2, 1, s, 16).origin);
  }
  EXPECT_NE(camera.pixel_ray(2, 1, 0, 16).origin, camera.pixel_ray(2, 1, 1, 16).origin);
}

// project() undoes ray(): a point along the ray through (x, y) is seen at (x, y), in both
// projections, and a perspective camera sees nothing behind its eye.
TEST(Camera, ProjectUndoesRay) {
  CameraSettings perspective;
  perspective.position = {1, 2, 3};
  perspective.look_at = {-2, 0, -4};
  perspective.up = {0.2, 1, 0};
  perspective.fov = 70;
  CameraSettings orthographic = top_view_orthographic(8);
  orthographic.up = {0.3, 0, -1};
  for (const CameraSettings& settings : {perspective, orthographic}) {
    const Camera camera = Camera::make(settings, 160, 90).value();
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {160.0, 90.0}, {31.5, 70.25}, {80.0, 45.0}}) {
      const Ray ray = camera.ray(x, y);
      const auto at = camera.project(ray.origin + ray.direction * 7.5);
      ASSERT_TRUE(at);
      EXPECT_NEAR((*at)[0], x, 1e-9);
      EXPECT_NEAR((*at)[1], y, 1e-9);
    }
  }
  const Camera camera = Camera::make(perspective, 160, 90).value();
  EXPECT_FALSE(camera.project(perspective.position - (perspective.look_at - perspective.position)));
  EXPECT_FALSE(camera.project(perspective.position));
}

TEST(Camera, RejectsDegenerateViews) {
  CameraSettings settings;
  EXPECT_TRUE(Camera::make(settings, 10, 10));
  CameraSettings same = settings;
  same.look_at = same.position;
  EXPECT_EQ(test::error_message(Camera::make(same, 10, 10)), "camera: look_at equals position");
  CameraSettings parallel = settings;
  parallel.up = {0, 0, 2};
  EXPECT_EQ(test::error_message(Camera::make(parallel, 10, 10)), "camera: up is parallel to the viewing direction");
  CameraSettings wide = settings;
  wide.fov = 180;
  EXPECT_EQ(test::error_message(Camera::make(wide, 10, 10)), "camera: fov must be between 0 and 180 degrees");
  EXPECT_EQ(test::error_message(Camera::make(settings, 0, 10)), "camera: image size must be positive");
}

TEST(Geometry, NearestHitDistanceAndNormalFacingTheRay) {
  Geometry scene;
  scene.add(Plane{{0, 0, 0}, {0, 2, 0}, {0.1, 0.2, 0.3}});  // normal not unit on purpose
  scene.add(Sphere{{10, 1, 0}, 1, {0.4, 0.4, 0.4}});
  scene.add(Box{{-12, 1, -1}, {-10, 3, 1}, {0.7, 0.7, 0.7}});

  struct Case {
    const char* what;
    Ray ray;
    double distance;
    Vec3 normal;
  };
  const Case cases[] = {
      {"plane from above", {{0, 3, 0}, {0, -1, 0}}, 3, {0, 1, 0}},
      {"plane from below", {{0, -2, 0}, {0, 1, 0}}, 2, {0, -1, 0}},
      {"sphere from outside", {{10, 1, 5}, {0, 0, -1}}, 4, {0, 0, 1}},
      {"sphere from inside", {{10, 1, 0}, {1, 0, 0}}, 1, {-1, 0, 0}},
      {"sphere before the plane", {{10, 5, 0}, {0, -1, 0}}, 3, {0, 1, 0}},
      {"box face -x", {{-20, 2, 0}, {1, 0, 0}}, 8, {-1, 0, 0}},
      {"box face +x", {{-5, 2, 0}, {-1, 0, 0}}, 5, {1, 0, 0}},
      {"box face +y", {{-11, 9, 0}, {0, -1, 0}}, 6, {0, 1, 0}},
      {"box face -z", {{-11, 2, -4}, {0, 0, 1}}, 3, {0, 0, -1}},
      {"box face +z", {{-11, 2, 4}, {0, 0, -1}}, 3, {0, 0, 1}},
      {"box from inside", {{-11, 2, 0}, {0, 0, 1}}, 1, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto hit = scene.intersect(c.ray);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, c.distance, 1e-12);
    expect_near(hit->normal, c.normal);
    expect_near(hit->point, c.ray.origin + c.ray.direction * c.distance, 1e-12);
  }
  // The box's underside lies on y = 1, seen from below through nothing.
  const auto under = scene.intersect({{-11, 0.5, 0}, {0, 1, 0}});
  ASSERT_TRUE(under);
  EXPECT_DOUBLE_EQ(under->distance, 0.5);
  EXPECT_EQ(under->albedo, Vec3(0.7, 0.7, 0.7));

  const auto parallel = scene.intersect({{0, 1, 0}, {1, 0, 0}});
  ASSERT_TRUE(parallel);
  EXPECT_NEAR(parallel->distance, 9, 1e-12) << "a ray parallel to the plane meets only the sphere";
  EXPECT_FALSE(scene.intersect({{0, 5, 0}, {0, 1, 0}})) << "pointing away from everything";
  EXPECT_FALSE(scene.intersect({{-11, 3.5, -5}, {0, 0, 1}})) << "passing just above the box";
}

TEST(Geometry, ChecksPrimitives) {
  Geometry scene;
  EXPECT_EQ(test::error_message(scene.add(Plane{{0, 0, 0}, {0, 0, 0}})), "plane: normal has zero length");
  EXPECT_EQ(test::error_message(scene.add(Sphere{{0, 0, 0}, 0})), "sphere: radius must be positive");
  EXPECT_EQ(test::error_message(scene.add(Sphere{{0, 0, 0}, NAN})), "sphere: centre and radius must be finite");
  EXPECT_EQ(test::error_message(scene.add(Box{{0, 0, 0}, {1, 0, 1}})), "box: min must be below max on every axis");
  EXPECT_EQ(test::error_message(scene.add(Sphere{{0, 0, 0}, 1, {-0.1, 0, 0}})),
            "sphere: albedo must be finite and not negative");
  EXPECT_TRUE(scene.empty());
}

TEST(Geometry, Occlusion) {
  Geometry scene;
  scene.add(Plane{{0, 0, 0}, {0, 1, 0}});
  scene.add(Sphere{{0, 2, 0}, 0.5});
  scene.add(Box{{3, 0, -1}, {4, 2, 1}});
  const Vec3 light{0, 4, 0};

  EXPECT_TRUE(scene.occluded({0, 0, 0}, light)) << "behind the sphere";
  EXPECT_FALSE(scene.occluded({1, 0, 0}, {1, 4, 0})) << "beside the sphere";
  EXPECT_FALSE(scene.occluded({0, 0, 0}, {0, 1.4, 0})) << "segment ends before the sphere";
  EXPECT_TRUE(scene.occluded({5, 0.5, 0}, {2, 0.5, 0})) << "through the box";

  // Hit points are used as they are: their own surface does not shadow them.
  const auto top = scene.intersect({{0, 10, 0}, {0, -1, 0}});
  ASSERT_TRUE(top);
  EXPECT_FALSE(scene.occluded(top->point, light)) << "from the sphere's top";
  const auto floor = scene.intersect({{1.7, 10, 0.3}, {0, -1, 0}});
  ASSERT_TRUE(floor);
  EXPECT_FALSE(scene.occluded(floor->point, {1.7, 3, 0.3})) << "from the floor";
  const auto wall = scene.intersect({{10, 1, 0.2}, {-1, 0, 0}});
  ASSERT_TRUE(wall);
  EXPECT_FALSE(scene.occluded(wall->point, {8, 1.5, 0.2})) << "from the box's face";
  EXPECT_TRUE(scene.occluded(wall->point, {2, 1.5, 0.2})) << "through the box's own body";
  // A light on a surface is not shadowed by that surface.
  EXPECT_FALSE(scene.occluded({1, 1, 0}, {3, 1, 0}));
}

}  // namespace
}  // namespace renderer
