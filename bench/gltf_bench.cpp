// glTF files of the sizes found in the wild, generated at the first use into a temporary
// folder (removed at exit), read, built and rendered:
//   gltf/load:triangles         a .glb of 200 000 triangles (a terrain of 102 800 and 100 rocks
//                               of 972, each its own mesh and node, with normals): read into a
//                               scene (parse, accessors, geometry) and its BVH built
//   gltf/load:instances         a .glb of a forest: one tree (36 triangles, two primitives)
//                               placed 100 000 times by EXT_mesh_gpu_instancing, on a ground
//   gltf/load:copies            the same forest with a node for each tree: copies, to compare
//   gltf/render:F/threads:N     file F at 640 x 400 from its camera, direct light of its 6
//                               profiled lights with shadows, on N threads
// Counters: read_ms and build_ms (what a load spends on each), file_mb, triangles (traced:
// an instanced mesh's once per instance), instances; ns_per_pixel (wall clock) and
// cpu_ns_per_pixel (all threads) for the renders.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "renderer/contract/session.h"
#include "renderer/contract/setup_declaration.h"
#include "renderer/render/scene_render.h"
#include "renderer/scenes/scene_file.h"
#include "renderer/tracing/raycast.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr double kPi = 3.14159265358979323846;

// A .glb in the making: the JSON and one binary buffer.
struct Glb {
  json doc = {{"asset", {{"version", "2.0"}, {"generator", "jupo_lightprofile bench"}}},
              {"scene", 0},
              {"scenes", {{{"nodes", json::array()}}}}};
  std::string bin;

  template <class T>
  int view(const std::vector<T>& values, int target) {
    while (bin.size() % 4) bin += '\0';
    json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", values.size() * sizeof(T)}};
    if (target) v["target"] = target;
    bin.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    doc["bufferViews"].push_back(v);
    return static_cast<int>(doc["bufferViews"].size()) - 1;
  }
  int accessor(json a) {
    doc["accessors"].push_back(std::move(a));
    return static_cast<int>(doc["accessors"].size()) - 1;
  }
  int floats(const std::vector<float>& v, const char* type, int per, int target, bool bounds = false) {
    json a = {{"bufferView", view(v, target)}, {"componentType", 5126}, {"count", v.size() / per}, {"type", type}};
    if (bounds) {
      std::vector<float> lo(per, INFINITY), hi(per, -INFINITY);
      for (std::size_t i = 0; i < v.size(); ++i) {
        lo[i % per] = std::min(lo[i % per], v[i]);
        hi[i % per] = std::max(hi[i % per], v[i]);
      }
      a["min"] = lo;
      a["max"] = hi;
    }
    return accessor(a);
  }
  int indices(const std::vector<std::uint32_t>& v) {
    return accessor({{"bufferView", view(v, 34963)}, {"componentType", 5125}, {"count", v.size()}, {"type", "SCALAR"}});
  }
  int node(json n) {
    doc["nodes"].push_back(std::move(n));
    const int index = static_cast<int>(doc["nodes"].size()) - 1;
    doc["scenes"][0]["nodes"].push_back(index);
    return index;
  }
  // A primitive's mesh from positions, normals and indices.
  int mesh(const std::vector<float>& p, const std::vector<float>& n, const std::vector<std::uint32_t>& i, int material) {
    json primitive = {{"attributes", {{"POSITION", floats(p, "VEC3", 3, 34962, true)}, {"NORMAL", floats(n, "VEC3", 3, 34962)}}},
                      {"indices", indices(i)},
                      {"material", material}};
    doc["meshes"].push_back({{"primitives", {primitive}}});
    return static_cast<int>(doc["meshes"].size()) - 1;
  }

  void write(const fs::path& file) const {
    json d = doc;
    d["buffers"] = {{{"byteLength", bin.size()}}};
    std::string text = d.dump();
    while (text.size() % 4) text += ' ';
    std::string data = bin;
    while (data.size() % 4) data += '\0';
    auto le32 = [](std::uint32_t v) {
      return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff), static_cast<char>(v >> 16 & 0xff),
                         static_cast<char>(v >> 24)};
    };
    const std::size_t total = 12 + 8 + text.size() + 8 + data.size();
    std::ofstream out(file, std::ios::binary);
    out << "glTF" << le32(2) << le32(static_cast<std::uint32_t>(total)) << le32(static_cast<std::uint32_t>(text.size()))
        << "JSON" << text << le32(static_cast<std::uint32_t>(data.size())) << std::string("BIN\0", 4) << data;
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
};

// A quaternion (x, y, z, w) turning the node's -Z to `forward`, its +Y as near the world's +Y as it goes.
json look_along(std::array<double, 3> forward) {
  auto normalize = [](std::array<double, 3> v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
  };
  auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const auto f = normalize(forward);
  const auto z = std::array<double, 3>{-f[0], -f[1], -f[2]};
  const auto x = normalize(cross({0, 1, 0}, z));
  const auto y = cross(z, x);
  // The rotation matrix's columns x, y, z to a quaternion.
  const double trace = x[0] + y[1] + z[2];
  double q[4];
  if (trace > 0) {
    const double s = 0.5 / std::sqrt(trace + 1);
    q[3] = 0.25 / s;
    q[0] = (y[2] - z[1]) * s;
    q[1] = (z[0] - x[2]) * s;
    q[2] = (x[1] - y[0]) * s;
  } else if (x[0] > y[1] && x[0] > z[2]) {
    const double s = 2 * std::sqrt(1 + x[0] - y[1] - z[2]);
    q[3] = (y[2] - z[1]) / s;
    q[0] = 0.25 * s;
    q[1] = (y[0] + x[1]) / s;
    q[2] = (z[0] + x[2]) / s;
  } else if (y[1] > z[2]) {
    const double s = 2 * std::sqrt(1 + y[1] - x[0] - z[2]);
    q[3] = (z[0] - x[2]) / s;
    q[0] = (y[0] + x[1]) / s;
    q[1] = 0.25 * s;
    q[2] = (z[1] + y[2]) / s;
  } else {
    const double s = 2 * std::sqrt(1 + z[2] - x[0] - y[1]);
    q[3] = (x[1] - y[0]) / s;
    q[0] = (z[0] + x[2]) / s;
    q[1] = (z[1] + y[2]) / s;
    q[2] = 0.25 * s;
  }
  return {q[0], q[1], q[2], q[3]};
}

// The camera and six profiled lights pointing down, the same in both files.
void camera_and_lights(Glb& g, std::array<double, 3> eye, std::array<double, 3> target,
                       const std::vector<std::array<double, 3>>& lights) {
  g.doc["cameras"] = {{{"type", "perspective"}, {"perspective", {{"yfov", 0.75}, {"aspectRatio", 1.6}, {"znear", 0.1}}}}};
  g.node({{"name", "view"},
          {"camera", 0},
          {"translation", eye},
          {"rotation", look_along({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]})}});
  g.doc["extensionsUsed"].push_back("EXT_lights_ies");
  g.doc["extensions"]["EXT_lights_ies"] = {{"lights", {{{"name", "downlight"}, {"uri", "downlight.ies"}}}}};
  const double s = std::sqrt(0.5);
  for (std::size_t k = 0; k < lights.size(); ++k)
    g.node({{"name", "light " + std::to_string(k)},
            {"translation", lights[k]},
            {"rotation", {-s, 0, 0, s}},
            {"extensions", {{"EXT_lights_ies", {{"light", 0}, {"multiplier", 0.5}}}}}});
}

// A deterministic stream of uniform numbers in [0, 1).
struct Uniform {
  std::uint64_t state;
  double operator()() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
};

double terrain_height(double x, double z) {
  return 2.5 * std::sin(x / 9) * std::cos(z / 11) + 0.6 * std::sin(x / 2.3 + z / 3.1);
}

// 257 x 200 quads of terrain (102 800 triangles) and 100 rocks of 972 triangles each.
void write_terrain(const fs::path& file) {
  Glb g;
  g.doc["materials"] = {{{"name", "ground"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.35, 0.3, 0.2, 1}}}}},
                        {{"name", "rock"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.48, 1}}}}}};
  const int nx = 257, nz = 200;
  const double step = 0.5, x0 = -nx * step / 2, z0 = -nz * step / 2;
  std::vector<float> p, n;
  std::vector<std::uint32_t> idx;
  for (int j = 0; j <= nz; ++j)
    for (int i = 0; i <= nx; ++i) {
      const double x = x0 + i * step, z = z0 + j * step, e = 1e-4;
      const double dx = (terrain_height(x + e, z) - terrain_height(x - e, z)) / (2 * e);
      const double dz = (terrain_height(x, z + e) - terrain_height(x, z - e)) / (2 * e);
      const double l = std::sqrt(dx * dx + 1 + dz * dz);
      p.insert(p.end(), {static_cast<float>(x), static_cast<float>(terrain_height(x, z)), static_cast<float>(z)});
      n.insert(n.end(), {static_cast<float>(-dx / l), static_cast<float>(1 / l), static_cast<float>(-dz / l)});
    }
  for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(nz); ++j)
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(nx); ++i) {
      const std::uint32_t a = j * (nx + 1) + i;
      idx.insert(idx.end(), {a, a + nx + 1, a + 1, a + 1, a + nx + 1, a + nx + 2});
    }
  g.node({{"name", "terrain"}, {"mesh", g.mesh(p, n, idx, 0)}});

  // Rocks: cube spheres of 6 x 9 x 9 quads, each pushed out by a noise of its own.
  Uniform random{17};
  const int q = 9;
  for (int r = 0; r < 100; ++r) {
    const double a = 1 + 2 * random(), b = random() * 2 * kPi, c = random() * 2 * kPi;
    p.clear();
    n.clear();
    idx.clear();
    for (int face = 0; face < 6; ++face) {
      const int axis = face / 2;
      const double sign = face % 2 ? 1 : -1;
      const auto base = static_cast<std::uint32_t>(p.size() / 3);
      for (int j = 0; j <= q; ++j)
        for (int i = 0; i <= q; ++i) {
          double v[3];
          v[axis] = sign;
          v[(axis + 1) % 3] = -1 + 2.0 * i / q;
          v[(axis + 2) % 3] = -1 + 2.0 * j / q;
          const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
          const double u[3] = {v[0] / l, v[1] / l, v[2] / l};
          const double radius = 0.8 + 0.15 * std::sin(a * 3 * u[0] + b) * std::cos(a * 2 * u[2] + c);
          for (int k = 0; k < 3; ++k) p.push_back(static_cast<float>(u[k] * radius * (k == 1 ? 0.6 : 1)));
          for (int k = 0; k < 3; ++k) n.push_back(static_cast<float>(u[k]));
        }
      for (int j = 0; j < q; ++j)
        for (int i = 0; i < q; ++i) {
          const std::uint32_t s = base + static_cast<std::uint32_t>(j * (q + 1) + i);
          const std::uint32_t t = s + q + 1;
          // Counter-clockwise seen from outside, whichever face.
          if (sign > 0) idx.insert(idx.end(), {s, s + 1, t, s + 1, t + 1, t});
          else idx.insert(idx.end(), {s, t, s + 1, s + 1, t, t + 1});
        }
    }
    const double x = x0 + 5 + random() * (nx * step - 10), z = z0 + 5 + random() * (nz * step - 10);
    const double scale = 0.6 + 1.2 * random();
    g.node({{"name", "rock " + std::to_string(r)},
            {"mesh", g.mesh(p, n, idx, 1)},
            {"translation", {x, terrain_height(x, z), z}},
            {"scale", {scale, scale, scale}}});
  }
  camera_and_lights(g, {-50, 22, -40}, {5, 0, 5},
                    {{-30, 9, -20}, {0, 9, -20}, {30, 9, -20}, {-30, 9, 20}, {0, 9, 20}, {30, 9, 20}});
  g.write(file);
}

// A tree of 36 triangles (a hexagonal trunk and a cone of 12 sides on a base), placed
// 100 000 times on a 400 x 250 grid of 1.2 m with a random turn, scale and offset: by
// EXT_mesh_gpu_instancing, or by a node for each.
void write_forest(const fs::path& file, bool instanced) {
  Glb g;
  g.doc["materials"] = {{{"name", "ground"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.3, 0.35, 0.2, 1}}}}},
                        {{"name", "bark"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.35, 0.25, 0.15, 1}}}}},
                        {{"name", "leaves"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.15, 0.4, 0.12, 1}}}}}};
  g.node({{"name", "ground"},
          {"mesh", g.mesh({-300, 0, -200, -300, 0, 200, 300, 0, 200, 300, 0, -200}, {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0},
                          {0, 1, 2, 0, 2, 3}, 0)}});
  std::vector<float> tp, tn, cp, cn;
  std::vector<std::uint32_t> ti, ci;
  for (int k = 0; k < 6; ++k) {
    const double a = 2 * kPi * k / 6;
    for (double y : {0.0, 1.2}) {
      tp.insert(tp.end(), {static_cast<float>(0.12 * std::cos(a)), static_cast<float>(y), static_cast<float>(0.12 * std::sin(a))});
      tn.insert(tn.end(), {static_cast<float>(std::cos(a)), 0, static_cast<float>(std::sin(a))});
    }
    const std::uint32_t s = 2 * k, t = 2 * ((k + 1) % 6);
    ti.insert(ti.end(), {s, s + 1, t, t, s + 1, t + 1});
  }
  // The cone: a ring at 1 m, the tip at 4 m, the base's centre.
  const double slope = std::atan2(0.9, 3.0);
  for (int k = 0; k < 12; ++k) {
    const double a = 2 * kPi * k / 12;
    cp.insert(cp.end(), {static_cast<float>(0.9 * std::cos(a)), 1, static_cast<float>(0.9 * std::sin(a))});
    cn.insert(cn.end(), {static_cast<float>(std::cos(slope) * std::cos(a)), static_cast<float>(std::sin(slope)),
                         static_cast<float>(std::cos(slope) * std::sin(a))});
  }
  cp.insert(cp.end(), {0, 4, 0, 0, 1, 0});
  cn.insert(cn.end(), {0, 1, 0, 0, -1, 0});
  for (std::uint32_t k = 0; k < 12; ++k) {
    const std::uint32_t next = (k + 1) % 12;
    ci.insert(ci.end(), {k, 12, next, k, next, 13});
  }
  g.doc["meshes"].push_back(
      {{"name", "tree"},
       {"primitives",
        {{{"attributes", {{"POSITION", g.floats(tp, "VEC3", 3, 34962, true)}, {"NORMAL", g.floats(tn, "VEC3", 3, 34962)}}},
          {"indices", g.indices(ti)},
          {"material", 1}},
         {{"attributes", {{"POSITION", g.floats(cp, "VEC3", 3, 34962, true)}, {"NORMAL", g.floats(cn, "VEC3", 3, 34962)}}},
          {"indices", g.indices(ci)},
          {"material", 2}}}}});
  const int tree = static_cast<int>(g.doc["meshes"].size()) - 1;

  Uniform random{29};
  std::vector<float> t, r, s;
  for (int j = 0; j < 250; ++j)
    for (int i = 0; i < 400; ++i) {
      const double x = -240 + 1.2 * (i + random()), z = -150 + 1.2 * (j + random());
      const double yaw = 2 * kPi * random(), scale = 0.6 + 0.8 * random();
      t.insert(t.end(), {static_cast<float>(x), 0, static_cast<float>(z)});
      r.insert(r.end(), {0, static_cast<float>(std::sin(yaw / 2)), 0, static_cast<float>(std::cos(yaw / 2))});
      s.insert(s.end(), {static_cast<float>(scale), static_cast<float>(scale), static_cast<float>(scale)});
    }
  if (instanced) {
    g.node({{"name", "forest"},
            {"mesh", tree},
            {"extensions", {{"EXT_mesh_gpu_instancing",
                             {{"attributes", {{"TRANSLATION", g.floats(t, "VEC3", 3, 0)},
                                              {"ROTATION", g.floats(r, "VEC4", 4, 0)},
                                              {"SCALE", g.floats(s, "VEC3", 3, 0)}}}}}}}});
    g.doc["extensionsUsed"] = {"EXT_mesh_gpu_instancing"};
  } else {
    for (std::size_t k = 0; k < t.size() / 3; ++k)
      g.node({{"mesh", tree},
              {"translation", {t[3 * k], t[3 * k + 1], t[3 * k + 2]}},
              {"rotation", {r[4 * k], r[4 * k + 1], r[4 * k + 2], r[4 * k + 3]}},
              {"scale", {s[3 * k], s[3 * k + 1], s[3 * k + 2]}}});
  }
  camera_and_lights(g, {-250, 18, -160}, {-150, 0, -80},
                    {{-230, 8, -140}, {-200, 8, -140}, {-170, 8, -140}, {-230, 8, -110}, {-200, 8, -110}, {-170, 8, -110}});
  g.write(file);
}

// The two files and their profile, made once, in a folder removed at exit.
struct Files {
  fs::path folder, terrain, forest, copies;
  Files() {
    folder = fs::temp_directory_path() / ("jupo_gltf_bench_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(JUPO_SOURCE_DIR "/scenes/profiles/downlight.ies", folder / "downlight.ies");
    terrain = folder / "terrain.glb";
    forest = folder / "forest.glb";
    copies = folder / "forest_copies.glb";
    write_terrain(terrain);
    write_forest(forest, true);
    write_forest(copies, false);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  const fs::path& operator[](const std::string& name) const {
    return name == "triangles" ? terrain : name == "instances" ? forest : copies;
  }
};

const Files& files() {
  static const Files made;
  return made;
}

double seconds_since(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void gltf_load(benchmark::State& state, const std::string& which) {
  try {
    const fs::path& file = files()[which];
    double read = 0, build = 0;
    std::size_t triangles = 0, instances = 0;
    for (auto _ : state) {
      const auto begin = Clock::now();
      auto scene = renderer::read_scene_file(file);
      const auto parsed = Clock::now();
      if (!scene) return state.SkipWithError(scene.error().text().c_str());
      if (auto built = scene->geometry.commit(); !built) return state.SkipWithError(built.error().text().c_str());
      build += seconds_since(parsed);
      read += std::chrono::duration<double>(parsed - begin).count();
      triangles = scene->geometry.triangle_count();
      instances = scene->geometry.instance_count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["read_ms"] = 1e3 * read / n;
    state.counters["build_ms"] = 1e3 * build / n;
    state.counters["file_mb"] = static_cast<double>(fs::file_size(file)) / 1e6;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["instances"] = static_cast<double>(instances);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void gltf_render(benchmark::State& state, const std::string& which, int threads) {
  renderer::Session& session = renderer::Session::current();
  session.reset_scene();
  try {
    auto read = renderer::read_scene_file(files()[which]);
    if (!read) return state.SkipWithError(read.error().text().c_str());
    renderer::Scene& scene = *read;
    if (auto built = scene.geometry.commit(); !built) return state.SkipWithError(built.error().text().c_str());
    renderer::declare_setup_shader(session.database());
    const std::vector<miTag> lights = renderer::build_lights(session.database(), scene);
    for (const auto& entry : scene.setup)
      if (!renderer::run_setup(session, renderer::setup_run(entry, lights)))
        return state.SkipWithError("a setup run of the file failed");
    renderer::RenderOptions options;
    options.width = scene.width;
    options.height = scene.height;
    options.threads = threads;
    const std::vector<renderer::Vec3> positions = scene.light_positions();
    double wall = 0, cpu = 0;
    {
      const renderer::ShaderIlluminator illuminator(session, lights, scene.geometry);
      for (auto _ : state) {
        const auto begin = Clock::now();
        const double cpu_begin = process_cpu_seconds();
        renderer::Expected<renderer::Image> image =
            renderer::render(scene.geometry, scene.camera, positions, illuminator, options);
        wall += seconds_since(begin);
        cpu += process_cpu_seconds() - cpu_begin;
        if (!image) return state.SkipWithError(image.error().text().c_str());
        benchmark::DoNotOptimize(image->pixel(0, 0));
      }
    }
    const double pixels = static_cast<double>(scene.width) * scene.height * static_cast<double>(state.iterations());
    state.counters["ns_per_pixel"] = pixels > 0 ? 1e9 * wall / pixels : 0;
    state.counters["cpu_ns_per_pixel"] = pixels > 0 ? 1e9 * cpu / pixels : 0;
    state.counters["render_threads"] = threads;
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
  if (const auto problems = session.contract_problems(); !problems.empty())
    return state.SkipWithError(("renderer contract: " + problems.front()).c_str());
  session.reset_scene();
}

const bool registered = [] {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (const std::string which : {"triangles", "instances", "copies"}) {
    benchmark::RegisterBenchmark(("gltf/load:" + which).c_str(), [which](benchmark::State& s) { gltf_load(s, which); })
        ->Unit(benchmark::kMillisecond);
    for (int t : std::set<int>{1, 4, cores})
      benchmark::RegisterBenchmark(("gltf/render:" + which + "/threads:" + std::to_string(t)).c_str(),
                                   [which, t](benchmark::State& s) { gltf_render(s, which, t); })
          ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
