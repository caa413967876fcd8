#include "scene_run.h"

#include <filesystem>
#include <iostream>
#include <optional>

#include "commands.h"
#include "library_location.h"
#include "renderer/contract/setup_declaration.h"
#include "common/atomic_file.h"
#include "renderer/scenes/gltf_import.h"
#include "renderer/render/scene_render.h"

namespace cli {
namespace {

// What a setup entry is, in the renderer's own words, so that the
// library's messages that follow can be told apart.
std::string setup_line(const renderer::Scene& scene, std::size_t index) {
  const renderer::SceneSetup& entry = scene.setup[index];
  std::string line = "setup[" + std::to_string(index) + "]: ";
  line += !entry.embedded.empty()  ? "profile " + entry.embedded_name + " (in memory)"
          : entry.run.file.empty() ? "no file"
                                   : "file " + std::filesystem::path(entry.run.file).filename().string();
  line += entry.lights.empty() ? ", no lights" : ", lights";
  for (std::size_t light : entry.lights) line += " " + scene.lights[light].name;
  if (!entry.run.enable) line += " (disabled)";
  return line;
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

}  // namespace

int run_lit_scene(const SceneRun& run, const std::function<int(const renderer::Scene&)>& check,
                  const std::function<int(renderer::Session&, const renderer::Scene&,
                                          const std::vector<miTag>& lights)>& work) {
  auto read = renderer::read_scene_file(run.scene, renderer::SceneOptions{run.camera});
  if (!read) {
    std::cerr << "lightprofile: " << read.error().text() << "\n";
    return kBadInput;
  }
  const renderer::Scene scene = std::move(read).value();
  // What the render leaves out of the scene's files: shown even with --quiet, which
  // silences progress and the log but not what changes the picture.
  for (const std::string& warning : scene.warnings) std::cerr << "lightprofile: warning: " << warning << "\n";
  if (const int status = check(scene); status != kOk) return status;
  // Not an error: an albedo pass, or a check of the setup runs, is still of use.
  if (scene.lights.empty() && scene.directional_lights.empty() && !scene.geometry.emits() && !run.without_lights.empty())
    std::cerr << "lightprofile: warning: the scene has no lights: " << run.without_lights << "\n";
  // A scene's own library only from a trusted folder: loading it runs its code.
  std::filesystem::path library = default_library();
  if (scene.library) {
    auto trusted = trusted_library(*scene.library, trusted_folders(run.shader_path));
    if (!trusted) {
      std::cerr << "lightprofile: " << scene.path.string() << ": library: " << trusted.error() << "\n";
      return kBadInput;
    }
    library = std::move(trusted).value();
  }

  // Opened first, so that an unwritable log stops the command before hours of rendering.
  std::optional<jupo::AtomicFile> log_out;
  if (!run.log_file.empty()) {
    auto created = jupo::AtomicFile::create(run.log_file);
    if (!created) {
      std::cerr << "lightprofile: cannot write the log: " << created.error().text() << "\n";
      return kFailed;
    }
    log_out.emplace(std::move(*created));
  }

  // The log file keeps the warnings too, before the setup runs' lines.
  std::vector<std::string> log;
  for (const std::string& warning : scene.warnings) log.push_back("warning: " + warning);
  renderer::Session session;
  renderer::SessionScope scope(session);
  session.info_log().set_sink([&](const std::string& message) {
    log.push_back(message);
    if (!run.quiet) std::cerr << message << "\n";
  });

  // Checked before any setup run: a library that cannot serve would only make each run fail.
  std::string library_fault;
  if (auto loaded = session.libraries().load(library.string()); !loaded)
    library_fault = loaded.error().text();
  else
    library_fault = missing_entries(**loaded);
  if (!library_fault.empty()) {
    // The scene's choice is bad input; the default one missing is a broken build or installation.
    if (scene.library) {
      std::cerr << "lightprofile: " << scene.path.string() << ": library: " << library_fault << "\n";
      return kBadInput;
    }
    std::cerr << "lightprofile: the shader library: " << library_fault << "\n";
    return kFailed;
  }
  // The renderer's own lines go the way of the library's messages.
  auto log_own = [&session](const std::string& message) { session.info_log().append(message); };

  renderer::declare_setup_shader(session.database());
  const std::vector<miTag> lights = renderer::build_lights(session.database(), scene);
  int status = kOk;
  for (std::size_t i = 0; i < scene.setup.size() && status == kOk; ++i) {
    const std::size_t first_message = log.size();
    log_own(setup_line(scene, i));
    renderer::SetupRun setup = renderer::setup_run(scene.setup[i], lights);
    // A profile the glTF file embeds: read by the renderer from memory, no file left behind.
    std::optional<renderer::MemoryFile> embedded;
    if (!scene.setup[i].embedded.empty()) {
      auto made = renderer::MemoryFile::create(scene.setup[i].embedded, scene.setup[i].embedded_name);
      if (!made) {
        std::cerr << "lightprofile: " << made.error().text() << "\n";
        status = kFailed;
        break;
      }
      embedded.emplace(std::move(*made));
      setup.file = embedded->path();
    }
    if (!renderer::run_setup(session, setup)) {
      // --quiet keeps the log off the terminal, but not the reason for a failure.
      if (run.quiet)
        for (std::size_t m = first_message; m < log.size(); ++m) std::cerr << log[m] << "\n";
      std::cerr << "lightprofile: " << scene.path.string() << ": setup[" << i << "]: the setup run failed\n";
      status = kFailed;
    }
  }
  if (status == kOk) status = work(session, scene, lights);

  // The stand-in renderer is strict: whatever the library left unbalanced fails the command.
  for (const std::string& problem : session.contract_problems()) {
    std::cerr << "lightprofile: renderer contract: " << problem << "\n";
    status = kFailed;
  }

  if (log_out) {
    jupo::Expected<void> written;
    for (const std::string& message : log) {
      const std::string line = one_line(message) + "\n";
      if (!(written = log_out->write(line.data(), line.size()))) break;
    }
    if (written) written = log_out->commit();
    if (!written) {
      std::cerr << "lightprofile: cannot write the log: " << written.error().text() << "\n";
      return kFailed;
    }
  }
  return status;
}

}  // namespace cli
