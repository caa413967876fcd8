// lightprofile render: a scene file in, the shader library run by the
// stand-in renderer on its lights, a lit image out.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "arguments.h"
#include "commands.h"
#include "common/file_extension.h"
#include "library_location.h"
#include "noise_report.h"
#include "renderer/images/progress_bar.h"
#include "renderer/render/scene_render.h"
#include "scene_run.h"

namespace cli {
namespace {

struct RenderArguments {
  std::string scene;
  std::string output;
  int threads = 0;
  int samples = 1;
  int bounces = 0;
  std::optional<double> noise;
  renderer::Method method = renderer::Method::cache;
  double accuracy = renderer::kDefaultAccuracy;
  double exposure = 0;
  std::optional<double> false_color;
  renderer::Pass pass = renderer::Pass::luminance;
  bool half = false;
  bool setup_only = false;
  std::string log_file;
  bool quiet = false;
  std::string camera;
  std::vector<std::string> shader_path;
  GivenOptions given;

  bool has(const std::string& option) const { return given.has(option); }
};

renderer::WriteOptions write_options(const RenderArguments& args) {
  renderer::WriteOptions write;
  write.exposure = args.exposure;
  write.false_color_max = args.false_color;
  write.pass = args.pass;
  write.exr_half = args.half;
  return write;
}

// Usage mistakes that need no scene: options that would be ignored, an
// output that cannot be written. Empty: none.
std::string argument_problem(const RenderArguments& args) {
  if (args.setup_only) {
    for (const char* option : {"--output", "--threads", "--samples", "--bounces", "--noise", "--method",
                               "--accuracy", "--exposure", "--false-color", "--pass", "--half"})
      if (args.has(option)) return std::string(option) + " has no effect with --setup-only, which renders nothing";
  } else {
    if (args.output.empty()) return "an output image (-o) is needed unless --setup-only";
    if (args.noise && args.samples < renderer::kMinAdaptiveSamples)
      return "--noise needs --samples of at least " + std::to_string(renderer::kMinAdaptiveSamples) +
             ": a pixel's error is first estimated from that many samples";
    if (auto problem = method_problem(args.given, args.bounces, args.method)) return *problem;
    if (const renderer::Expected<void> usable = renderer::check_output(args.output, write_options(args)); !usable)
      return usable.error().text();
    if (auto problem = output_problem(args.output)) return *problem;
    const std::string extension = jupo::lowercase_extension(args.output);
    const bool linear = extension == ".pfm" || extension == ".exr";
    if (linear && args.has("--exposure"))
      return "--exposure has no effect on " + extension + " output, which keeps the linear values";
    if (linear && args.has("--false-color"))
      return "--false-color needs .png output; " + extension + " keeps the linear values";
    if (args.has("--exposure") && args.has("--false-color"))
      return "--exposure has no effect with --false-color, whose scale is in lux";
    if (args.has("--pass") && args.has("--false-color"))
      return "--pass has no effect with --false-color, which maps the illuminance";
    if (args.pass == renderer::Pass::albedo && args.has("--exposure"))
      return "--exposure has no effect on the albedo pass, which is not exposed";
    if (extension == ".exr" && args.has("--pass"))
      return "--pass has no effect on .exr output, which holds every pass";
    if (extension != ".exr" && args.has("--half")) return "--half has no effect on " + extension + " output";
  }
  if (!args.log_file.empty())
    if (auto problem = output_problem(args.log_file)) return "--log: " + *problem;
  return "";
}

// The scene's passes, lit by the library's shaders on its lights, under a progress bar.
renderer::Expected<renderer::Passes> lit_passes(renderer::Session& session, const renderer::Scene& scene,
                                                const std::vector<miTag>& lights, const RenderArguments& args) {
  renderer::RenderOptions options;
  options.width = scene.width;
  options.height = scene.height;
  options.samples = args.samples;
  options.bounces = args.bounces;
  options.threads = args.threads;
  options.noise = args.noise.value_or(0);
  options.method = args.method;
  options.accuracy = args.accuracy;
  options.directional = scene.directional_lights;
  // Each bar made when its work starts, so that its estimate of the time left is its own.
  std::optional<renderer::ProgressBar> cache_bar, bar;
  renderer::NoiseStats reached;
  if (!args.quiet) {
    options.cache_progress = [&](double fraction) {
      if (!cache_bar) cache_bar.emplace("irradiance cache");
      cache_bar->update(fraction);
    };
    options.progress = [&](double fraction) {
      if (cache_bar) {
        cache_bar->finish();
        cache_bar.reset();
      }
      if (!bar) bar.emplace("rendering");
      if (args.noise) bar->set_note(noise_note(reached));
      bar->update(fraction);
    };
    if (args.noise) options.noise_progress = [&](const renderer::NoiseStats& stats) { reached = stats; };
  }
  renderer::Expected<renderer::Passes> passes;
  {
    renderer::ShaderIlluminator illuminator(session, lights, scene);
    passes = renderer::render_passes(scene.geometry, scene.camera, scene.light_positions(), illuminator, options);
  }
  if (passes && bar) bar->finish();
  if (passes && !args.quiet && args.noise) std::cerr << noise_summary(reached, *args.noise, args.samples, "pixels") << "\n";
  return passes;
}

// The work in the lit scene: rendered and written. Returns the command's status.
int render_and_write(renderer::Session& session, const renderer::Scene& scene, const std::vector<miTag>& lights,
                     const RenderArguments& args, const renderer::WriteOptions& write) {
  if (args.setup_only) return kOk;
  const renderer::Expected<renderer::Passes> passes = lit_passes(session, scene, lights, args);
  if (!passes) {
    std::cerr << "lightprofile: render: " << passes.error().text() << "\n";
    return kFailed;
  }
  if (!args.quiet) std::cerr << "writing " << args.output << "\n";
  if (const renderer::Expected<void> written = renderer::write_passes(*passes, args.output, write); !written) {
    std::cerr << "lightprofile: render: " << written.error().text() << "\n";
    return kFailed;
  }
  if (!args.quiet) std::cerr << "wrote " << args.output << "\n";
  return kOk;
}

int render_scene(const RenderArguments& args) {
  if (const std::string problem = argument_problem(args); !problem.empty()) {
    std::cerr << "lightprofile: render: " << problem << "\n";
    return kBadInput;
  }
  const renderer::WriteOptions write = write_options(args);
  auto work = [&](renderer::Session& session, const renderer::Scene& scene, const std::vector<miTag>& lights) {
    return render_and_write(session, scene, lights, args, write);
  };
  const SceneRun run{args.scene, args.log_file, args.quiet, args.camera, args.shader_path,
                    args.setup_only ? "" : "every pass but albedo is black"};
  return run_lit_scene(run, [](const renderer::Scene&) { return kOk; }, work);
}

}  // namespace

void add_render_commands(CLI::App& app, int& status) {
  auto args = std::make_shared<RenderArguments>();
  CLI::App* render = app.add_subcommand(
      "render", "Render a scene file: build its lights, run the setup shader on them, write the lit image");
  render->add_option("scene", args->scene, "Scene file: JSON, or a glTF scene (.gltf, .glb) alone")
      ->required()
      ->check(existing_file());
  render->add_option("--camera", args->camera,
                     "A glTF camera to render through, by name or index, over the scene's own camera "
                     "(default: the JSON scene's camera, else the glTF file's first)");
  render->add_option("-o,--output", args->output,
                     "Image to write: .png (auto-exposed), .pfm (linear float RGB of one pass) or "
                     ".exr (luminance with the layers illuminance and albedo)");
  render->add_option("--threads", args->threads, "Rendering threads; 0: all cores")
      ->check(integer_in(0, 1024))
      ->capture_default_str();
  render->add_option("--samples", args->samples,
                     "Jittered samples (paths) per pixel; 1: the pixel centre. With --noise: the most a pixel "
                     "takes (default " + std::to_string(kDefaultNoiseSamples) + ")")
      ->check(integer_in(1, renderer::kMaxSamples))
      ->capture_default_str();
  render->add_option("--noise", args->noise,
                     "Adaptive sampling: each pixel takes samples until the estimated relative standard error of "
                     "its luminance is at most this (0.01: 1 %), or --samples")
      ->check(positive_number());
  render->add_option("--bounces", args->bounces,
                     "Diffuse bounces per path; 0: direct light only (Russian roulette after 3)")
      ->check(integer_in(0, renderer::kMaxBounces))
      ->capture_default_str();
  add_method_options(*render, args->method, args->accuracy,
                     "With --bounces: the reflected light from an irradiance cache (cache: smooth) or by a path "
                     "per sample (path: unbiased, the reference)");
  render->add_option("--exposure", args->exposure, "PNG: offset of the automatic exposure, in stops")
      ->check(finite_number())
      ->capture_default_str();
  render->add_option("--false-color", args->false_color,
                     "PNG: the illuminance (lux) mapped to a colour scale from 0 to MAX, with a legend")
      ->check(positive_number());
  const std::vector<std::pair<std::string, int>> passes = {
      {"luminance", static_cast<int>(renderer::Pass::luminance)},
      {"illuminance", static_cast<int>(renderer::Pass::illuminance)},
      {"albedo", static_cast<int>(renderer::Pass::albedo)}};
  render->add_option("--pass", args->pass,
                     "What a .pfm or .png holds: luminance (cd/m², default), illuminance (lux) or albedo")
      ->transform(one_of(passes))
      ->default_str("luminance");
  render->add_flag("--half", args->half, "EXR: luminance and albedo as half floats");
  render->add_flag("--setup-only", args->setup_only, "Build the scene and make the setup runs; render nothing");
  render->add_option("--log", args->log_file, "Write the renderer's info log to FILE, one message per line");
  render->add_flag("--quiet", args->quiet, "No log or progress on standard error (the scene's warnings still show)");
  add_shader_path_option(*render, args->shader_path);
  render->callback([args, render, &status] {
    args->given.record(*render);
    if (args->noise && !args->has("--samples")) args->samples = kDefaultNoiseSamples;
    status = render_scene(*args);
  });
}

}  // namespace cli
