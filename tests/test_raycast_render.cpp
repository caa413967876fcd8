// The render loop against its formula (with directional lights, emitting
// and single-sided surfaces), and its independence of the thread count.
#include "renderer/tracing/raycast.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "box_mesh.h"
#include "error_message.h"

namespace renderer {
namespace {

// Each light has a fixed colour; lights listed as "dark" return false
// (with a colour that must then be ignored).
class FixedLights : public Illuminator {
 public:
  struct Light {
    float rgb[3];
    bool arrives;
  };
  explicit FixedLights(std::vector<Light> lights) : lights_(std::move(lights)) {}
  bool illuminate(const IlluminationQuery& q, float rgb[3]) const override {
    const Light& light = lights_.at(q.light);
    std::memcpy(rgb, light.rgb, sizeof light.rgb);
    return light.arrives;
  }

 private:
  std::vector<Light> lights_;
};

// A 4x4 orthographic image, 4 units wide, looking straight down from y = 5: pixel (i, j)
// looks at x = i - 1.5, z = j - 1.5.
Camera top_down_camera() {
  CameraSettings settings;
  settings.projection = Projection::orthographic;
  settings.position = {0, 5, 0};
  settings.look_at = {0, 0, 0};
  settings.up = {0, 0, -1};
  settings.width = 4;
  return Camera::make(settings, 4, 4).value();
}

// The top of a 2x2 box seen from above through a 4x4 orthographic image
// 4 units wide: pixel (i, j) looks at x = i - 1.5, z = j - 1.5; the inner
// 2x2 pixels hit the top face (y = 0), the others miss.
TEST(Render, PixelsFollowTheFormula) {
  Geometry geometry;
  const Vec3 albedo{0.5, 0.25, 1.0};
  geometry.add(Box{{-1, -1, -1}, {1, 0, 1}, albedo});
  const Camera camera = top_down_camera();

  const std::vector<Vec3> positions = {
      {0.5, 2, -0.5},  // lights the top
      {0, -3, 0},      // below the top face: N.L < 0
      {0, 2, 0},       // its shader says no light arrives
      {-2, 1, 0.5},    // lights the top at a slant
  };
  const FixedLights lights({{{1, 2, 4}, true}, {{9, 9, 9}, true}, {{100, 100, 100}, false}, {{3, 0, 1}, true}});
  RenderOptions options;
  options.width = options.height = 4;
  options.threads = 2;
  const Passes passes = render_passes(geometry, camera, positions, lights, options).value();

  const FixedLights::Light colours[] = {{{1, 2, 4}, true}, {{3, 0, 1}, true}};
  const Vec3 lit[] = {positions[0], positions[3]};
  const double rho[3] = {albedo.x, albedo.y, albedo.z};
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "pixel " << i << "," << j);
      const bool on_box = i >= 1 && i <= 2 && j >= 1 && j <= 2;
      // Illuminance per channel: sum of colour x cos over the lights that arrive.
      double e[3] = {0, 0, 0};
      if (on_box) {
        const Vec3 point{i - 1.5, 0, j - 1.5};
        for (int l = 0; l < 2; ++l) {
          const Vec3 to_light = normalize(lit[l] - point);
          const double cosine = to_light.y;  // N = +y
          for (int c = 0; c < 3; ++c) e[c] += colours[l].rgb[c] * cosine;
        }
      }
      const double lux = 0.2126 * e[0] + 0.7152 * e[1] + 0.0722 * e[2];
      for (int c = 0; c < 3; ++c) {
        // Lambertian: L = rho E / pi, whatever the albedo the illuminance stays.
        EXPECT_FLOAT_EQ(passes.luminance.pixel(i, j)[c], static_cast<float>(rho[c] * e[c] / M_PI));
        EXPECT_FLOAT_EQ(passes.illuminance.pixel(i, j)[c], static_cast<float>(lux));
        EXPECT_EQ(passes.albedo.pixel(i, j)[c], on_box ? static_cast<float>(rho[c]) : 0.f);
      }
    }
  }
  const Image beauty = render(geometry, camera, positions, lights, options).value();
  EXPECT_EQ(beauty.data(), passes.luminance.data()) << "render() gives the luminance pass";
}

// Two single-sided squares seen from above, lit by a directional light from straight above:
// the one facing up shows rho E / pi plus the luminance it emits, its albedo, and E; the one
// facing down, seen from behind, is black in every pass, the albedo's included, although the
// light falls on that side.
TEST(Render, EmittingAndSingleSidedSurfacesInEveryPass) {
  Geometry geometry;
  const Vec3 rho{0.5, 0.25, 1}, emitted{3, 2, 1}, lux{100, 80, 60};
  for (bool up : {true, false}) {
    // A flat box's top face alone: x in [-2, 0] facing up, [0, 2] facing down.
    TriangleMesh top = test::box_mesh({up ? -2.0 : 0.0, -1, -1}, {up ? 0.0 : 2.0, 0, 1}, !up);
    top.triangles = {top.triangles[6], top.triangles[7]};  // the high face across y
    top.albedo = rho;
    top.emission = emitted;
    top.double_sided = false;
    ASSERT_TRUE(geometry.add(std::move(top)));
  }
  const Camera camera = top_down_camera();
  const FixedLights none({});
  RenderOptions options;
  options.width = options.height = 4;
  options.directional = {{{0, -1, 0}, lux}};
  const Passes passes = render_passes(geometry, camera, {}, none, options).value();
  const double y = 0.2126 * lux.x + 0.7152 * lux.y + 0.0722 * lux.z;
  for (int j = 1; j <= 2; ++j) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "pixel " << i << "," << j);
      const bool front = i < 2;
      for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(passes.luminance.pixel(i, j)[c], front ? static_cast<float>(rho[c] * lux[c] / M_PI + emitted[c]) : 0);
        EXPECT_FLOAT_EQ(passes.illuminance.pixel(i, j)[c], front ? static_cast<float>(y) : 0);
        EXPECT_FLOAT_EQ(passes.albedo.pixel(i, j)[c], front ? static_cast<float>(rho[c]) : 0);
      }
    }
  }
}

// Light falling off with distance, shadowed by the scene: values that
// differ from pixel to pixel, as a real light shader gives.
class ShadowedPointLights : public Illuminator {
 public:
  ShadowedPointLights(const Geometry& geometry, std::vector<Vec3> positions, int threads)
      : geometry_(geometry), positions_(std::move(positions)), threads_(threads) {}
  bool illuminate(const IlluminationQuery& q, float rgb[3]) const override {
    if (q.thread < 0 || q.thread >= threads_) bad_thread_ = true;
    if (std::abs(length(q.to_light) - 1) > 1e-12 ||
        std::abs(length(positions_[q.light] - q.point) - q.distance) > 1e-9)
      bad_query_ = true;
    if (geometry_.occluded(q.point, positions_[q.light])) return false;
    const float v = static_cast<float>(10 / (q.distance * q.distance));
    rgb[0] = v;
    rgb[1] = v * 0.5f;
    rgb[2] = static_cast<float>(q.light + 1) * 0.1f;
    return true;
  }
  mutable std::atomic<bool> bad_thread_{false}, bad_query_{false};

 private:
  const Geometry& geometry_;
  std::vector<Vec3> positions_;
  int threads_;
};

TEST(Render, SameImageForEveryThreadCount) {
  Geometry geometry;
  geometry.add(Plane{{0, 0, 0}, {0, 1, 0}, {0.8, 0.8, 0.8}});
  geometry.add(Plane{{0, 0, -3}, {0, 0, 1}, {0.6, 0.7, 0.8}});
  geometry.add(Sphere{{0.5, 0.7, -0.5}, 0.7, {0.9, 0.3, 0.3}});
  geometry.add(Box{{-2, 0, -1.5}, {-1, 1.2, -0.5}, {0.3, 0.9, 0.3}});
  CameraSettings settings;
  settings.position = {0, 1.6, 5};
  settings.look_at = {0, 0.8, 0};
  settings.fov = 60;
  // Not a multiple of the tile size, to have partial tiles.
  const int width = 53, height = 37;
  const Camera camera = Camera::make(settings, width, height).value();
  // Two lights, and a grid of 24, of which bounce vertices choose a few.
  std::vector<std::vector<Vec3>> light_sets = {{{0, 3, 0}, {-2.5, 2, 1}}, {}};
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 4; ++k) light_sets[1].push_back({i - 2.5, 3, k - 2.0});
  for (const std::vector<Vec3>& lights : light_sets) {
    SCOPED_TRACE(testing::Message() << lights.size() << " lights");
    auto render_with = [&](int threads, int bounces, Method method) {
      ShadowedPointLights illuminator(geometry, lights, threads);
      RenderOptions options;
      options.width = width;
      options.height = height;
      options.samples = 3;
      options.bounces = bounces;
      options.method = method;
      options.accuracy = kCoarsestAccuracy;
      options.threads = threads;
      std::vector<double> fractions;
      const std::thread::id caller = std::this_thread::get_id();
      bool other_thread = false;
      options.progress = [&](double f) {
        other_thread = other_thread || std::this_thread::get_id() != caller;
        fractions.push_back(f);
      };
      Passes image = render_passes(geometry, camera, lights, illuminator, options).value();
      EXPECT_FALSE(illuminator.bad_thread_) << threads << " threads";
      EXPECT_FALSE(illuminator.bad_query_) << threads << " threads";
      EXPECT_FALSE(other_thread) << "progress reported from a rendering thread";
      EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
      EXPECT_EQ(fractions.empty() ? -1.0 : fractions.back(), 1.0);
      return image;
    };
    // Paths draw from streams of their pixels, and the irradiance cache is filled the same way
    // on any thread count: bounced light too is the same whichever thread renders a pixel.
    double total_lux[3] = {0, 0, 0};
    const struct {
      int bounces;
      Method method;
    } cases[] = {{0, Method::path}, {4, Method::path}, {4, Method::cache}};
    for (const auto& [bounces, method] : cases) {
      SCOPED_TRACE(testing::Message() << bounces << " bounces" << (method == Method::cache ? ", cache" : ""));
      const Passes one = render_with(1, bounces, method);
      double& total = total_lux[bounces == 0 ? 0 : method == Method::path ? 1 : 2];
      for (float v : one.illuminance.data()) total += v;
      // Some pixels are lit, some in shadow, some empty sky.
      double brightest = 0;
      for (float v : one.luminance.data()) brightest = std::max(brightest, double{v});
      EXPECT_GT(brightest, 0.5 / M_PI);
      for (int threads : {4, 7}) {
        const Passes many = render_with(threads, bounces, method);
        const std::pair<const Image*, const Image*> passes[] = {{&one.luminance, &many.luminance},
                                                                {&one.illuminance, &many.illuminance},
                                                                {&one.albedo, &many.albedo}};
        for (const auto& [a, b] : passes) {
          ASSERT_EQ(a->data().size(), b->data().size());
          EXPECT_EQ(std::memcmp(a->data().data(), b->data().data(), a->data().size() * sizeof(float)), 0)
              << threads << " threads";
        }
      }
    }
    EXPECT_GT(total_lux[1], 1.05 * total_lux[0]) << "the bounces add reflected light";
    EXPECT_NEAR(total_lux[2], total_lux[1], 0.02 * total_lux[1]) << "the cache's reflected light is the paths'";
  }
}

// Directional light, emitting and single-sided surfaces at every path vertex and every cache
// record's ray: the same passes, bit for bit, on any thread count.
TEST(Render, DirectionalAndEmittedLightTheSameForEveryThreadCount) {
  Geometry geometry;
  geometry.add(Plane{{0, 0, 0}, {0, 1, 0}, {0.8, 0.8, 0.8}});
  geometry.add(Sphere{{0.5, 0.7, -0.5}, 0.7, {0.9, 0.3, 0.3}});
  TriangleMesh glowing = test::box_mesh({-2, 0.2, -1.5}, {-1, 1.2, -0.5}, false);
  glowing.albedo = {0.5, 0.5, 0.5};
  glowing.emission = {1, 0.8, 0.5};
  glowing.double_sided = false;
  geometry.add(std::move(glowing));
  CameraSettings settings;
  settings.position = {0, 1.6, 5};
  settings.look_at = {0, 0.8, 0};
  settings.fov = 60;
  const int width = 53, height = 37;
  const Camera camera = Camera::make(settings, width, height).value();
  const FixedLights none({});
  for (const Method method : {Method::path, Method::cache}) {
    SCOPED_TRACE(method == Method::cache ? "cache" : "paths");
    std::vector<Passes> passes;
    for (int threads : {1, 4}) {
      RenderOptions options;
      options.width = width;
      options.height = height;
      options.samples = 3;
      options.bounces = 2;
      options.method = method;
      options.accuracy = kCoarsestAccuracy;
      options.threads = threads;
      options.directional = {{{0.4, -1, -0.3}, {40, 30, 20}}};
      passes.push_back(render_passes(geometry, camera, {}, none, options).value());
    }
    const std::pair<const Image*, const Image*> pairs[] = {{&passes[0].luminance, &passes[1].luminance},
                                                           {&passes[0].illuminance, &passes[1].illuminance},
                                                           {&passes[0].albedo, &passes[1].albedo}};
    for (const auto& [a, b] : pairs) {
      ASSERT_EQ(a->data().size(), b->data().size());
      EXPECT_EQ(std::memcmp(a->data().data(), b->data().data(), a->data().size() * sizeof(float)), 0);
    }
    double brightest = 0;
    for (float v : passes[0].luminance.data()) brightest = std::max(brightest, double{v});
    EXPECT_GT(brightest, 1) << "lit";
  }
}

class FailingLight : public Illuminator {
 public:
  bool illuminate(const IlluminationQuery& q, float rgb[3]) const override {
    if (q.point.x > 0.3) throw std::runtime_error("light shader failed");
    rgb[0] = rgb[1] = rgb[2] = 1;
    return true;
  }
};

TEST(Render, FailureInAnyThreadReachesTheCaller) {
  Geometry geometry;
  geometry.add(Plane{{0, 0, 0}, {0, 1, 0}});
  CameraSettings settings;
  settings.projection = Projection::orthographic;
  settings.position = {0, 1, 0};
  settings.look_at = {0, 0, 0};
  settings.up = {0, 0, -1};
  settings.width = 2;
  const Camera camera = Camera::make(settings, 64, 64).value();
  RenderOptions options;
  options.width = options.height = 64;
  options.threads = 4;
  EXPECT_THROW(render(geometry, camera, {{0, 2, 0}}, FailingLight(), options), std::runtime_error);

  options.bounces = 1;
  options.method = Method::cache;
  options.accuracy = kCoarsestAccuracy;
  EXPECT_THROW(render(geometry, camera, {{0, 2, 0}}, FailingLight(), options), std::runtime_error)
      << "while the cache is filled";

  options.width = 32;
  EXPECT_EQ(test::error_message(render(geometry, camera, {}, FailingLight(), options)),
            "render: image size 32x64 differs from the camera's 64x64");
}

// Adaptive sampling: each pixel stops by its own samples, so the image is the same for every
// thread count; pixels that see nothing stop after the first round, lit ones go on; the
// progress reports come from the calling thread and end with every pixel; and a target too
// fine to reach gives the image of the fixed count.
TEST(Render, AdaptiveSamplingIsTheSameForEveryThreadCountAndStopsAtTheSampleCount) {
  Geometry geometry;
  geometry.add(Plane{{0, 0, 0}, {0, 1, 0}, {0.8, 0.8, 0.8}});
  geometry.add(Sphere{{0.5, 0.7, -0.5}, 0.7, {0.9, 0.3, 0.3}});
  CameraSettings settings;
  settings.position = {0, 1.6, 5};
  settings.look_at = {0, 0.8, 0};  // the upper rows see the sky
  settings.fov = 60;
  const int width = 37, height = 21;
  const Camera camera = Camera::make(settings, width, height).value();
  const std::vector<Vec3> lights = {{0, 3, 0}, {-2.5, 2, 1}};
  const ShadowedPointLights illuminator(geometry, lights, 8);
  auto render_with = [&](int threads, double noise, int samples, NoiseStats* reached) {
    RenderOptions options;
    options.width = width;
    options.height = height;
    options.samples = samples;
    options.bounces = 3;
    options.threads = threads;
    options.noise = noise;
    const std::thread::id caller = std::this_thread::get_id();
    long reports = 0;
    options.noise_progress = [&](const NoiseStats& stats) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      EXPECT_GE(stats.finished, reached->finished) << "pixels finished only grow";
      *reached = stats;
      ++reports;
    };
    const Passes passes = render_passes(geometry, camera, lights, illuminator, options).value();
    EXPECT_GT(reports, 0);
    return passes;
  };
  const long pixels = static_cast<long>(width) * height;
  NoiseStats one, four, fine, fixed;
  const Passes a = render_with(1, 0.05, 512, &one);
  const Passes b = render_with(4, 0.05, 512, &four);
  EXPECT_EQ(a.luminance.data(), b.luminance.data());
  EXPECT_EQ(a.illuminance.data(), b.illuminance.data());
  EXPECT_EQ(a.albedo.data(), b.albedo.data());
  EXPECT_EQ(one.finished, pixels);
  EXPECT_EQ(one.samples, four.samples);
  EXPECT_GT(one.at_target, 0.9 * pixels) << "512 samples reach 5 % nearly everywhere here";
  EXPECT_LT(one.mean_error(), 0.05);
  // The sky's pixels stop at 16, and so many lit ones stop before 512 that the mean is far below.
  EXPECT_GT(one.mean_samples(), kMinAdaptiveSamples);
  EXPECT_LT(one.mean_samples(), 0.5 * 512);

  const Passes capped = render_with(4, 1e-9, 24, &fine);
  const Passes plain = render_with(4, 0, 24, &fixed);
  EXPECT_EQ(capped.luminance.data(), plain.luminance.data());
  EXPECT_EQ(fixed.samples, 24 * pixels);
  // The sky's pixels (no albedo: every sample missed) have nothing to resolve after 16.
  long sky = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) sky += plain.albedo.pixel(x, y)[0] == 0;
  EXPECT_GT(sky, 0);
  EXPECT_EQ(fine.samples, 24 * (pixels - sky) + kMinAdaptiveSamples * sky);
  EXPECT_LT(fine.at_target, pixels / 2) << "the lit pixels miss a target of 1e-9";

  RenderOptions bad;
  bad.width = width;
  bad.height = height;
  for (double noise : {-0.01, std::nan("")}) {
    bad.noise = noise;
    EXPECT_EQ(test::error_message(render(geometry, camera, lights, illuminator, bad)), "render: noise must be 0 or more")
        << noise;
  }
}

}  // namespace
}  // namespace renderer
