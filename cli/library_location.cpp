#include "library_location.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "renderer/contract/shading.h"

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

bool print_version() {
  std::printf("lightprofile %s\n", LIGHTPROFILE_VERSION);
  const fs::path library = default_library();
  try {
    const renderer::ShaderLibrary loaded(library.string());
    using Version = int (*)();
    const auto version = reinterpret_cast<Version>(loaded.symbol("jupo_lprofile_version"));
    if (!version) {
      std::printf("%s: no jupo_lprofile_version entry: not the shader library\n", library.c_str());
      return false;
    }
    std::printf("%s: version %d\n", library.c_str(), version());
    return true;
  } catch (const std::exception& e) {
    std::printf("%s: cannot load: %s\n", library.c_str(), e.what());
    return false;
  }
}

}  // namespace cli
