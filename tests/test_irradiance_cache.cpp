// The irradiance cache against closed forms and independent estimates: interreflection in an
// integrating sphere and a closed box for any bounce count, the light between its records (its
// gradients) against a gather with many rays, the same result on any thread count, calculation
// grids that pass through objects, emitting walls and directional light, and its argument
// checks.
//
// The cache is deterministic, so its errors are fixed numbers: the tolerances are the
// documented bounds (docs/validation.md), not multiples of a standard error.
#include "renderer/tracing/irradiance_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "isotropic_lights.h"
#include "box_mesh.h"
#include "estimates.h"
#include "renderer/tracing/raycast.h"

namespace renderer {
namespace {

using test::on_sphere;
using test::IsotropicLights;
using test::Stats;

// rho + rho^2 + ... + rho^bounces.
double series(double rho, int bounces) {
  double sum = 0;
  for (int k = 1; k <= std::min(bounces, 400); ++k) sum += std::pow(rho, k);
  return sum;
}

// Inside a closed sphere of radius R and albedo rho each reflection spreads evenly over the
// wall: N bounces reflect (rho + ... + rho^N) Phi / (4 pi R^2) onto every point.
TEST(IrradianceCache, IntegratingSphereReflectsTheSameOntoEveryPoint) {
  const double radius = 2, rho = 0.6, intensity = 50;
  const Vec3 centre{0.3, -0.2, 0.1};
  Geometry geometry;
  geometry.add(Sphere{centre, radius, {rho, rho, rho}});
  const IsotropicLights lights(geometry, {centre + Vec3{0.9, 0.4, -0.5}}, intensity);
  std::vector<CacheQuery> queries;
  RandomStream points(99);
  for (int p = 0; p < 2000; ++p) {
    const Vec3 direction = on_sphere(points.uniform(), points.uniform());
    queries.push_back({centre + direction * radius, -direction});
  }
  for (int bounces : {1, 2, 6, kMaxBounces}) {
    SCOPED_TRACE(testing::Message() << bounces << " bounces");
    const Transport transport = Transport::make(geometry, lights.positions(), lights, bounces).value();
    const double expected = series(rho, bounces) * 4 * M_PI * intensity / (4 * M_PI * radius * radius);
    CacheOptions options;
    options.threads = 4;
    options.accuracy = 0.3;  // the light is the same everywhere: exact at any accuracy but for noise
    const IrradianceCache cache = IrradianceCache::make(transport, queries, options).value();
    Stats all;
    double worst = 0;
    for (const CacheQuery& q : queries) {
      const double e = cache.indirect(0, q.point, q.normal).x;
      all.add(e);
      worst = std::max(worst, std::abs(e / expected - 1));
    }
    EXPECT_NEAR(all.mean(), expected, 0.002 * expected);
    EXPECT_LT(worst, 0.1) << "every point, not only the mean";
    if (bounces < 20) {
      EXPECT_EQ(cache.statistics().iterations, bounces) << "one iteration per bounce";
    }
  }
}

// In a closed room of inner area A and uniform albedo rho, each bounce reflects rho times the
// flux that fell on the walls: the area-weighted mean of the light of bounce k is
// rho^k Phi / A, whatever the room's shape or the lights' places.
TEST(IrradianceCache, ClosedBoxMeanOfEachBounceIsFluxTimesAlbedoOverArea) {
  const Vec3 lo{-1, 0, -2}, hi{3, 2.5, 1};
  const double rho = 0.5, intensity = 30;
  Geometry geometry;
  geometry.add(Box{lo, hi, {rho, rho, rho}});
  const IsotropicLights lights(geometry, {{0.2, 2.0, -1.1}, {2.5, 0.6, 0.4}}, intensity);
  const double area = test::inner_area(lo, hi), flux = 2 * 4 * M_PI * intensity;
  const std::vector<test::WeightedPoint> points = test::box_quadrature(lo, hi, 16);
  std::vector<CacheQuery> queries;
  for (const test::WeightedPoint& w : points) queries.push_back({w.point, w.normal});
  // The coarsest accuracy, for speed: its bias is the table's 0.9 to 1.5 %; the default's
  // (0.1 to 0.2 %) is held in test_validation.cpp.
  for (int bounces : {1, 2, kMaxBounces}) {
    SCOPED_TRACE(testing::Message() << bounces << " bounces");
    const Transport transport = Transport::make(geometry, lights.positions(), lights, bounces).value();
    CacheOptions options;
    options.threads = 4;
    options.accuracy = kCoarsestAccuracy;
    const IrradianceCache cache = IrradianceCache::make(transport, queries, options).value();
    double sum = 0;
    for (const test::WeightedPoint& w : points) sum += w.area * cache.indirect(0, w.point, w.normal).x;
    const double expected = series(rho, bounces) * flux / area;
    EXPECT_NEAR(sum / area, expected, 0.02 * expected);
  }
}

// A cache of one record: what it gives beside its point is its value extrapolated by its
// gradients, which must match the change of the light found by gathering at points beside it
// (central differences, the same random numbers at both points so that their noise cancels).
TEST(IrradianceCache, GradientsFollowTheLightAroundARecord) {
  const Vec3 lo{-1, 0, -2}, hi{3, 2.5, 1};
  const double rho = 0.5;
  Geometry geometry;
  geometry.add(Box{lo, hi, {rho, rho, rho}});
  const IsotropicLights lights(geometry, {{0.2, 2.0, -1.1}, {2.5, 0.6, 0.4}}, 30);
  const Transport transport = Transport::make(geometry, lights.positions(), lights, 1).value();
  auto gathered = [&](const Vec3& x, const Vec3& n) {
    RandomStream random(12345);
    double sum = 0;
    constexpr int kRays = 200000;
    for (int s = 0; s < kRays; ++s) {
      const Vec3 d = cosine_direction(n, random.uniform(), random.uniform());
      if (const auto hit = geometry.intersect(Ray{x, d})) sum += rho * transport.direct(0, hit->point, hit->normal).x;
    }
    return sum / kRays;
  };
  const Vec3 up{0, 1, 0};
  // In the open floor, and near a corner where the light falls off fast.
  for (const Vec3& x : {Vec3{1, 0, -0.5}, Vec3{-0.7, 0, 0.5}, Vec3{2.6, 0, -1.5}}) {
    SCOPED_TRACE(testing::Message() << "record at " << x.x << " " << x.z);
    CacheOptions options;
    options.threads = 4;
    options.accuracy = kCoarsestAccuracy;
    const IrradianceCache cache = IrradianceCache::make(transport, {{x, up}}, options).value();
    const double d = 0.02, t = 0.02;
    for (const Vec3& step : {Vec3{d, 0, 0}, Vec3{0, 0, d}}) {
      const double cached = (cache.indirect(0, x + step, up).x - cache.indirect(0, x - step, up).x) / (2 * d);
      const double expected = (gathered(x + step, up) - gathered(x - step, up)) / (2 * d);
      EXPECT_NEAR(cached, expected, 0.1 * std::abs(expected) + 0.05) << "translation along " << step.x << " " << step.z;
    }
    const Vec3 tilted{std::sin(t), std::cos(t), 0}, other{-std::sin(t), std::cos(t), 0};
    const double cached = (cache.indirect(0, x, tilted).x - cache.indirect(0, x, other).x) / (2 * t);
    const double expected = (gathered(x, tilted) - gathered(x, other)) / (2 * t);
    EXPECT_NEAR(cached, expected, 0.15 * std::abs(expected) + 0.05) << "rotation about z";
    EXPECT_EQ(cache.statistics().records, 1u);
  }
}

// The room of the box test with a closed crate on its floor and a calculation grid at the
// crate's middle height: the points inside the crate get no light to speak of (the path
// tracer's answer is none: all their rays end on its dark inside), those outside it their
// share. (Not exactly none: a record on the room's floor may serve a hit on the crate's
// floor, which lies on it, at the foot of the crate's wall.)
TEST(IrradianceCache, AGridPointInsideAnObjectTakesNoLightFromOutsideIt) {
  const double rho = 0.5;
  Geometry geometry;
  geometry.add(Box{{-1, 0, -2}, {3, 2.5, 1}, {rho, rho, rho}});
  geometry.add(Box{{0.5, 0, -1}, {1.5, 0.8, 0}, {rho, rho, rho}});
  const IsotropicLights lights(geometry, {{0.2, 2.0, -1.1}, {2.5, 0.6, 0.4}}, 30);
  const Transport transport = Transport::make(geometry, lights.positions(), lights, 2).value();
  std::vector<CacheQuery> queries;
  std::vector<Vec3> points;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 30; ++j) {
      points.push_back({-0.95 + 0.1 * i, 0.4, -1.95 + 0.1 * j});
      queries.push_back({points.back(), {0, 1, 0}, lattice_level(i, j), true});
    }
  CacheOptions options;
  options.threads = 4;
  options.accuracy = kCoarsestAccuracy;
  const IrradianceCache cache = IrradianceCache::make(transport, queries, options).value();
  int inside = 0;
  for (const Vec3& p : points) {
    const double e = cache.indirect(0, p, {0, 1, 0}, true).x;
    if (p.x > 0.5 && p.x < 1.5 && p.z > -1 && p.z < 0) {
      ++inside;
      EXPECT_LT(e, 1e-3) << "inside the crate at " << p.x << " " << p.z;
    } else {
      EXPECT_GT(e, 0.5) << "beside the crate at " << p.x << " " << p.z;
    }
  }
  EXPECT_EQ(inside, 100);
}

// Filling is the same on any number of threads, bit for bit, and a point no record serves is
// gathered where it is.
TEST(IrradianceCache, IsTheSameOnAnyThreadCount) {
  Geometry geometry;
  geometry.add(Box{{-1, 0, -2}, {3, 2.5, 1}, {0.5, 0.5, 0.5}});
  geometry.add(Sphere{{1, 0.5, -0.5}, 0.5, {0.7, 0.7, 0.7}});
  const IsotropicLights lights(geometry, {{0.2, 2.0, -1.1}, {2.5, 0.6, 0.4}}, 30);
  const Transport transport = Transport::make(geometry, lights.positions(), lights, 3).value();
  std::vector<CacheQuery> queries;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 30; ++j)
      queries.push_back({{-0.95 + 0.1 * i, 0, -1.95 + 0.1 * j}, {0, 1, 0}, lattice_level(i, j)});
  Stats paths;
  RandomStream random(3);
  for (int k = 0; k < 20000; ++k)
    paths.add(transport.illuminance(0, {1, 2.5, -0.5}, {0, -1, 0}, random).x -
              transport.direct(0, {1, 2.5, -0.5}, {0, -1, 0}).x);
  CacheOptions options;
  options.accuracy = kCoarsestAccuracy;
  std::vector<std::vector<double>> results;
  for (int threads : {1, 4}) {
    options.threads = threads;
    const IrradianceCache cache = IrradianceCache::make(transport, queries, options).value();
    std::vector<double> values;
    for (const CacheQuery& q : queries) {
      const Vec3 e = cache.indirect(0, q.point, q.normal);
      values.insert(values.end(), {e.x, e.y, e.z});
    }
    EXPECT_EQ(cache.gathered(), 0u) << "every query is served";
    // The ceiling has no query: a point there is gathered, not taken from the floor's records,
    // with the light of the bounces asked for (the paths' estimate of it, within their noise
    // and the gather's).
    const Vec3 ceiling = cache.indirect(0, {1, 2.5, -0.5}, {0, -1, 0});
    EXPECT_EQ(cache.gathered(), 1u);
    EXPECT_NEAR(ceiling.x, paths.mean(), 0.05 * paths.mean());
    results.push_back(values);
  }
  EXPECT_EQ(results[0], results[1]);
}

// A calculation grid on the floor and an image of the same floor, each with a cache of its
// own: both within the cache's error of the same light, so the isolux map and the picture
// agree.
TEST(IrradianceCache, AGridAndAnImageOfTheSameFloorAgree) {
  Geometry geometry;
  geometry.add(Box{{-2, 0, -2}, {2, 2.5, 2}, {0.6, 0.6, 0.6}});
  geometry.add(Box{{-0.5, 0, -1.5}, {0.5, 1, -0.5}, {0.3, 0.5, 0.7}});
  const IsotropicLights lights(geometry, {{1, 2.2, 1}}, 40);
  const Transport transport = Transport::make(geometry, lights.positions(), lights, 2).value();
  // Looking straight down at the floor, not quite to the walls (whose feet no ray should
  // graze): pixel (i, j) sees x, z = (i + 0.5, j + 0.5) size - 1.95.
  constexpr int kPixels = 80;
  const double size = 3.9 / kPixels;
  CameraSettings settings;
  settings.projection = Projection::orthographic;
  settings.position = {0, 2.4, 0};
  settings.look_at = {0, 0, 0};
  settings.up = {0, 0, -1};
  settings.width = 3.9;
  const Camera camera = Camera::make(settings, kPixels, kPixels).value();
  RenderOptions render;
  render.width = render.height = kPixels;
  render.bounces = 2;
  render.method = Method::cache;
  render.threads = 4;
  const Passes image = render_passes(geometry, camera, lights.positions(), lights, render).value();
  std::vector<Vec3> points;
  std::vector<CacheQuery> queries;
  for (int j = 0; j < kPixels; ++j)
    for (int i = 0; i < kPixels; ++i) {
      points.push_back({(i + 0.5) * size - 1.95, 0, (j + 0.5) * size - 1.95});
      queries.push_back({points.back(), {0, 1, 0}, lattice_level(i, j), true});
    }
  CacheOptions options;
  options.threads = 4;
  const IrradianceCache cache = IrradianceCache::make(transport, queries, options).value();
  MeasureOptions measure;
  measure.cache = &cache;
  const std::vector<double> grid = measure_illuminance(transport, points, {0, 1, 0}, 0, measure).value();
  Stats difference;
  for (int j = 0; j < kPixels; ++j)
    for (int i = 0; i < kPixels; ++i) {
      const Vec3& p = points[static_cast<size_t>(j * kPixels + i)];
      if (p.x > -0.55 && p.x < 0.55 && p.z > -1.55 && p.z < -0.45) continue;  // under and beside the crate
      const double pixel = image.illuminance.pixel(i, j)[0], lux = grid[static_cast<size_t>(j * kPixels + i)];
      ASSERT_GT(lux, 0);
      difference.add(std::abs(pixel - lux) / lux);
    }
  EXPECT_GT(difference.n, 5000);
  // Each within its own error of the light (under 1 % on a mean, docs/validation.md), made
  // from other points: the two differ by as much.
  EXPECT_LT(difference.mean(), 0.01) << "the mean relative difference";
}

// The closed forms of test_transport.cpp for the cache: inside a room whose walls emit L and
// reflect rho every point takes pi L / (1 - rho), on the walls and in the room's space alike,
// and nothing where the walls face out, single-sided; a point above a floor of albedo rho under
// a directional light of E straight down takes rho E (with lights enough to be chosen among,
// so that the floor's light comes from the bounce vertices' choice). The light is the same
// everywhere: the mean is exact but for the rays' single precision, a point off it by what a
// record's gradients, estimated from its rays, extrapolate.
TEST(IrradianceCache, EmittingWallsAndDirectionalLightMeetTheClosedForms) {
  const Vec3 lo{-1, 0, -2}, hi{3, 2.5, 1}, emitted{2, 1, 0.5};
  const std::vector<test::WeightedPoint> walls = test::box_quadrature(lo, hi, 6);
  std::vector<CacheQuery> queries;
  for (const test::WeightedPoint& w : walls) queries.push_back({w.point, w.normal});
  RandomStream where(5);
  for (int k = 0; k < 200; ++k)
    queries.push_back({{lo.x + 0.2 + 3.6 * where.uniform(), lo.y + 0.2 + 2.1 * where.uniform(),
                        lo.z + 0.2 + 2.6 * where.uniform()},
                       on_sphere(where.uniform(), where.uniform()), -1, true});
  CacheOptions options;
  options.threads = 4;
  options.accuracy = kCoarsestAccuracy;
  for (bool facing_in : {true, false}) {
    for (double rho : {0.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << (facing_in ? "facing in" : "facing out") << ", albedo " << rho);
      TriangleMesh mesh = test::box_mesh(lo, hi, facing_in);
      mesh.albedo = {rho, rho, rho};
      mesh.emission = emitted;
      mesh.double_sided = false;
      Geometry geometry;
      ASSERT_TRUE(geometry.add(std::move(mesh)));
      const IsotropicLights none(geometry, {}, 0);
      const Transport transport = Transport::make(geometry, none.positions(), none, kMaxBounces).value();
      const IrradianceCache cache = IrradianceCache::make(transport, queries, options).value();
      const double expected = facing_in ? M_PI * emitted.x / (1 - rho) : 0;
      Stats all;
      double worst = 0;
      for (const CacheQuery& q : queries) {
        const Vec3 e = cache.indirect(0, q.point, q.normal, q.in_space);
        if (!facing_in) {
          ASSERT_EQ(e.x + e.y + e.z, 0);
          continue;
        }
        all.add(e.x);
        worst = std::max(worst, std::abs(e.x / expected - 1));
        ASSERT_NEAR(e.z, e.x / 4, 1e-6 * e.x) << "the emission's colour";
      }
      if (facing_in) {
        EXPECT_NEAR(all.mean(), expected, 0.002 * expected);
        EXPECT_LT(worst, 0.05) << "every point, not only the mean";
      }
    }
  }

  const Vec3 rho{0.5, 0.4, 0.3}, lux{800, 600, 400};
  Geometry floor;
  floor.add(Plane{{0, 0, 0}, {0, 1, 0}, rho});
  std::vector<Vec3> dark;
  for (int k = 0; k < 12; ++k) dark.push_back({k - 6.0, 5, 3});
  const IsotropicLights lights(floor, dark, 0);
  const Transport transport = Transport::make(floor, lights.positions(), lights, 2, {{{0, -1, 0}, lux}}).value();
  ASSERT_TRUE(transport.chooses_lights());
  std::vector<CacheQuery> above;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) above.push_back({{0.5 * i, 1, 0.5 * j}, {0, -1, 0}, lattice_level(i, j), true});
  const IrradianceCache cache = IrradianceCache::make(transport, above, options).value();
  for (const CacheQuery& q : above) {
    const Vec3 e = cache.indirect(0, q.point, q.normal, true);
    ASSERT_NEAR(e.x, rho.x * lux.x, 1e-5 * lux.x);
    ASSERT_NEAR(e.y, rho.y * lux.y, 1e-5 * lux.x);
    ASSERT_NEAR(e.z, rho.z * lux.z, 1e-5 * lux.x);
  }
}

TEST(IrradianceCache, RefusesWhatItCannotServe) {
  Geometry geometry;
  geometry.add(Plane{{0, 0, 0}, {0, 1, 0}});
  const IsotropicLights lights(geometry, {{0, 2, 0}}, 30);
  const Transport bounced = Transport::make(geometry, lights.positions(), lights, 1).value();
  const Transport direct = Transport::make(geometry, lights.positions(), lights, 0).value();
  const std::vector<CacheQuery> fine = {{{0, 0, 0}, {0, 1, 0}}};
  CacheOptions options;
  for (double accuracy : {0.0, kFinestAccuracy / 2, kCoarsestAccuracy * 2, std::nan("")}) {
    options.accuracy = accuracy;
    EXPECT_FALSE(IrradianceCache::make(bounced, fine, options)) << accuracy;
  }
  options.accuracy = kDefaultAccuracy;
  EXPECT_FALSE(IrradianceCache::make(direct, fine, options)) << "no bounce to cache";
  EXPECT_FALSE(IrradianceCache::make(bounced, {{{0, 0, 0}, {0, 0, 0}}}, options)) << "zero normal";
  EXPECT_FALSE(IrradianceCache::make(bounced, {{{std::nan(""), 0, 0}, {0, 1, 0}}}, options));
  options.threads = -1;
  EXPECT_FALSE(IrradianceCache::make(bounced, fine, options));
}

}  // namespace
}  // namespace renderer
