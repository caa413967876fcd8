#include "library_location.h"

#include <cstdio>
#include <system_error>


namespace cli {

namespace fs = std::filesystem;

fs::path default_library() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  const fs::path folder = error ? fs::current_path() : self.parent_path();
  const fs::path beside = folder / JUPO_DEFAULT_LIBRARY_NAME;
  const fs::path installed = (folder / JUPO_INSTALLED_LIBRARY_FOLDER / JUPO_DEFAULT_LIBRARY_NAME).lexically_normal();
  if (fs::exists(beside, error)) return beside;
  if (fs::exists(installed, error)) return installed;
  return beside;
}

std::string missing_entries(const renderer::ShaderLibrary& library) {
  // What a scene's setup runs and rendering call, and the handle hand-over without which
  // the library can reach no renderer function.
  std::string missing;
  int count = 0;
  for (const char* entry : {"jupo_lprofile", "lprofile_lightshader", "miSetModuleHandle"})
    if (!library.symbol(entry)) missing += (count++ == 0 ? "" : ", ") + std::string(entry);
  if (count == 0) return "";
  return library.path() + (count == 1 ? " lacks the entry " : " lacks the entries ") + missing +
         ": not the shader library";
}

bool print_version() {
  std::printf("lightprofile %s\n", LIGHTPROFILE_VERSION);
  const fs::path library = default_library();
  const auto loaded = renderer::ShaderLibrary::open(library.string());
  if (!loaded) {
    std::printf("%s: cannot load: %s\n", library.c_str(), loaded.error().text().c_str());
    return false;
  }
  using Version = int (*)();
  const auto version = reinterpret_cast<Version>((*loaded)->symbol("jupo_lprofile_version"));
  if (!version) {
    std::printf("%s: no jupo_lprofile_version entry: not the shader library\n", library.c_str());
    return false;
  }
  std::printf("%s: version %d\n", library.c_str(), version());
  return true;
}

}  // namespace cli
