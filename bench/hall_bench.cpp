// A hall of many luminaires, for what a path's indirect vertex costs as their number grows:
//   transport/hall_vertex:N        one indirect vertex (a bounce ray from a surface point the
//                                  camera sees, then the direct light at its hit as a bounce
//                                  vertex takes it: lights chosen by their estimated
//                                  contribution) through the library's light shader
//   transport/hall_vertex_every:N  the same with every light's direct light at the hit, as a
//                                  path's first vertex takes it
// The hall: 40 x 30 m and 8 m high, four rows of racks, N = 10, 100 or 400 downlights on a
// grid under the ceiling, equipped by one setup run. Counters: lights_per_vertex, the light
// shader calls (each with its shadow ray) per vertex; choice_sd (chosen lights only, measured
// before the timing), the standard deviation of a vertex's direct light over its mean, pooled
// over 256 vertices of 64 choices each: the noise that choosing adds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "camera_hits.h"
#include "renderer/contract/session.h"
#include "renderer/contract/setup_declaration.h"
#include "renderer/render/scene_render.h"
#include "renderer/scenes/scene_file.h"
#include "renderer/tracing/transport.h"

namespace {

// The hall's scene file with an nx x nz grid of luminaires.
std::string hall_text(int nx, int nz) {
  std::string lights, names;
  for (int i = 0; i < nx; ++i)
    for (int k = 0; k < nz; ++k) {
      const std::string name = "L" + std::to_string(i) + "_" + std::to_string(k);
      const double x = -20 + (i + 0.5) * 40.0 / nx, z = -15 + (k + 0.5) * 30.0 / nz;
      lights += std::string(lights.empty() ? "" : ",\n") + R"({"name": ")" + name + R"(", "position": [)" +
                std::to_string(x) + ", 7.8, " + std::to_string(z) +
                R"(], "direction": [0, -1, 0], "c0": [1, 0, 0], "decay": 2})";
      names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
    }
  std::string racks;
  for (int r = 0; r < 4; ++r)
    racks += R"(, {"type": "box", "min": [-15, 0, )" + std::to_string(-11 + 6 * r) + R"(], "max": [15, 2.5, )" +
             std::to_string(-10 + 6 * r) + R"(], "albedo": [0.45, 0.4, 0.35]})";
  return R"({"image": {"width": 640, "height": 400},
    "camera": {"position": [-18, 6, 14], "look_at": [4, 0, -4], "fov": 70},
    "lights": [)" + lights + R"(],
    "objects": [{"type": "box", "min": [-20, 0, -15], "max": [20, 8, 15], "albedo": [0.6, 0.6, 0.6]})" + racks + R"(],
    "setup": [{"verbose": false, "intensity": "candela", "shadow": true, "factor": 0, "start": 0, "stop": 100,
               "file": "profiles/ldt_isym1_erco_bom.ldt", "format": 2, "lights": [)" + names + "]}]}";
}

// Counts the light shader calls of the illuminator it wraps.
class CountingIlluminator final : public renderer::Illuminator {
 public:
  explicit CountingIlluminator(const renderer::Illuminator& inner) : inner_(inner) {}
  bool illuminate(const renderer::IlluminationQuery& q, float rgb[3]) const override {
    ++calls;
    return inner_.illuminate(q, rgb);
  }
  renderer::LightEmission emission(size_t light) const override { return inner_.emission(light); }
  mutable long calls = 0;  // one thread only

 private:
  const renderer::Illuminator& inner_;
};

void hall_vertex(benchmark::State& state, int nx, int nz, bool every) {
  renderer::Session& session = renderer::Session::current();
  session.reset_scene();
  try {
    auto parsed = renderer::parse_scene(hall_text(nx, nz), "hall", JUPO_SOURCE_DIR "/scenes");
    if (!parsed) return state.SkipWithError(parsed.error().text().c_str());
    renderer::Scene& scene = *parsed;
    renderer::declare_setup_shader(session.database());
    const std::vector<miTag> lights = renderer::build_lights(session.database(), scene);
    for (const auto& entry : scene.setup)
      if (!renderer::run_setup(session, renderer::setup_run(entry, lights)))
        return state.SkipWithError("the hall's setup run failed");
    scene.geometry.commit();
    const std::vector<renderer::Hit> starts = camera_hits(scene);
    if (starts.empty()) return state.SkipWithError("the camera sees no surface");
    const std::vector<renderer::Vec3> positions = scene.light_positions();
    long vertices = 0, calls = 0;
    {
      const renderer::ShaderIlluminator shader(session, lights, scene.geometry);
      CountingIlluminator counting(shader);
      const auto made = renderer::Transport::make(scene.geometry, positions, counting, 1);
      if (!made) return state.SkipWithError(made.error().text().c_str());
      const renderer::Transport& transport = *made;
      if (!every) {
        double variance = 0, mean = 0;
        for (std::size_t k = 0; k < 256; ++k) {
          const renderer::Hit& at = starts[k * starts.size() / 256];
          const double exact = transport.direct(0, at.point, at.normal).x;
          renderer::RandomStream random(k + 1);
          double square = 0;
          for (int c = 0; c < 64; ++c) {
            const double e = transport.direct_at_bounce(0, at.point, at.normal, random.uniform()).x - exact;
            square += e * e;
          }
          variance += square / 64;
          mean += exact;
        }
        state.counters["choice_sd"] = mean > 0 ? std::sqrt(variance / 256) / (mean / 256) : 0;
        counting.calls = 0;
      }
      std::size_t i = 0;
      std::uint64_t path = 0;
      for (auto _ : state) {
        const renderer::Hit& start = starts[i];
        i = (i + 1) % starts.size();
        renderer::RandomStream random(++path);
        const double u1 = random.uniform(), u2 = random.uniform();
        const std::optional<renderer::Hit> hit =
            scene.geometry.intersect(renderer::Ray{start.point, renderer::cosine_direction(start.normal, u1, u2)});
        if (!hit) continue;
        ++vertices;
        benchmark::DoNotOptimize(every ? transport.direct(0, hit->point, hit->normal)
                                       : transport.direct_at_bounce(0, hit->point, hit->normal, random.uniform()));
      }
      calls = counting.calls;
    }
    state.SetItemsProcessed(vertices);
    state.counters["lights_per_vertex"] = vertices > 0 ? static_cast<double>(calls) / static_cast<double>(vertices) : 0;
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
  if (const auto problems = session.contract_problems(); !problems.empty())
    return state.SkipWithError(("renderer contract: " + problems.front()).c_str());
  session.reset_scene();
}

const bool registered = [] {
  const struct {
    int n, nx, nz;
  } halls[] = {{10, 5, 2}, {100, 10, 10}, {400, 20, 20}};
  for (bool every : {false, true})
    for (const auto& h : halls)
      benchmark::RegisterBenchmark(
          ((every ? "transport/hall_vertex_every:" : "transport/hall_vertex:") + std::to_string(h.n)).c_str(),
          [h, every](benchmark::State& s) { hall_vertex(s, h.nx, h.nz, every); })
          ->Unit(benchmark::kNanosecond);
  return true;
}();

}  // namespace
