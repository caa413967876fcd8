// The renderer's light transport with the library's light shader and
// measured profiles, against analytic cases:
//   - a light above a plane: E = I(gamma, C) cos(theta) / d^2 at many points;
//   - a closed sphere of albedo rho: the reflected illuminance is
//     rho Phi / (4 pi R^2 (1 - rho)) at every wall point, whatever the profile;
//   - a closed box of albedo rho: the area-weighted mean illuminance over its
//     inner surfaces is Phi / (A (1 - rho)), whatever the profile or the shape,
//     also with many lights, of which bounce vertices choose a few;
//   - a black sphere around the light: the illuminance integrated over it is
//     the profile's luminous flux.
// Phi is the luminous flux that `lightprofile info` prints for the profile.
//
// Tolerances: each Monte Carlo estimate is a mean over n independent points
// (each with its own random stream, or its own sampler: the scrambles of
// different points are independent, so their estimates are, however the
// samples within a point are stratified), so its standard error is
// s / sqrt(n) with s^2 the sample variance of the per-point values; a check
// allows four standard errors (a correct estimator fails with a chance of
// about 6e-5; the seeds are fixed, so the outcome is repeatable). The errors
// at larger n are in docs/validation.md; JUPO_VALIDATION_TABLE=1 with
// --gtest_filter='ValidationTable.*' prints them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "photometry/photometric_data.h"
#include "photometry/profile_table.h"
#include "renderer/scenes/scene_file.h"
#include "renderer/render/scene_render.h"
#include "renderer/tracing/adaptive.h"
#include "renderer/tracing/irradiance_cache.h"
#include "renderer/tracing/transport.h"
#include "estimates.h"
#include "isym3_ldt.h"
#include "lit_scene.h"
#include "temp_dir.h"
#include "renderer/contract/session.h"
#include "renderer/contract/setup_declaration.h"

namespace {

using renderer::Vec3;
using test::on_sphere;
using test::Stats;


// A measured profile as the library's light gets it: colour alpha = the
// profile's peak, so the light's intensity is the file's candela.
struct Profile {
  const char* file;  // in scenes/profiles
  double peak = 0, lumens = 0;
};

Profile load(const char* file) {
  Profile p{file};
  const auto data = photometry::read_photometric_file(std::string(JUPO_SOURCE_DIR "/scenes/profiles/") + file);
  if (!data) {
    ADD_FAILURE() << data.error().text();
    return p;
  }
  p.peak = data.value().peak_candela;
  p.lumens = photometry::luminous_flux(data.value());
  return p;
}

std::string json(const Vec3& v) {
  char text[128];
  std::snprintf(text, sizeof text, "[%.17g, %.17g, %.17g]", v.x, v.y, v.z);
  return text;
}

// A scene with one light of the profile at `position` aimed along `axis`,
// inverse-square falloff without a cut-off inside the scene, black shadows.
// `path` is the profile's file and `peak` its peak candela.
std::string scene_text(const std::string& path, double peak, const Vec3& position, const Vec3& axis,
                       const std::string& objects) {
  return R"({"camera": {"position": [0, 0, 5], "look_at": [0, 0, 0], "fov": 50},
    "lights": [{"name": "L", "position": )" + json(position) + R"(, "direction": )" + json(axis) +
         R"(, "c0": [1, 0, 0], "decay": 2}],
    "objects": [)" + objects + R"(],
    "setup": [{"color": [1, 1, 1, )" + std::to_string(peak) + R"(], "start": 0, "stop": 1e6,
               "shadow": true, "factor": 0, "file": ")" + path + R"(", "lights": ["L"]}]})";
}

std::string scene_text(const Profile& profile, const Vec3& position, const Vec3& axis, const std::string& objects) {
  return scene_text(std::string(JUPO_SOURCE_DIR "/scenes/profiles/") + profile.file, profile.peak, position, axis,
                    objects);
}

// The scene made real in a renderer session of its own: the library
// loaded, the light equipped by a setup run, the light shaders ready for
// illumination samples. The renderer's accounting must balance at the end.
class Lit {
 public:
  Lit(const std::string& text, int bounces)
      : scene_(test::parsed_scene(text, "validation", JUPO_SOURCE_DIR)),
        lights_(test::equipped_lights(session_, scene_)),
        positions_(scene_.light_positions()),
        illuminator_(std::in_place, session_, lights_, scene_.geometry),
        transport_(renderer::Transport::make(scene_.geometry, positions_, *illuminator_, bounces).value()) {}
  ~Lit() {
    illuminator_.reset();  // the light shaders' exit
    EXPECT_EQ(session_.contract_problems(), std::vector<std::string>{});
  }
  Lit(const Lit&) = delete;
  Lit& operator=(const Lit&) = delete;
  const renderer::Transport& transport() const { return transport_; }
  // An irradiance cache filled for `queries` at `accuracy` on `threads`, and the seconds that
  // took.
  std::unique_ptr<renderer::IrradianceCache> cache(const std::vector<renderer::CacheQuery>& queries, double accuracy,
                                                   int threads, double* seconds) const {
    renderer::CacheOptions options;
    options.accuracy = accuracy;
    options.threads = threads;
    const auto start = std::chrono::steady_clock::now();
    auto filled = std::make_unique<renderer::IrradianceCache>(
        renderer::IrradianceCache::make(transport_, queries, options).value());
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return filled;
  }
  const renderer::SceneLight& light() const { return scene_.lights.at(0); }

 private:
  renderer::Session session_;
  renderer::SessionScope scope_{session_};
  renderer::Scene scene_;
  std::vector<miTag> lights_;
  std::vector<Vec3> positions_;
  std::optional<renderer::ShaderIlluminator> illuminator_;
  renderer::Transport transport_;
};


struct Estimate {
  Stats stats;
  double expected;
};

// The same by the irradiance cache: the reflected light, and what filling the cache took.
struct CacheEstimate {
  double value = 0, expected = 0, seconds = 0;
  std::size_t records = 0;
};

// A point's illuminance: one path from a random stream of its own (samples 0), or the mean of
// `samples` paths from its own sampler. `seed` tells the points apart.
Vec3 point_illuminance(const renderer::Transport& transport, const Vec3& point, const Vec3& normal,
                       std::uint64_t seed, int samples) {
  if (samples > 0)
    return renderer::estimate_illuminance(transport, 0, point, normal, seed, samples, 0).illuminance;
  renderer::RandomStream random(seed);
  return transport.illuminance(0, point, normal, random);
}

// A closed room lit by one light of the profile, and where its points are.
struct Room {
  std::unique_ptr<Lit> lit;
  double expected;           // the closed form
  bool reflected;            // the closed form is of the reflected light alone
  std::uint64_t place_seed;  // the points' places
  std::uint64_t path_seed;   // point p's paths: this + p
  std::function<test::SurfacePoint(renderer::RandomStream&)> place;  // uniform over the inner area
};

// A sphere of radius 2 and albedo rho: the reflected illuminance is the same at every wall point.
Room integrating_sphere_room(const Profile& profile, double rho) {
  const Vec3 centre{0, 1, 0};
  const double radius = 2;
  return {std::make_unique<Lit>(scene_text(profile, centre + Vec3{0.5, 0.25, -0.75}, {0.25, -1, 0.5},
                                           R"({"type": "sphere", "center": )" + json(centre) +
                                               R"(, "radius": 2, "albedo": )" + json({rho, rho, rho}) + "}"),
                                renderer::kMaxBounces),
          rho * profile.lumens / (4 * M_PI * radius * radius * (1 - rho)), true, 2024, 0,
          [centre, radius](renderer::RandomStream& random) {
            const Vec3 out = on_sphere(random.uniform(), random.uniform());
            return test::SurfacePoint{centre + out * radius, -out};
          }};
}

// A box of albedo rho: the area-weighted mean illuminance over its inner area A.
Room closed_box_room(const Profile& profile, double rho) {
  const Vec3 lo{-2, 0, -1.5}, hi{2.5, 2.8, 2};
  return {std::make_unique<Lit>(scene_text(profile, {0.5, 2.5, 0.25}, {0, -1, 0.25},
                                           R"({"type": "box", "min": )" + json(lo) + R"(, "max": )" + json(hi) +
                                               R"(, "albedo": )" + json({rho, rho, rho}) + "}"),
                                renderer::kMaxBounces),
          profile.lumens / (test::inner_area(lo, hi) * (1 - rho)), false, 77, 1ULL << 40,
          [lo, hi](renderer::RandomStream& random) { return test::on_box(lo, hi, random); }};
}

// The room's closed-form quantity estimated at n points, each by point_illuminance.
Estimate estimate(const Room& room, int n, int samples = 0) {
  const renderer::Transport& transport = room.lit->transport();
  Estimate e{{}, room.expected};
  renderer::RandomStream places(room.place_seed);
  for (int p = 0; p < n; ++p) {
    const test::SurfacePoint at = room.place(places);
    const double all =
        point_illuminance(transport, at.point, at.normal, room.path_seed + static_cast<std::uint64_t>(p), samples).x;
    e.stats.add(all - (room.reflected ? transport.direct(0, at.point, at.normal).x : 0));
  }
  return e;
}

Estimate integrating_sphere(const Profile& profile, double rho, int n, int samples = 0) {
  return estimate(integrating_sphere_room(profile, rho), n, samples);
}

Estimate closed_box(const Profile& profile, double rho, int n, int samples = 0) {
  return estimate(closed_box_room(profile, rho), n, samples);
}

// The same sphere by the irradiance cache at `accuracy`: the mean reflected illuminance at
// 2000 uniformly placed wall points.
CacheEstimate integrating_sphere_cache(const Profile& profile, double rho, double accuracy, int threads = 4) {
  const Vec3 centre{0, 1, 0};
  const double radius = 2;
  const Lit lit(scene_text(profile, centre + Vec3{0.5, 0.25, -0.75}, {0.25, -1, 0.5},
                           R"({"type": "sphere", "center": )" + json(centre) + R"(, "radius": 2, "albedo": )" +
                               json({rho, rho, rho}) + "}"),
                renderer::kMaxBounces);
  CacheEstimate e;
  e.expected = rho * profile.lumens / (4 * M_PI * radius * radius * (1 - rho));
  std::vector<renderer::CacheQuery> queries;
  renderer::RandomStream points(2024);
  for (int p = 0; p < 2000; ++p) {
    const Vec3 out = on_sphere(points.uniform(), points.uniform());
    queries.push_back({centre + out * radius, -out});
  }
  const auto cache = lit.cache(queries, accuracy, threads, &e.seconds);
  for (const renderer::CacheQuery& q : queries) e.value += cache->indirect(0, q.point, q.normal).x / 2000;
  e.records = cache->statistics().records;
  return e;
}

// The same box by the irradiance cache at `accuracy`: the area-weighted mean of the reflected
// light, which is rho Phi / (A (1 - rho)) (the walls absorb the flux Phi; the direct light's
// mean is Phi / A), by a Gauss-Legendre rule of 16 x 16 points on each face.
CacheEstimate closed_box_cache(const Profile& profile, double rho, double accuracy, int threads = 4) {
  const Vec3 lo{-2, 0, -1.5}, hi{2.5, 2.8, 2};
  const Lit lit(scene_text(profile, {0.5, 2.5, 0.25}, {0, -1, 0.25},
                           R"({"type": "box", "min": )" + json(lo) + R"(, "max": )" + json(hi) + R"(, "albedo": )" +
                               json({rho, rho, rho}) + "}"),
                renderer::kMaxBounces);
  const double area = test::inner_area(lo, hi);
  CacheEstimate e;
  e.expected = rho * profile.lumens / (area * (1 - rho));
  const std::vector<test::WeightedPoint> points = test::box_quadrature(lo, hi, 16);
  std::vector<renderer::CacheQuery> queries;
  for (const test::WeightedPoint& w : points) queries.push_back({w.point, w.normal});
  const auto cache = lit.cache(queries, accuracy, threads, &e.seconds);
  for (const test::WeightedPoint& w : points) e.value += w.area * cache->indirect(0, w.point, w.normal).x / area;
  e.records = cache->statistics().records;
  return e;
}

// The noise of a point's estimate per sample, relative to the mean, with independent random
// numbers and with the sampler: at each of n points, 4 replicates of the mean of 256 paths
// (independent streams, independent scrambles); sigma = sqrt(256 x their variance).
struct NoisePerSample {
  double random = 0, sampler = 0;
};

NoisePerSample noise_per_sample(const Room& room, int n) {
  constexpr int kReplicates = 4, kSamples = 256;
  const renderer::Transport& transport = room.lit->transport();
  double variance[2] = {0, 0}, mean = 0;
  renderer::RandomStream places(room.place_seed + 1);
  for (int p = 0; p < n; ++p) {
    const test::SurfacePoint at = room.place(places);
    for (int kind = 0; kind < 2; ++kind) {
      Stats replicates;
      for (int r = 0; r < kReplicates; ++r) {
        const std::uint64_t seed = renderer::pixel_seed(p, r);
        double value = 0;
        if (kind == 1) {
          value = point_illuminance(transport, at.point, at.normal, seed, kSamples).x;
        } else {
          renderer::RandomStream random(seed);
          for (int s = 0; s < kSamples; ++s) value += transport.illuminance(0, at.point, at.normal, random).x;
          value /= kSamples;
        }
        replicates.add(value);
      }
      variance[kind] += kReplicates * std::pow(replicates.standard_error(), 2) / n;
      mean += replicates.mean() / (2 * n);
    }
  }
  return {std::sqrt(kSamples * variance[0]) / mean, std::sqrt(kSamples * variance[1]) / mean};
}

// Inside the same box with many lights of several profiles, aimed every way: bounce vertices
// choose among them by what the renderer can tell of each (its colour, its profile's shares
// by angle), and the mean illuminance is their total flux over A (1 - rho).
Estimate closed_box_of_many_lights(const std::vector<Profile>& profiles, int lights, double rho, int n) {
  const Vec3 lo{-2, 0, -1.5}, hi{2.5, 2.8, 2};
  std::string text = R"({"camera": {"position": [0, 1, 1], "look_at": [0, 1, 0], "fov": 50}, "lights": [)";
  std::vector<std::string> names(profiles.size());
  double lumens = 0;
  renderer::RandomStream where(606);
  for (int l = 0; l < lights; ++l) {
    const Vec3 at{lo.x + 0.3 + (hi.x - lo.x - 0.6) * where.uniform(), lo.y + 0.3 + (hi.y - lo.y - 0.6) * where.uniform(),
                  lo.z + 0.3 + (hi.z - lo.z - 0.6) * where.uniform()};
    const Vec3 axis = on_sphere(where.uniform(), where.uniform());
    const Vec3 c0 = normalize(cross(axis, std::abs(axis.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0}));
    const std::string name = "L" + std::to_string(l);
    text += std::string(l ? ", " : "") + R"({"name": ")" + name + R"(", "position": )" + json(at) +
            R"(, "direction": )" + json(axis) + R"(, "c0": )" + json(c0) + R"(, "decay": 2})";
    const size_t p = static_cast<size_t>(l) % profiles.size();
    names[p] += std::string(names[p].empty() ? "" : ", ") + "\"" + name + "\"";
    lumens += profiles[p].lumens;
  }
  text += R"(], "objects": [{"type": "box", "min": )" + json(lo) + R"(, "max": )" + json(hi) + R"(, "albedo": )" +
          json({rho, rho, rho}) + R"(}], "setup": [)";
  for (size_t p = 0; p < profiles.size(); ++p)
    text += std::string(p ? ", " : "") + R"({"color": [1, 1, 1, )" + std::to_string(profiles[p].peak) +
            R"(], "start": 0, "stop": 1e6, "shadow": true, "factor": 0, "file": ")" JUPO_SOURCE_DIR "/scenes/profiles/" +
            profiles[p].file + R"(", "lights": [)" + names[p] + "]}";
  text += "]}";
  const Lit lit(text, renderer::kMaxBounces);
  EXPECT_TRUE(lit.transport().chooses_lights());
  Estimate e{{}, lumens / (test::inner_area(lo, hi) * (1 - rho))};
  renderer::RandomStream points(78);
  for (int p = 0; p < n; ++p) {
    const test::SurfacePoint at = test::on_box(lo, hi, points);
    renderer::RandomStream random(static_cast<std::uint64_t>(p) + (1ULL << 41));
    e.stats.add(lit.transport().illuminance(0, at.point, at.normal, random).x);
  }
  return e;
}

// A black sphere of radius 1.5 around the light: 4 pi R^2 x the mean
// illuminance over n wall points. The points are stratified (jittered in
// a grid), which the plain sample variance would overstate, so the
// estimate is the mean of 16 independent stratified replicates and its
// standard error comes from their spread.
Estimate flux_through_sphere(const Profile& profile, int n) {
  const Vec3 centre{0.25, 1, -0.5};
  const double radius = 1.5;
  const Lit lit(scene_text(profile, centre + Vec3{0.125, -0.25, 0.0625}, {0.5, -1, 0},
                           R"({"type": "sphere", "center": )" + json(centre) +
                               R"(, "radius": 1.5, "albedo": [0, 0, 0]})"),
                0);
  Estimate e{{}, profile.lumens};
  constexpr int kReplicates = 16;
  const int side = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n) / kReplicates)));
  for (int r = 0; r < kReplicates; ++r) {
    renderer::RandomStream jitter(static_cast<std::uint64_t>(r) + 5);
    Stats replicate;
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j) {
        const Vec3 out = on_sphere((i + jitter.uniform()) / side, (j + jitter.uniform()) / side);
        const Vec3 point = centre + out * radius;
        replicate.add(4 * M_PI * radius * radius * lit.transport().direct(0, point, -out).x);
      }
    e.stats.add(replicate.mean());
  }
  return e;
}


// Direct light only, at a grid of floor points under a tilted light: the
// profile's candela towards each point (by the angles computed here in the
// light's frame: C0 along c0, C90 along c0 x axis), the cosine at the floor,
// the inverse square. The largest relative error, and how many points the
// light reaches.
struct PlaneError {
  double largest = 0;
  int lit_points = 0;
};

PlaneError point_light_above_plane(const char* file) {
  PlaneError result;
  const Profile profile = load(file);
  const auto data = photometry::read_photometric_file(std::string(JUPO_SOURCE_DIR "/scenes/profiles/") + file);
  if (!data) return result;
  const auto table = photometry::ProfileTable::build(data.value());
  if (!table) return result;
  const Lit lit(scene_text(profile, {0.25, 2.5, -0.5}, {0.25, -1, 0.125},
                           R"({"type": "plane", "point": [0, 0, 0], "normal": [0, 1, 0]})"),
                0);
  const Vec3 axis = lit.light().direction, c0 = lit.light().c0, c90 = cross(c0, axis);
  std::vector<std::pair<double, double>> values;  // computed, expected
  double brightest = 0;
  for (double x = -4; x <= 4; x += 0.25)
    for (double z = -4; z <= 4; z += 0.25) {
      const Vec3 point{x, 0, z};
      const Vec3 d = point - lit.light().position;
      const double dist = length(d);
      const double gamma = std::acos(dot(d, axis) / dist) * 180 / M_PI;
      double c = std::atan2(dot(d, c90), dot(d, c0)) * 180 / M_PI;
      if (c < 0) c += 360;
      const double cosine = -d.y / dist;
      const double expected = table.value().candela_at(gamma, c) * cosine / (dist * dist);
      values.emplace_back(lit.transport().direct(0, point, {0, 1, 0}).x, expected);
      brightest = std::max(brightest, expected);
      result.lit_points += expected > 0;
    }
  // Relative to the value, or to 1 % of the brightest point where the
  // light is dimmer: there a steep flank of the profile turns the float
  // rounding of the light's direction into a larger share of a small value.
  for (const auto& [e, expected] : values)
    result.largest = std::max(result.largest, std::abs(e - expected) / std::max(expected, 0.01 * brightest));
  return result;
}

class Validation : public ::testing::Test {};

TEST_F(Validation, PointLightAbovePlaneGivesIntensityTimesCosineOverDistanceSquared) {
  for (const char* file : {"ldt_isym3_trilux.ldt", "ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies"}) {
    SCOPED_TRACE(file);
    const PlaneError error = point_light_above_plane(file);
    // The state's direction and the sample's angles are single precision: a few units of the
    // last place, steepened by the profile's flanks.
    EXPECT_LT(error.largest, 1e-5) << "float precision";
    EXPECT_GT(error.lit_points, 400);
  }
}

// A light over a floor with the Isym 3 file of tests/isym3_ldt.h: under each stored plane's C
// angle (and its mirror image) the floor gets that plane's candela · cos³γ / h², so the bright
// C90 side is where the file says and not mirrored onto C270.
TEST_F(Validation, AnIsym3FileLightsTheSideItsStoredPlanesSay) {
  const test::TempDir dir;
  const std::string path = (dir.path() / "isym3.ldt").string();
  std::ofstream(path, std::ios::binary) << test::isym3_ldt();
  const double height = 2, peak = test::isym3_candela(test::kIsym3Planes - 1, 1);
  const Lit lit(scene_text(path, peak, {0, height, 0}, {0, -1, 0},
                           R"({"type": "plane", "point": [0, 0, 0], "normal": [0, 1, 0]})"),
                0);
  const Vec3 axis = lit.light().direction, c0 = lit.light().c0, c90 = cross(c0, axis);
  auto floor_lux = [&](double c, double gamma) {
    const double rc = c * M_PI / 180, rg = gamma * M_PI / 180;
    const Vec3 point = (c0 * std::cos(rc) + c90 * std::sin(rc)) * (height * std::tan(rg));
    return lit.transport().direct(0, {point.x, 0, point.z}, {0, 1, 0}).x;
  };
  for (int j = 0; j < test::kIsym3Planes; ++j)
    for (double c : {test::isym3_stored_angle(j), 180 - test::isym3_stored_angle(j)})
      for (int i : {1, 2}) {
        const double gamma = test::kIsym3Gamma[i];
        const double expected = test::isym3_candela(j, i) * std::pow(std::cos(gamma * M_PI / 180), 3) / (height * height);
        EXPECT_NEAR(floor_lux(c, gamma), expected, 1e-5 * expected) << "C" << c << ", gamma " << gamma;
      }
  EXPECT_GT(floor_lux(90, 30), 5 * floor_lux(270, 30));
}

TEST_F(Validation, IntegratingSphereReflectsTheSameEverywhere) {
  for (const char* file : {"ldt_isym3_trilux.ldt", "ldt_isym1_erco_bom.ldt"}) {
    for (double rho : {0.3, 0.7}) {
      SCOPED_TRACE(testing::Message() << file << ", albedo " << rho);
      const Estimate e = integrating_sphere(load(file), rho, 6000);
      EXPECT_NEAR(e.stats.mean(), e.expected, 4 * e.stats.standard_error())
          << "standard error " << e.stats.standard_error();
    }
  }
}

TEST_F(Validation, ClosedBoxMeanIlluminanceIsFluxOverAreaAndAbsorption) {
  for (const char* file : {"ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies", "ldt_isym1_erco_bom.ldt"}) {
    for (double rho : {0.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << file << ", albedo " << rho);
      const Estimate e = closed_box(load(file), rho, 6000);
      EXPECT_NEAR(e.stats.mean(), e.expected, 4 * e.stats.standard_error())
          << "standard error " << e.stats.standard_error();
    }
  }
}

// The same closed forms with the renderer's sampler: each point the mean of 16 stratified paths.
TEST_F(Validation, SamplerEstimatesMeetTheSphereAndTheBox) {
  const Profile trilux = load("ldt_isym3_trilux.ldt"), ledalite = load("ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies");
  const std::pair<const char*, Estimate> cases[] = {
      {"sphere, TRILUX, albedo 0.7", integrating_sphere(trilux, 0.7, 1500, 16)},
      {"box, Ledalite, albedo 0.5", closed_box(ledalite, 0.5, 1500, 16)},
  };
  for (const auto& [name, e] : cases)
    EXPECT_NEAR(e.stats.mean(), e.expected, 4 * e.stats.standard_error())
        << name << ": standard error " << e.stats.standard_error();
}

TEST_F(Validation, ClosedBoxOfManyLightsKeepsFluxOverAreaAndAbsorption) {
  const std::vector<Profile> profiles = {load("ldt_isym1_erco_bom.ldt"), load("wallwasher.ies"),
                                         load("ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies")};
  const Estimate e = closed_box_of_many_lights(profiles, 30, 0.5, 20000);
  EXPECT_NEAR(e.stats.mean(), e.expected, 4 * e.stats.standard_error()) << "standard error " << e.stats.standard_error();
}

// The irradiance cache at its default accuracy, within the 0.5 % that docs/validation.md
// states, on the light it computes: the reflected part.
TEST_F(Validation, IrradianceCacheReflectsWhatTheClosedFormsSay) {
  const CacheEstimate sphere = integrating_sphere_cache(load("ldt_isym3_trilux.ldt"), 0.7, renderer::kDefaultAccuracy);
  EXPECT_NEAR(sphere.value, sphere.expected, 0.005 * sphere.expected) << "integrating sphere";
  const CacheEstimate box = closed_box_cache(load("ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies"), 0.5,
                                             renderer::kDefaultAccuracy);
  EXPECT_NEAR(box.value, box.expected, 0.005 * box.expected) << "closed box";
}

TEST_F(Validation, FluxThroughAClosedSurfaceIsTheProfilesLumens) {
  for (const char* file :
       {"ldt_isym3_trilux.ldt", "ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies", "ldt_isym1_erco_bom.ldt"}) {
    SCOPED_TRACE(file);
    const Estimate e = flux_through_sphere(load(file), 40000);
    EXPECT_NEAR(e.stats.mean(), e.expected, 4 * e.stats.standard_error())
        << "standard error " << e.stats.standard_error();
  }
}

// The table of docs/validation.md: relative error and standard error
// against the number of points.
class ValidationTable : public ::testing::Test {};

TEST_F(ValidationTable, ErrorAgainstSamples) {
  if (!std::getenv("JUPO_VALIDATION_TABLE")) GTEST_SKIP() << "set JUPO_VALIDATION_TABLE=1 to print the table";
  const Profile trilux = load("ldt_isym3_trilux.ldt");
  for (const char* file : {"ldt_isym3_trilux.ldt", "ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies"}) {
    const PlaneError error = point_light_above_plane(file);
    std::printf("plane, %s: %d lit points, largest relative error %.3g (below 1 %% of the brightest: of that)\n",
                file, error.lit_points, error.largest);
  }
  std::printf("| case | n | estimate | expected | error | standard error | time |\n|---|---|---|---|---|---|---|\n");
  auto row = [](const char* name, int n, const std::function<Estimate()>& estimate) {
    const auto start = std::chrono::steady_clock::now();
    const Estimate e = estimate();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("| %s | %d | %.5g | %.5g | %.3f %% | %.3f %% | %.2f s |\n", name, n, e.stats.mean(), e.expected,
                100 * std::abs(e.stats.mean() - e.expected) / e.expected,
                100 * e.stats.standard_error() / e.expected, seconds);
  };
  for (int n : {1000, 4000, 16000, 64000, 256000})
    row("sphere, rho 0.7", n, [&] { return integrating_sphere(trilux, 0.7, n); });
  for (int n : {1000, 4000, 16000, 64000, 256000}) row("box, rho 0.5", n, [&] { return closed_box(trilux, 0.5, n); });
  for (int n : {1024, 4096, 16384, 65536, 262144})
    row("flux, rho 0", n, [&] { return flux_through_sphere(trilux, n); });
  // The sampler at equal paths: n / 16 points of 16 stratified paths each.
  for (int n : {1024, 4096, 16384, 65536, 262144})
    row("sphere, rho 0.7, sampler", n, [&] { return integrating_sphere(trilux, 0.7, n / 16, 16); });
  for (int n : {1024, 4096, 16384, 65536, 262144})
    row("box, rho 0.5, sampler", n, [&] { return closed_box(trilux, 0.5, n / 16, 16); });
  std::printf("\n| case | sigma per sample, random | sampler | ratio |\n|---|---|---|---|\n");
  const std::pair<const char*, Room> rooms[] = {{"sphere, rho 0.7", integrating_sphere_room(trilux, 0.7)},
                                                {"box, rho 0.5", closed_box_room(trilux, 0.5)}};
  for (const auto& [name, room] : rooms) {
    const NoisePerSample noise = noise_per_sample(room, 1024);
    std::printf("| %s | %.3f | %.3f | %.2f |\n", name, noise.random, noise.sampler, noise.random / noise.sampler);
  }
  const std::vector<Profile> three = {load("ldt_isym1_erco_bom.ldt"), load("wallwasher.ies"),
                                      load("ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies")};
  for (int n : {1000, 4000, 16000, 64000, 256000})
    row("box of 30 lights, rho 0.5", n, [&] { return closed_box_of_many_lights(three, 30, 0.5, n); });
}

// The table of docs/validation.md for the irradiance cache: error, records and time (on one
// thread, as the path tables) against the accuracy.
TEST_F(ValidationTable, CacheErrorAgainstAccuracy) {
  if (!std::getenv("JUPO_VALIDATION_TABLE")) GTEST_SKIP() << "set JUPO_VALIDATION_TABLE=1 to print the table";
  const Profile trilux = load("ldt_isym3_trilux.ldt");
  const Profile ledalite = load("ies95_nonstdtag_tiltnone_c_quadrant_ledalite.ies");
  std::printf("| case | accuracy | records | estimate (lx) | expected | error | time |\n|---|---|---|---|---|---|---|\n");
  auto row = [](const char* name, double accuracy, const CacheEstimate& e) {
    std::printf("| %s | %.2f | %zu | %.5g | %.5g | %+.3f %% | %.2f s |\n", name, accuracy, e.records, e.value, e.expected,
                100 * (e.value - e.expected) / e.expected, e.seconds);
  };
  const double accuracies[] = {0.5, 0.3, 0.2, 0.15, 0.1, 0.05};
  for (double a : accuracies) row("sphere, TRILUX, rho 0.7", a, integrating_sphere_cache(trilux, 0.7, a, 1));
  for (double a : accuracies) row("box, TRILUX, rho 0.5", a, closed_box_cache(trilux, 0.5, a, 1));
  for (double a : accuracies) row("box, Ledalite, rho 0.5", a, closed_box_cache(ledalite, 0.5, a, 1));
}

}  // namespace
