// lightprofile illuminance: the light arriving at a scene's calculation
// grids, in lux, with the summary figures lighting standards use.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "common/atomic_file.h"
#include "common/file_extension.h"
#include "library_location.h"
#include "noise_report.h"
#include "photometry/diagrams/isolux.h"
#include "photometry/grid_statistics.h"
#include "renderer/images/progress_bar.h"
#include "renderer/render/scene_render.h"
#include "scene_run.h"

namespace cli {
namespace {

struct IlluminanceArguments {
  std::string scene;
  std::string grid;
  std::string output;
  int bounces = 0;
  renderer::Method method = renderer::Method::cache;
  double accuracy = renderer::kDefaultAccuracy;
  int samples = 1;
  std::optional<double> noise;
  int threads = 0;
  bool json = false;
  std::string log_file;
  bool quiet = false;
  std::vector<std::string> shader_path;
  GivenOptions given;

  bool has(const std::string& option) const { return given.has(option); }
};

enum class Output { none, csv, json, png };

renderer::Expected<Output> output_kind(const std::string& path) {
  if (path.empty()) return Output::none;
  const std::string ext = jupo::lowercase_extension(path);
  if (ext == ".csv") return Output::csv;
  if (ext == ".json") return Output::json;
  if (ext == ".png") return Output::png;
  return renderer::fail(path, 0, "unknown output format \"{}\" (expected .csv, .json or .png)", ext);
}

struct Measured {
  const renderer::SceneGrid* grid;
  std::vector<double> lux;  // i fastest
  photometry::GridStatistics stats;
};

// null where nothing is lit.
nlohmann::json or_null(const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); }

nlohmann::json to_json(const std::vector<Measured>& results) {
  nlohmann::json grids = nlohmann::json::array();
  for (const Measured& m : results) {
    nlohmann::json points = nlohmann::json::array();
    for (int j = 0; j < m.grid->nv; ++j)
      for (int i = 0; i < m.grid->nu; ++i) {
        const renderer::Vec3 p = m.grid->point(i, j);
        points.push_back({{"position", {p.x, p.y, p.z}}, {"E", m.lux[static_cast<size_t>(j) * m.grid->nu + i]}});
      }
    grids.push_back({{"name", m.grid->name}, {"points", points}, {"E_avg", m.stats.average},
                     {"E_min", m.stats.minimum}, {"E_max", m.stats.maximum}, {"U0", or_null(m.stats.u0)},
                     {"Ud", or_null(m.stats.ud)}});
  }
  return {{"grids", grids}};
}

std::string to_csv(const std::vector<Measured>& results) {
  std::string text = "grid,i,j,x,y,z,E_lux\n";
  char row[256];
  for (const Measured& m : results)
    for (int j = 0; j < m.grid->nv; ++j)
      for (int i = 0; i < m.grid->nu; ++i) {
        const renderer::Vec3 p = m.grid->point(i, j);
        std::snprintf(row, sizeof row, ",%d,%d,%.9g,%.9g,%.9g,%.9g\n", i, j, p.x, p.y, p.z,
                      m.lux[static_cast<size_t>(j) * m.grid->nu + i]);
        // A name with a comma or quote is quoted, its quotes doubled.
        std::string name = m.grid->name;
        if (name.find_first_of(",\"\n") != std::string::npos) {
          std::string quoted = "\"";
          for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
          name = quoted + "\"";
        }
        text += name + row;
      }
  return text;
}

renderer::Expected<void> write_text(const std::string& path, const std::string& text) {
  renderer::Expected<jupo::AtomicFile> file = jupo::AtomicFile::create(path);
  if (!file) return tl::unexpected(file.error());
  if (renderer::Expected<void> written = file->write(text.data(), text.size()); !written) return written;
  return file->commit();
}

std::string figure(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// Usage mistakes that need no scene.
std::optional<std::string> usage_problem(const IlluminanceArguments& args) {
  if (auto problem = method_problem(args.given, args.bounces, args.method)) return problem;
  if (args.bounces > 0 && args.method == renderer::Method::cache)
    for (const char* option : {"--samples", "--noise"})
      if (args.has(option))
        return std::string(option) + " has no effect with --method cache" + (args.has("--method") ? "" : " (the default)") +
               ", whose light is the same on every path: choose --accuracy, or --method path";
  std::optional<std::string> problem;
  if (args.noise && args.samples < renderer::kMinAdaptiveSamples)
    return "--noise needs --samples of at least " + std::to_string(renderer::kMinAdaptiveSamples) +
           ": a point's error is first estimated from that many samples";
  if (!args.output.empty()) problem = output_problem(args.output);
  if (!problem && !args.log_file.empty())
    if (auto log_problem = output_problem(args.log_file)) problem = "--log: " + *log_problem;
  return problem;
}

// What the scene must hold for the command: the kind of output, and the grids to measure (all,
// or the one --grid names). Returns the command's status.
int choose_grids(const IlluminanceArguments& args, const renderer::Scene& scene, Output& kind,
                 std::vector<const renderer::SceneGrid*>& chosen) {
  const renderer::Expected<Output> output = output_kind(args.output);
  if (!output) {
    std::cerr << "lightprofile: illuminance: " << output.error().text() << "\n";
    return kBadInput;
  }
  kind = *output;
  for (const renderer::SceneGrid& grid : scene.grids)
    if (args.grid.empty() || grid.name == args.grid) chosen.push_back(&grid);
  if (scene.grids.empty()) {
    std::cerr << "lightprofile: illuminance: " << scene.path.string() << ": the scene has no \"grids\"\n";
    return kBadInput;
  }
  if (chosen.empty()) {
    std::string names;
    for (const renderer::SceneGrid& grid : scene.grids) names += (names.empty() ? "" : ", ") + grid.name;
    std::cerr << "lightprofile: illuminance: " << scene.path.string() << ": no grid named \"" << args.grid
              << "\" (the scene has " << names << ")\n";
    return kBadInput;
  }
  if (kind == Output::png && chosen.size() != 1) {
    std::cerr << "lightprofile: illuminance: an isolux picture shows one grid: choose it with --grid\n";
    return kBadInput;
  }
  return kOk;
}

// A grid's points, i fastest.
std::vector<renderer::Vec3> grid_points(const renderer::SceneGrid& grid) {
  std::vector<renderer::Vec3> points;
  for (int j = 0; j < grid.nv; ++j)
    for (int i = 0; i < grid.nu; ++i) points.push_back(grid.point(i, j));
  return points;
}

// The illuminance at the points of the chosen grids, under one progress bar.
renderer::Expected<std::vector<Measured>> measure(renderer::Session& session, const renderer::Scene& scene,
                                                  const std::vector<miTag>& lights, const IlluminanceArguments& args,
                                                  const std::vector<const renderer::SceneGrid*>& chosen) {
  std::vector<Measured> results;
  const std::vector<renderer::Vec3> positions = scene.light_positions();
  renderer::ShaderIlluminator illuminator(session, lights, scene);
  const renderer::Expected<renderer::Transport> transport =
      renderer::Transport::make(scene.geometry, positions, illuminator, args.bounces, scene.directional_lights);
  if (!transport) return tl::unexpected(transport.error());
  // One cache for all the grids, so that where they meet they agree.
  std::optional<renderer::IrradianceCache> cache;
  if (args.bounces > 0 && args.method == renderer::Method::cache) {
    std::vector<renderer::CacheQuery> queries;
    for (const renderer::SceneGrid* grid : chosen)
      for (int j = 0; j < grid->nv; ++j)
        for (int i = 0; i < grid->nu; ++i)
          queries.push_back({grid->point(i, j), grid->normal, renderer::lattice_level(i, j), true});
    renderer::CacheOptions options;
    options.accuracy = args.accuracy;
    options.threads = args.threads;
    std::optional<renderer::ProgressBar> cache_bar;
    if (!args.quiet) options.progress = [&](double f) {
      if (!cache_bar) cache_bar.emplace("irradiance cache");
      cache_bar->update(f);
    };
    renderer::Expected<renderer::IrradianceCache> filled = renderer::IrradianceCache::make(*transport, queries, options);
    if (!filled) return tl::unexpected(filled.error());
    cache.emplace(std::move(*filled));
    if (cache_bar) cache_bar->finish();
  }
  renderer::ProgressBar bar(args.quiet ? "" : "measuring");
  renderer::NoiseStats reached, before;  // all grids; those before the current one
  long done = 0, total = 0;
  for (const renderer::SceneGrid* grid : chosen) total += static_cast<long>(grid->nu) * grid->nv;
  for (const renderer::SceneGrid* grid : chosen) {
    const std::vector<renderer::Vec3> points = grid_points(*grid);
    renderer::MeasureOptions options;
    options.samples = args.samples;
    options.threads = args.threads;
    options.noise = args.noise.value_or(0);
    options.cache = cache ? &*cache : nullptr;
    if (!args.quiet)
      options.progress = [&](double f) { bar.update((done + f * static_cast<double>(points.size())) / total); };
    if (!args.quiet && args.noise)
      options.noise_progress = [&](const renderer::NoiseStats& stats) {
        reached = before;
        reached.finished += stats.finished;
        reached.at_target += stats.at_target;
        reached.samples += stats.samples;
        reached.error_sum += stats.error_sum;
        bar.set_note(noise_note(reached));
      };
    // Each grid its own streams: its place in the scene names them.
    const int stream = static_cast<int>(grid - scene.grids.data());
    renderer::Expected<std::vector<double>> lux =
        renderer::measure_illuminance(*transport, points, grid->normal, stream, options);
    if (!lux) return tl::unexpected(lux.error());
    const photometry::GridStatistics stats = photometry::grid_statistics(*lux);
    results.push_back({grid, std::move(*lux), stats});
    done += static_cast<long>(points.size());
    before = reached;
  }
  if (!args.quiet) bar.finish();
  if (!args.quiet && args.noise) std::cerr << noise_summary(reached, *args.noise, args.samples, "points") << "\n";
  return results;
}

// The isolux picture of one grid, its figures in the title.
renderer::Expected<void> write_isolux_picture(const Measured& m, const std::string& path) {
  photometry::IsoluxGrid picture;
  picture.title = m.grid->name + ": E_avg " + figure(m.stats.average) + " lx, E_min " + figure(m.stats.minimum) +
                  " lx, E_max " + figure(m.stats.maximum) + " lx" + (m.stats.u0 ? ", U0 " + figure(*m.stats.u0) : "");
  picture.lux = m.lux;
  picture.nu = m.grid->nu;
  picture.nv = m.grid->nv;
  picture.u_length = length(m.grid->u);
  picture.v_length = length(m.grid->v);
  return photometry::write_isolux(picture, path);
}

// --output's file, in its kind; nothing for Output::none.
renderer::Expected<void> write_output(const std::string& path, Output kind, const std::vector<Measured>& results) {
  if (kind == Output::csv) return write_text(path, to_csv(results));
  if (kind == Output::json) return write_text(path, to_json(results).dump(2) + "\n");
  if (kind == Output::png) return write_isolux_picture(results.front(), path);
  return {};
}

// The figures on standard output: JSON with --json, else a table when no file is written.
void print_results(const IlluminanceArguments& args, Output kind, const std::vector<Measured>& results) {
  if (args.json) {
    std::cout << to_json(results).dump(2) << "\n";
  } else if (kind == Output::none) {
    std::printf("%-16s %8s %10s %10s %10s %6s %6s\n", "grid", "points", "E_avg/lx", "E_min/lx", "E_max/lx", "U0",
                "Ud");
    for (const Measured& m : results)
      std::printf("%-16s %8zu %10.4g %10.4g %10.4g %6.3f %6.3f\n", m.grid->name.c_str(), m.lux.size(),
                  m.stats.average, m.stats.minimum, m.stats.maximum, m.stats.u0.value_or(0.0), m.stats.ud.value_or(0.0));
  }
}

// The work in the lit scene: measured, written, printed. Returns the command's status.
int measure_and_report(renderer::Session& session, const renderer::Scene& scene, const std::vector<miTag>& lights,
                       const IlluminanceArguments& args, Output kind,
                       const std::vector<const renderer::SceneGrid*>& chosen) {
  const renderer::Expected<std::vector<Measured>> measured = measure(session, scene, lights, args, chosen);
  if (!measured) {
    std::cerr << "lightprofile: illuminance: " << measured.error().text() << "\n";
    return kFailed;
  }
  const std::vector<Measured>& results = *measured;
  if (auto written = write_output(args.output, kind, results); !written) {
    std::cerr << "lightprofile: illuminance: " << written.error().text() << "\n";
    return kFailed;
  }
  if (kind != Output::none && !args.quiet) std::cerr << "wrote " << args.output << "\n";
  print_results(args, kind, results);
  return kOk;
}

int measure_grids(const IlluminanceArguments& args) {
  if (std::optional<std::string> problem = usage_problem(args)) {
    std::cerr << "lightprofile: illuminance: " << *problem << "\n";
    return kBadInput;
  }
  Output kind = Output::none;
  std::vector<const renderer::SceneGrid*> chosen;
  auto check = [&](const renderer::Scene& scene) { return choose_grids(args, scene, kind, chosen); };
  auto work = [&](renderer::Session& session, const renderer::Scene& scene, const std::vector<miTag>& lights) {
    return measure_and_report(session, scene, lights, args, kind, chosen);
  };
  return run_lit_scene({args.scene, args.log_file, args.quiet, "", args.shader_path, "every grid reads 0 lux"}, check,
                       work);
}

}  // namespace

void add_illuminance_commands(CLI::App& app, int& status) {
  auto args = std::make_shared<IlluminanceArguments>();
  CLI::App* command = app.add_subcommand(
      "illuminance", "The illuminance (lux) at the points of a scene's calculation grids, direct and interreflected");
  command->add_option("scene", args->scene, "Scene file (JSON) with \"grids\"")->required()->check(existing_file());
  command->add_option("--grid", args->grid, "Only the grid of this name");
  command->add_option("--bounces", args->bounces,
                      "Diffuse bounces per path; 0: direct light only (Russian roulette after 3)")
      ->check(integer_in(0, renderer::kMaxBounces))
      ->capture_default_str();
  command->add_option("--samples", args->samples,
                      "--method path, or no --bounces: paths per point; with --noise: the most a point takes "
                      "(default " + std::to_string(kDefaultNoiseSamples) + ")")
      ->check(integer_in(1, renderer::kMaxSamples))
      ->capture_default_str();
  command->add_option("--noise", args->noise,
                      "Adaptive sampling: each point takes paths until the estimated relative standard error of "
                      "its illuminance is at most this (0.01: 1 %), or --samples")
      ->check(positive_number());
  add_method_options(*command, args->method, args->accuracy,
                     "With --bounces: the reflected light from an irradiance cache (cache: smooth) or by paths "
                     "(path: unbiased, the reference)");
  command->add_option("--threads", args->threads, "Threads; 0: all cores")
      ->check(integer_in(0, 1024))
      ->capture_default_str();
  command->add_option("-o,--output", args->output,
                      "Write FILE.csv (a row per point), FILE.json or FILE.png (isolux picture of one grid)");
  command->add_flag("--json", args->json, "The results as JSON on standard output");
  command->add_option("--log", args->log_file, "Write the renderer's info log to FILE, one message per line");
  command->add_flag("--quiet", args->quiet, "No log or progress on standard error (the scene's warnings still show)");
  add_shader_path_option(*command, args->shader_path);
  command->callback([args, command, &status] {
    args->given.record(*command);
    if (args->noise && !args->has("--samples")) args->samples = kDefaultNoiseSamples;
    status = measure_grids(*args);
  });
}

}  // namespace cli
