// Light transport against closed forms: the random stream and the cosine
// sampling by their moments, and interreflection in an integrating sphere
// and a closed box, with isotropic point lights computed here; with
// independent random numbers and with the sampler's points, at a fixed
// count and adaptively; directional lights, emitting and single-sided
// surfaces.
//
// Tolerances: each estimate is a mean over independent points (each with
// its own stream, or its own sampler: the scrambles of different points
// are independent, so the points' estimates are, however the samples
// within a point are stratified); its standard error s/sqrt(n) comes from
// the sample variance s^2 of the per-point values, and a check allows 4
// standard errors (a chance of about 6e-5 of failing a correct estimator;
// the seeds are fixed, so a pass is repeatable).
#include "renderer/tracing/transport.h"
#include "renderer/tracing/adaptive.h"

#include "box_mesh.h"
#include "error_message.h"
#include "isotropic_lights.h"
#include "estimates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace renderer {
namespace {

using test::on_sphere;
using test::IsotropicLights;
using test::Stats;


#define EXPECT_WITHIN_ERROR(stats, expected)                                                          \
  EXPECT_NEAR((stats).mean(), (expected), 4 * (stats).standard_error() + 1e-12 * std::abs(expected)) \
      << "standard error " << (stats).standard_error()

TEST(RandomStream, UniformInTheUnitIntervalAndRepeatable) {
  RandomStream a(pixel_seed(3, 5)), b(pixel_seed(3, 5)), c(pixel_seed(5, 3));
  Stats stats;
  bool differs = false;
  for (int k = 0; k < 100000; ++k) {
    const double u = a.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    ASSERT_EQ(u, b.uniform()) << "the same seed gives the same stream";
    differs = differs || u != c.uniform();
    stats.add(u);
  }
  EXPECT_TRUE(differs) << "pixel (3, 5) and (5, 3) share a stream";
  EXPECT_WITHIN_ERROR(stats, 0.5);
  EXPECT_NEAR(stats.standard_error(), std::sqrt(1.0 / 12 / 99999), 1e-5) << "variance of U(0, 1)";
}

// With density cos / pi the cosine has mean 2/3 (and mean square 1/2), the
// tangential components mean 0; every direction is unit and on the side of
// the normal. Normals include the one the orthonormal frame flips at.
TEST(CosineDirection, HasTheCosineDensityAroundAnyNormal) {
  const Vec3 normals[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}, {0.6, 0, -0.8}, normalize(Vec3{1, -2, 3})};
  for (const Vec3& n : normals) {
    SCOPED_TRACE(testing::Message() << "normal " << n.x << " " << n.y << " " << n.z);
    // Any vector perpendicular to n.
    const Vec3 t = normalize(cross(n, std::abs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0}));
    RandomStream random(17);
    Stats cosine, cosine_sq, tangential;
    for (int k = 0; k < 40000; ++k) {
      const double u1 = random.uniform(), u2 = random.uniform();
      const Vec3 w = cosine_direction(n, u1, u2);
      ASSERT_NEAR(length(w), 1, 1e-12);
      ASSERT_GE(dot(w, n), 0);
      cosine.add(dot(w, n));
      cosine_sq.add(dot(w, n) * dot(w, n));
      tangential.add(dot(w, t));
    }
    EXPECT_WITHIN_ERROR(cosine, 2.0 / 3);
    EXPECT_WITHIN_ERROR(cosine_sq, 0.5);
    EXPECT_WITHIN_ERROR(tangential, 0.0);
  }
}

TEST(Transport, DirectLightFollowsTheInverseSquareAndTheCosine) {
  Geometry geometry;
  geometry.add(Plane{{0, 0, 0}, {0, 1, 0}});
  geometry.add(Sphere{{2, 1, 0}, 0.25});  // shadows the floor below it from the second light
  const IsotropicLights lights(geometry, {{0, 2, 0}, {2, 3, 0}}, 100);
  const Transport transport = Transport::make(geometry, lights.positions(), lights, 0).value();
  RandomStream unused(1);
  const struct {
    Vec3 point;
    double expected;
  } cases[] = {
      {{0, 0, 0}, 100 / 4.0 + 100 * 3 / std::pow(13.0, 1.5)},
      {{1.5, 0, 0}, 100 * 2 / std::pow(6.25, 1.5) + 100 * 3 / std::pow(9.25, 1.5)},
      {{2, 0, 0}, 100 * 2 / std::pow(8.0, 1.5)},  // second light shadowed by the sphere
  };
  for (const auto& c : cases) {
    const Vec3 e = transport.direct(0, c.point, {0, 1, 0});
    EXPECT_NEAR(e.x, c.expected, 1e-5 * c.expected) << c.point.x;
    const Vec3 same = transport.illuminance(0, c.point, {0, 1, 0}, unused);
    EXPECT_EQ(same.x, e.x) << "no bounces: the direct light alone";
  }
  EXPECT_EQ(test::error_message(Transport::make(geometry, lights.positions(), lights, -1)),
            "bounces must be 0 to 10000");
  EXPECT_EQ(test::error_message(Transport::make(geometry, lights.positions(), lights, kMaxBounces + 1)),
            "bounces must be 0 to 10000");
}

// Inside a closed sphere of radius R and albedo rho, each reflection spreads
// evenly over the whole wall: after k bounces the light falling on any
// point is rho^k Phi / (4 pi R^2), for a light of flux Phi anywhere inside.
// So N bounces reflect (rho + ... + rho^N) Phi / (4 pi R^2) onto every
// point, and unlimited bounces rho Phi / (4 pi R^2 (1 - rho)).
TEST(Transport, IntegratingSphereReflectsTheSameOntoEveryPoint) {
  const double radius = 2, rho = 0.6, intensity = 50;
  const double phi = 4 * M_PI * intensity;
  const Vec3 centre{0.3, -0.2, 0.1};
  Geometry geometry;
  geometry.add(Sphere{centre, radius, {rho, rho, rho}});
  // Off centre, so that the direct light differs from point to point.
  const IsotropicLights lights(geometry, {centre + Vec3{0.9, 0.4, -0.5}}, intensity);
  for (int bounces : {1, 2, 3, 6, kMaxBounces}) {
    SCOPED_TRACE(testing::Message() << bounces << " bounces");
    const Transport transport = Transport::make(geometry, lights.positions(), lights, bounces).value();
    double series = 0;
    for (int k = 1; k <= std::min(bounces, 200); ++k) series += std::pow(rho, k);
    const double expected = series * phi / (4 * M_PI * radius * radius);
    // The wall point nearest the light and the farthest one alike.
    Stats all, near_light, far_side;
    RandomStream points(99);
    for (int p = 0; p < 20000; ++p) {
      const Vec3 direction = on_sphere(points.uniform(), points.uniform());
      const Vec3 point = centre + direction * radius;
      RandomStream random(static_cast<std::uint64_t>(p));
      const Vec3 e = transport.illuminance(0, point, -direction, random);
      const double reflected = e.x - transport.direct(0, point, -direction).x;
      all.add(reflected);
      if (direction.x > 0.5) near_light.add(reflected);
      if (direction.x < -0.5) far_side.add(reflected);
    }
    EXPECT_WITHIN_ERROR(all, expected);
    EXPECT_WITHIN_ERROR(near_light, expected);
    EXPECT_WITHIN_ERROR(far_side, expected);
  }
}

// One path's illuminance at each of 20000 points spread evenly over the box's inner walls,
// the points from the stream `places`, point p's path from the stream seed `paths` + p.
Stats box_walls(const Transport& transport, const Vec3& lo, const Vec3& hi, std::uint64_t places, std::uint64_t paths) {
  Stats stats;
  RandomStream points(places);
  for (int p = 0; p < 20000; ++p) {
    const test::SurfacePoint at = test::on_box(lo, hi, points);
    RandomStream random(static_cast<std::uint64_t>(p) + paths);
    stats.add(transport.illuminance(0, at.point, at.normal, random).x);
  }
  return stats;
}

// In any closed room of inner area A and uniform albedo rho, the light of
// flux Phi is absorbed only at the walls: the area-weighted mean
// illuminance over all inner surfaces is Phi / (A (1 - rho)).
TEST(Transport, ClosedBoxMeanIlluminanceIsFluxOverAreaAndAbsorption) {
  const Vec3 lo{-1, 0, -2}, hi{3, 2.5, 1};
  const double rho = 0.5, intensity = 30;
  Geometry geometry;
  geometry.add(Box{lo, hi, {rho, rho, rho}});
  const IsotropicLights lights(geometry, {{0.2, 2.0, -1.1}, {2.5, 0.6, 0.4}}, intensity);
  const Transport transport = Transport::make(geometry, lights.positions(), lights, kMaxBounces).value();
  const double expected = 2 * 4 * M_PI * intensity / (test::inner_area(lo, hi) * (1 - rho));
  const Stats walls = box_walls(transport, lo, hi, 5, 1000000);
  EXPECT_WITHIN_ERROR(walls, expected);
}


// The integrating sphere of IntegratingSphereReflectsTheSameOntoEveryPoint, unlimited bounces.
struct SphereCase {
  const double radius = 2, rho = 0.6, intensity = 50;
  const Vec3 centre{0.3, -0.2, 0.1};
  Geometry geometry;
  IsotropicLights lights;
  Transport transport;
  SphereCase()
      : geometry(sphere(centre, radius, rho)),
        lights(geometry, {centre + Vec3{0.9, 0.4, -0.5}}, intensity),
        transport(Transport::make(geometry, lights.positions(), lights, kMaxBounces).value()) {}
  static Geometry sphere(const Vec3& centre, double radius, double rho) {
    Geometry g;
    g.add(Sphere{centre, radius, {rho, rho, rho}});
    return g;
  }
  // rho Phi / (4 pi R^2 (1 - rho)), Phi = 4 pi I.
  double reflected() const { return rho * intensity / (radius * radius * (1 - rho)); }
  // Wall point p of n spread evenly, and the inward normal there.
  std::pair<Vec3, Vec3> wall(RandomStream& random) const {
    const Vec3 out = on_sphere(random.uniform(), random.uniform());
    return {centre + out * radius, -out};
  }
};

// The sampler's estimates (a point's mean over 16 stratified paths) meet the closed forms of
// the sphere and the box, with the standard error of the points' spread.
TEST(Transport, SamplerEstimatesMeetTheClosedForms) {
  const SphereCase sphere;
  Stats reflected;
  RandomStream points(99);
  for (int p = 0; p < 3000; ++p) {
    const auto [point, normal] = sphere.wall(points);
    const PointEstimate e = estimate_illuminance(sphere.transport, 0, point, normal, pixel_seed(p, 7), 16, 0);
    EXPECT_EQ(e.samples, 16);
    reflected.add(e.illuminance.x - sphere.transport.direct(0, point, normal).x);
  }
  EXPECT_WITHIN_ERROR(reflected, sphere.reflected());

  const Vec3 lo{-1, 0, -2}, hi{3, 2.5, 1};
  const double rho = 0.5, intensity = 30;
  Geometry geometry;
  geometry.add(Box{lo, hi, {rho, rho, rho}});
  const IsotropicLights lights(geometry, {{0.2, 2.0, -1.1}, {2.5, 0.6, 0.4}}, intensity);
  const Transport transport = Transport::make(geometry, lights.positions(), lights, kMaxBounces).value();
  Stats box;
  RandomStream places(5);
  for (int p = 0; p < 3000; ++p) {
    const test::SurfacePoint at = test::on_box(lo, hi, places);
    box.add(estimate_illuminance(transport, 0, at.point, at.normal, pixel_seed(p, 8), 16, 0).illuminance.x);
  }
  EXPECT_WITHIN_ERROR(box, 2 * 4 * M_PI * intensity / (test::inner_area(lo, hi) * (1 - rho)));
}

// What stratification buys: at the same points and sample count, the spread of a point's
// estimate over independent scrambles is well below its spread over independent streams.
TEST(Transport, SamplerEstimatesVaryLessThanIndependentPaths) {
  const SphereCase sphere;
  constexpr int kReplicates = 4, kSamples = 64;
  // A point's mean over kSamples paths, from independent numbers or from the sampler.
  auto mean = [&](bool sampler, const Vec3& point, const Vec3& normal, std::uint64_t seed) {
    if (sampler) return estimate_illuminance(sphere.transport, 0, point, normal, seed, kSamples, 0).illuminance.x;
    RandomStream stream(seed);
    double sum = 0;
    for (int s = 0; s < kSamples; ++s) sum += sphere.transport.illuminance(0, point, normal, stream).x;
    return sum / kSamples;
  };
  double variance[2] = {0, 0};  // random, sampler
  RandomStream points(3);
  for (int p = 0; p < 300; ++p) {
    const auto [point, normal] = sphere.wall(points);
    for (int kind = 0; kind < 2; ++kind) {
      Stats replicates;
      for (int r = 0; r < kReplicates; ++r) replicates.add(mean(kind == 1, point, normal, pixel_seed(p, r)));
      // The replicates' sample variance: n times the square of their standard error.
      variance[kind] += kReplicates * std::pow(replicates.standard_error(), 2);
    }
  }
  // Measured 2.9 (1.7 on the noise) at 64 samples; 1 if the points were independent.
  EXPECT_GT(variance[0] / variance[1], 2.0);
}

// Adaptive sampling on the sphere, where the answer is known at every point: each point
// reaches the target, the error actually made is no more than the estimate said (the
// estimate errs on the safe side, by no large factor), and brighter points, whose relative
// error falls sooner, take fewer samples.
TEST(Transport, AdaptiveSamplingReachesItsTargetHonestly) {
  const SphereCase sphere;
  constexpr double kTarget = 0.02;
  Stats error_made, error_estimated;
  std::vector<std::pair<double, int>> direct_and_samples;
  RandomStream points(17);
  for (int p = 0; p < 150; ++p) {
    const auto [point, normal] = sphere.wall(points);
    const double direct = sphere.transport.direct(0, point, normal).x;
    const double expected = direct + sphere.reflected();
    for (int r = 0; r < 4; ++r) {
      const PointEstimate e = estimate_illuminance(sphere.transport, 0, point, normal, pixel_seed(p, r), 4096, kTarget);
      ASSERT_LE(e.relative_error, kTarget) << "point " << p << ": " << e.samples << " samples";
      ASSERT_GE(e.samples, kMinAdaptiveSamples);
      error_made.add(std::pow((e.illuminance.x - expected) / expected, 2));
      error_estimated.add(e.relative_error);
      direct_and_samples.emplace_back(direct, e.samples);
    }
  }
  // Measured: 0.93 % made, 1.9 % estimated (the stratification's gain, which the running
  // variance does not see).
  const double rms = std::sqrt(error_made.mean());
  EXPECT_LE(rms, kTarget) << "estimated " << error_estimated.mean();
  EXPECT_GE(rms, error_estimated.mean() / 4) << "the estimate is far too cautious";
  std::sort(direct_and_samples.begin(), direct_and_samples.end());
  const size_t quarter = direct_and_samples.size() / 4;
  double dim = 0, bright = 0;
  for (size_t k = 0; k < quarter; ++k) {
    dim += direct_and_samples[k].second;
    bright += direct_and_samples[direct_and_samples.size() - 1 - k].second;
  }
  EXPECT_LT(bright, 0.5 * dim) << "the brightest quarter's samples against the dimmest's (measured 0.37)";
}

// A target too fine to reach: every point takes the most it may, the same paths as without one.
TEST(Transport, AdaptiveSamplingStopsAtTheSampleCount) {
  const SphereCase sphere;
  RandomStream points(23);
  for (int p = 0; p < 20; ++p) {
    const auto [point, normal] = sphere.wall(points);
    for (int samples : {1, 20, 64}) {
      const PointEstimate fine = estimate_illuminance(sphere.transport, 0, point, normal, pixel_seed(p, 0), samples, 1e-9);
      const PointEstimate fixed = estimate_illuminance(sphere.transport, 0, point, normal, pixel_seed(p, 0), samples, 0);
      EXPECT_EQ(fine.samples, samples);
      EXPECT_EQ(fine.illuminance.x, fixed.illuminance.x);
      EXPECT_GT(fine.relative_error, 1e-9);
    }
  }
  const Transport direct_only = Transport::make(sphere.geometry, sphere.lights.positions(), sphere.lights, 0).value();
  const PointEstimate exact = estimate_illuminance(direct_only, 0, sphere.centre + Vec3{0, 0, sphere.radius},
                                                   {0, 0, -1}, 1, 1024, 0.01);
  EXPECT_EQ(exact.samples, 1) << "direct light alone is the same on every path";
  EXPECT_EQ(exact.relative_error, 0);
}

// Light falling off from its axis, unshadowed: I (0.05 + max(0, cos)^2) / d^2, with cos the
// angle's from the axis to the point. What each light tells the tree of itself may be wrong
// (a flipped axis, a tenth or ten times its intensity): the choice must stay unbiased whatever
// the estimate. Counts its calls.
class AimedLights : public Illuminator {
 public:
  struct Light {
    Vec3 position, axis;
    double intensity;
    Vec3 told_axis;
    double told_intensity;
  };
  explicit AimedLights(std::vector<Light> lights) : lights_(std::move(lights)) {
    for (const Light& l : lights_) positions_.push_back(l.position);
  }
  bool illuminate(const IlluminationQuery& q, float rgb[3]) const override {
    ++calls;
    const Light& l = lights_[q.light];
    const double c = std::max(0.0, -dot(l.axis, q.to_light));
    rgb[0] = rgb[1] = rgb[2] = static_cast<float>(l.intensity * (0.05 + c * c) / (q.distance * q.distance));
    return true;
  }
  LightEmission emission(size_t light) const override {
    const Light& l = lights_[light];
    static const auto bands = std::make_shared<const EmissionBands>(
        emission_bands([](double, double, double z) { return (0.05 + std::max(0.0, z) * std::max(0.0, z)) / 1.05; }));
    return {l.told_intensity * 1.05, l.told_axis, bands};
  }
  const std::vector<Vec3>& positions() const { return positions_; }
  mutable std::atomic<long> calls{0};

 private:
  std::vector<Light> lights_;
  std::vector<Vec3> positions_;
};

// 300 lights: a ceiling grid aimed down, and others anywhere, aimed anywhere, some of them
// misdescribed.
std::vector<AimedLights::Light> many_aimed_lights(bool misdescribed) {
  std::vector<AimedLights::Light> lights;
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 12; ++j)
      lights.push_back({{i * 1.5 - 10, 3, j * 1.5 - 8}, {0, -1, 0}, 200.0 + 10 * ((i * j) % 7), {0, -1, 0}, 200});
  RandomStream random(4242);
  for (int k = 0; k < 120; ++k) {
    const Vec3 position{random.uniform() * 24 - 12, random.uniform() * 3, random.uniform() * 20 - 10};
    const Vec3 axis = on_sphere(random.uniform(), random.uniform());
    const double intensity = 20 + 400 * random.uniform();
    const bool wrong = misdescribed && k % 3 == 0;
    lights.push_back({position, axis, intensity, wrong ? -axis : axis, wrong ? intensity * (k % 2 ? 0.1 : 10) : intensity});
  }
  return lights;
}

// At a bounce vertex, the mean over the stratifying number of the chosen lights' light is
// every light's, also where lights tell the tree wrong things of themselves; at most
// light_samples() lights are asked, and none behind the surface. Where they tell it right,
// the estimate's variance is a third or less of that of choosing as many lights alike at random
// (computed here from every light's light).
TEST(Transport, ChosenLightsAverageToEveryLight) {
  const Geometry nothing;
  const struct {
    Vec3 point, normal;
  } cases[] = {
      {{0, 0, 0}, {0, 1, 0}},                         // floor, under the grid
      {{11, 1.5, 0}, {-1, 0, 0}},                     // a wall beside it
      {{-2, 3.2, 1}, {0, -1, 0}},                     // ceiling: every light below it
      {{3, 1, -2}, normalize(Vec3{1, 2, -1})},        // among the lights
      {{20, 0.5, 15}, normalize(Vec3{-1, 0.2, -1})},  // far off
  };
  for (bool misdescribed : {false, true}) {
    const AimedLights lights(many_aimed_lights(misdescribed));
    const Transport transport = Transport::make(nothing, lights.positions(), lights, 1).value();
    ASSERT_TRUE(transport.chooses_lights());
    const double n = static_cast<double>(lights.positions().size()), k = transport.light_samples();
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (misdescribed ? "misdescribed, " : "") << "point " << c.point.x << " "
                                      << c.point.y << " " << c.point.z);
      double exact = 0, sum_sq = 0;
      for (size_t l = 0; l < lights.positions().size(); ++l) {
        IlluminationQuery q{0, l, c.point, c.normal, normalize(lights.positions()[l] - c.point),
                            length(lights.positions()[l] - c.point)};
        float rgb[3];
        lights.illuminate(q, rgb);
        const double f = rgb[0] * std::max(0.0, dot(c.normal, q.to_light));
        exact += f;
        sum_sq += f * f;
      }
      EXPECT_NEAR(transport.direct(0, c.point, c.normal).x, exact, 1e-9 * exact);
      const double alike_variance = (n * sum_sq - exact * exact) / k;
      Stats stats;
      RandomStream random(7);
      long most = 0;
      for (int s = 0; s < 20000; ++s) {
        const long before = lights.calls;
        stats.add(transport.direct_at_bounce(0, c.point, c.normal, random.uniform()).x);
        most = std::max(most, lights.calls - before);
      }
      EXPECT_WITHIN_ERROR(stats, exact);
      EXPECT_LE(most, transport.light_samples());
      const double variance = stats.standard_error() * stats.standard_error() * (stats.n - 1);
      if (!misdescribed) {
        EXPECT_LT(variance, alike_variance / 3);
      }
    }
    // Floor seen from below: every light is behind it.
    const long before = lights.calls;
    EXPECT_EQ(transport.direct_at_bounce(0, {0, 0, 0}, {0, -1, 0}, 0.5).x, 0.0);
    EXPECT_EQ(lights.calls, before);
  }
}

// The closed box's closed form with 100 lights, chosen a few at each bounce vertex: the
// choice adds noise, not bias.
TEST(Transport, ClosedBoxOfManyLightsKeepsFluxOverAreaAndAbsorption) {
  const Vec3 lo{-4, 0, -3}, hi{5, 3, 4};
  const double rho = 0.6, intensity = 5;
  Geometry geometry;
  geometry.add(Box{lo, hi, {rho, rho, rho}});
  std::vector<Vec3> positions;
  RandomStream where(31);
  for (int k = 0; k < 100; ++k)
    positions.push_back({lo.x + 0.5 + (hi.x - lo.x - 1) * where.uniform(), lo.y + 0.2 + (hi.y - lo.y - 0.4) * where.uniform(),
                         lo.z + 0.5 + (hi.z - lo.z - 1) * where.uniform()});
  const IsotropicLights lights(geometry, positions, intensity);
  const Transport transport = Transport::make(geometry, lights.positions(), lights, kMaxBounces).value();
  ASSERT_TRUE(transport.chooses_lights());
  const double expected = 100 * 4 * M_PI * intensity / (test::inner_area(lo, hi) * (1 - rho));
  const Stats walls = box_walls(transport, lo, hi, 8, 3000000);
  EXPECT_WITHIN_ERROR(walls, expected);
}

// The integrating sphere with 40 lights: the reflected illuminance is the same at every
// wall point, the chosen lights' estimate included.
TEST(Transport, IntegratingSphereOfManyLightsReflectsTheSameOntoEveryPoint) {
  const double radius = 2, rho = 0.5, intensity = 3;
  const Vec3 centre{0.3, -0.2, 0.1};
  Geometry geometry;
  geometry.add(Sphere{centre, radius, {rho, rho, rho}});
  std::vector<Vec3> positions;
  RandomStream where(12);
  for (int k = 0; k < 40; ++k)
    positions.push_back(centre + on_sphere(where.uniform(), where.uniform()) * (1.8 * std::cbrt(where.uniform())));
  const IsotropicLights lights(geometry, positions, intensity);
  const Transport transport = Transport::make(geometry, lights.positions(), lights, kMaxBounces).value();
  ASSERT_TRUE(transport.chooses_lights());
  const double expected = rho * 40 * 4 * M_PI * intensity / (4 * M_PI * radius * radius * (1 - rho));
  Stats all;
  RandomStream points(98);
  for (int p = 0; p < 20000; ++p) {
    const Vec3 direction = on_sphere(points.uniform(), points.uniform());
    const Vec3 point = centre + direction * radius;
    RandomStream random(static_cast<std::uint64_t>(p) + 5000000);
    all.add(transport.illuminance(0, point, -direction, random).x - transport.direct(0, point, -direction).x);
  }
  EXPECT_WITHIN_ERROR(all, expected);
}

// Point lights that give nothing, enough of them that a bounce vertex chooses among them.
std::vector<Vec3> dark_lights() {
  std::vector<Vec3> positions;
  for (int k = 0; k < 12; ++k) positions.push_back({k - 6.0, 5, 3});
  return positions;
}

// A directional light gives its illuminance x cos(incidence) on a surface facing it, nothing
// behind a surface or in a shadow; at a bounce vertex exactly the same, never one of the
// lights chosen there.
TEST(Transport, DirectionalLightGivesItsIlluminanceTimesTheCosineOutsideShadows) {
  Geometry geometry;
  geometry.add(Plane{{0, 0, 0}, {0, 1, 0}});
  geometry.add(Box{{-0.5, 1, -0.5}, {0.5, 1.2, 0.5}});  // a slab whose shadow falls at x 0.08 to 1.19
  const IsotropicLights dark(geometry, dark_lights(), 0);
  const double tilt = M_PI / 6;  // 30 degrees off straight down, towards +x
  const Vec3 lux{1000, 500, 250};
  const DirectionalLight sun{{std::sin(tilt), -std::cos(tilt), 0}, lux};
  const Transport transport = Transport::make(geometry, dark.positions(), dark, 1, {sun}).value();
  ASSERT_TRUE(transport.chooses_lights());
  const struct {
    const char* what;
    Vec3 point, normal;
    double cosine;  // 0: no light
  } cases[] = {
      {"floor before the shadow", {-1, 0, 0}, {0, 1, 0}, std::cos(tilt)},
      {"floor beyond the shadow", {2, 0, 0.3}, {0, 1, 0}, std::cos(tilt)},
      {"floor beside the shadow", {0.6, 0, 0.8}, {0, 1, 0}, std::cos(tilt)},
      {"floor in the shadow", {0.6, 0, 0}, {0, 1, 0}, 0},
      {"the slab's top", {0, 1.2, 0}, {0, 1, 0}, std::cos(tilt)},
      {"the slab's underside", {0, 1, 0}, {0, -1, 0}, 0},
      {"a point in space facing the light", {3, 0.5, 0}, {-1, 0, 0}, std::sin(tilt)},
      {"a point in space facing away", {3, 0.5, 0}, {1, 0, 0}, 0},
      {"the floor seen from below", {-1, 0, 0}, {0, -1, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec3 e = transport.direct(0, c.point, c.normal);
    EXPECT_NEAR(e.x, lux.x * c.cosine, 1e-12 * lux.x);
    EXPECT_NEAR(e.y, lux.y * c.cosine, 1e-12 * lux.x);
    EXPECT_NEAR(e.z, lux.z * c.cosine, 1e-12 * lux.x);
    for (double u : {0.0, 0.37, 0.99}) EXPECT_EQ(transport.direct_at_bounce(0, c.point, c.normal, u), e);
  }
  EXPECT_EQ(test::error_message(Transport::make(geometry, {}, dark, 0, {{{0, 0, 0}, lux}})),
            "directional light: direction not finite or zero");
  EXPECT_EQ(test::error_message(Transport::make(geometry, {}, dark, 0, {{{0, -1, 0}, {1, -1, 1}}})),
            "directional light: illuminance not finite or negative");
  EXPECT_EQ(test::error_message(Transport::make(geometry, {}, dark, 0, {{{0, -1, 0}, {NAN, 1, 1}}})),
            "directional light: illuminance not finite or negative");
}

// A floor of albedo rho under a directional light of E straight down is everywhere the same
// luminance rho E / pi: a point above it facing down sees it over its whole hemisphere and
// takes rho E, the same on every path (one bounce to the floor, the next into the sky).
TEST(Transport, LitFloorSeenFromAboveGivesAlbedoTimesIlluminance) {
  const Vec3 rho{0.5, 0.4, 0.3}, lux{800, 600, 400};
  Geometry geometry;
  geometry.add(Plane{{0, 0, 0}, {0, 1, 0}, rho});
  const IsotropicLights dark(geometry, dark_lights(), 0);
  const Transport transport = Transport::make(geometry, dark.positions(), dark, kMaxBounces, {{{0, -1, 0}, lux}}).value();
  ASSERT_TRUE(transport.chooses_lights());
  for (int p = 0; p < 200; ++p) {
    RandomStream random(static_cast<std::uint64_t>(p));
    const Vec3 e = transport.illuminance(0, {0.3 * p, 1 + 0.01 * p, -0.2}, {0, -1, 0}, random);
    ASSERT_NEAR(e.x, rho.x * lux.x, 1e-9 * lux.x) << p;
    ASSERT_NEAR(e.y, rho.y * lux.y, 1e-9 * lux.x) << p;
    ASSERT_NEAR(e.z, rho.z * lux.z, 1e-9 * lux.x) << p;
  }
}

// Inside a closed room whose walls emit the luminance L and reflect rho, the light leaving
// every wall is the same L' = L + rho L' whatever the room's shape, so every point takes
// E = pi L / (1 - rho) from every side: pi L with black walls, on every path. A single-sided
// wall seen from behind emits and reflects nothing, and blocks the light all the same.
TEST(Transport, InsideAnEmittingRoomEveryPointTakesPiLOverOneMinusAlbedo) {
  const Vec3 lo{-1, 0, -2}, hi{3, 2.5, 1}, emitted{2, 1, 0.5};
  const DirectionalLight sun{{0.3, -1, 0.2}, {5000, 5000, 5000}};  // above the room: shut out
  const struct {
    const char* what;
    bool front_inside, double_sided;
    bool dark;  // seen from behind only
  } cases[] = {
      {"single-sided, facing in", true, false, false},
      {"double-sided, facing out", false, true, false},
      {"single-sided, facing out", false, false, true},
  };
  for (const auto& c : cases) {
    for (double rho : {0.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << c.what << ", albedo " << rho);
      TriangleMesh walls = test::box_mesh(lo, hi, c.front_inside);
      walls.albedo = {rho, rho, rho};
      walls.emission = emitted;
      walls.double_sided = c.double_sided;
      Geometry geometry;
      ASSERT_TRUE(geometry.add(std::move(walls)));
      const IsotropicLights none(geometry, {}, 0);
      const Transport transport = Transport::make(geometry, none.positions(), none, kMaxBounces, {sun}).value();
      const Transport direct_only = Transport::make(geometry, none.positions(), none, 0, {sun}).value();
      const double expected = c.dark ? 0 : M_PI * emitted.x / (1 - rho);
      Stats stats;
      RandomStream where(21);
      for (int p = 0; p < 20000; ++p) {
        const Vec3 point{lo.x + 0.1 + 3.8 * where.uniform(), lo.y + 0.1 + 2.3 * where.uniform(),
                         lo.z + 0.1 + 2.8 * where.uniform()};
        const Vec3 normal = on_sphere(where.uniform(), where.uniform());
        RandomStream random(static_cast<std::uint64_t>(p) + 7000000);
        const Vec3 e = transport.illuminance(0, point, normal, random);
        if (c.dark) {
          ASSERT_EQ(e, Vec3{}) << "point " << p;
        } else {
          ASSERT_NEAR(e.y, 0.5 * e.x, 1e-12 * e.x) << "the emission's colour, point " << p;
        }
        if (rho == 0) {
          ASSERT_NEAR(e.x, expected, 1e-12 * M_PI * emitted.x) << "every path, point " << p;
        }
        stats.add(e.x);
        if (p < 10) {
          EXPECT_EQ(direct_only.illuminance(0, point, normal, random), Vec3{}) << "found by bounces only";
        }
      }
      EXPECT_WITHIN_ERROR(stats, expected);
    }
  }
}

}  // namespace
}  // namespace renderer
