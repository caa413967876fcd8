// lightprofile render: a scene file in, the shader library run by the
// stand-in renderer on its lights, a lit image out.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "commands.h"
#include "renderer/images/atomic_file.h"
#include "renderer/contract/session.h"
#include "renderer/images/progress_bar.h"
#include "renderer/tracing/scene_render.h"
#include "renderer/contract/setup_declaration.h"

namespace cli {
namespace {

struct RenderArguments {
  std::string scene;
  std::string output;
  int threads = 0;
  int samples = 1;
  double exposure = 0;
  std::optional<double> false_color;
  renderer::Pass pass = renderer::Pass::luminance;
  bool half = false;
  bool setup_only = false;
  std::string log_file;
  bool quiet = false;
};

// The shader library built beside this program.
std::filesystem::path default_library() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::current_path() : self.parent_path()) / JUPO_DEFAULT_LIBRARY_NAME;
}

// One message per line: a message's own line breaks are written as "\n".
std::string one_line(const std::string& message) {
  std::string line;
  for (char c : message) {
    if (c == '\n') line += "\\n";
    else if (c != '\r') line += c;
  }
  return line;
}

int render_scene(const RenderArguments& args) {
  renderer::Scene scene;
  try {
    scene = renderer::read_scene_file(args.scene);
  } catch (const renderer::SceneFileError& e) {
    std::cerr << "lightprofile: " << e.what() << "\n";
    return kBadInput;
  }
  if (!args.setup_only && args.output.empty()) {
    std::cerr << "lightprofile: render: an output image (-o) is needed unless --setup-only\n";
    return kBadInput;
  }

  renderer::WriteOptions write;
  write.exposure = args.exposure;
  write.false_color_max = args.false_color;
  write.pass = args.pass;
  write.exr_half = args.half;
  if (!args.setup_only) {
    if (const renderer::Expected<void> usable = renderer::check_output(args.output, write); !usable) {
      std::cerr << "lightprofile: render: " << usable.error().text() << "\n";
      return kBadInput;
    }
  }

  // Opened first, so that an unwritable log stops the command before hours of rendering.
  std::optional<renderer::AtomicFile> log_out;
  if (!args.log_file.empty()) {
    try {
      log_out.emplace(args.log_file);
    } catch (const renderer::FileWriteError& e) {
      std::cerr << "lightprofile: cannot write the log: " << e.what() << "\n";
      return kFailed;
    }
  }

  std::vector<std::string> log;
  renderer::Session session;
  session.info_log().set_sink([&](const std::string& message) {
    log.push_back(message);
    if (!args.quiet) std::cerr << message << "\n";
  });

  const std::filesystem::path library = scene.library.value_or(default_library());
  if (auto loaded = session.libraries().load(library.string()); !loaded) {
    std::cerr << "lightprofile: cannot load the shader library " << library << ": " << loaded.error().text() << "\n";
    return kFailed;
  }

  renderer::declare_setup_shader(session.database());
  const std::vector<miTag> lights = renderer::build_lights(session.database(), scene);
  int status = kOk;
  for (std::size_t i = 0; i < scene.setup.size() && status == kOk; ++i) {
    if (!renderer::run_setup(session, renderer::setup_run(scene.setup[i], lights))) {
      std::cerr << "lightprofile: " << scene.path.string() << ": setup[" << i << "]: the setup run failed\n";
      status = kFailed;
    }
  }

  if (status == kOk && !args.setup_only) {
    try {
      renderer::RenderOptions options;
      options.width = scene.width;
      options.height = scene.height;
      options.samples = args.samples;
      options.threads = args.threads;
      renderer::ProgressBar bar(args.quiet ? "" : "rendering");
      if (!args.quiet) options.progress = [&](double fraction) { bar.update(fraction); };
      renderer::Passes passes;
      {
        renderer::ShaderIlluminator illuminator(session, lights, scene.geometry);
        passes = renderer::render_passes(scene.geometry, scene.camera, scene.light_positions(), illuminator, options);
      }
      if (!args.quiet) bar.finish();
      if (const renderer::Expected<void> written = renderer::write_passes(passes, args.output, write); !written) {
        std::cerr << "lightprofile: render: " << written.error().text() << "\n";
        status = kFailed;
      } else if (!args.quiet) {
        std::cerr << "wrote " << args.output << "\n";
      }
    } catch (const std::exception& e) {
      std::cerr << "lightprofile: render: " << e.what() << "\n";
      status = kFailed;
    }
  }

  // The stand-in renderer is strict: whatever the library left unbalanced fails the command.
  for (const std::string& problem : session.contract_problems()) {
    std::cerr << "lightprofile: renderer contract: " << problem << "\n";
    status = kFailed;
  }

  if (log_out) {
    try {
      for (const std::string& message : log) {
        const std::string line = one_line(message) + "\n";
        log_out->write(line.data(), line.size());
      }
      log_out->commit();
    } catch (const renderer::FileWriteError& e) {
      std::cerr << "lightprofile: cannot write the log: " << e.what() << "\n";
      return kFailed;
    }
  }
  return status;
}

const bool registered = register_commands([](CLI::App& app, int& status) {
  auto args = std::make_shared<RenderArguments>();
  CLI::App* render = app.add_subcommand(
      "render", "Render a scene file: build its lights, run the setup shader on them, write the lit image");
  render->add_option("scene", args->scene, "Scene file (JSON)")->required()->check(CLI::ExistingFile);
  render->add_option("-o,--output", args->output,
                     "Image to write: .png (auto-exposed), .pfm (linear float RGB of one pass) or "
                     ".exr (luminance with the layers illuminance and albedo)");
  render->add_option("--threads", args->threads, "Rendering threads (default: all cores)")
      ->check(CLI::Range(0, 1024));
  render->add_option("--samples", args->samples, "Jittered samples per pixel")->check(CLI::Range(1, 4096));
  render->add_option("--exposure", args->exposure, "PNG: offset of the automatic exposure, in stops");
  render->add_option("--false-color", args->false_color,
                     "PNG: the illuminance (lux) mapped to a colour scale from 0 to MAX, with a legend")
      ->check(CLI::PositiveNumber);
  const std::map<std::string, renderer::Pass> passes = {{"luminance", renderer::Pass::luminance},
                                                        {"illuminance", renderer::Pass::illuminance},
                                                        {"albedo", renderer::Pass::albedo}};
  render->add_option("--pass", args->pass,
                     "What a .pfm or .png holds: luminance (cd/m², default), illuminance (lux) or albedo")
      ->transform(CLI::CheckedTransformer(passes, CLI::ignore_case));
  render->add_flag("--half", args->half, "EXR: luminance and albedo as half floats");
  render->add_flag("--setup-only", args->setup_only, "Build the scene and make the setup runs; render nothing");
  render->add_option("--log", args->log_file, "Write the renderer's info log to FILE, one message per line");
  render->add_flag("--quiet", args->quiet, "No log or progress on standard error");
  render->callback([args, &status] { status = render_scene(*args); });
});

}  // namespace
}  // namespace cli
