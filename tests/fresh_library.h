// A private copy of the shader library, loaded apart from the renderer's
// (under its own file name, so the loader does not hand back the copy it
// already has) and not yet handed a module handle: every renderer function
// it calls is looked up for the first time.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

namespace test {

class FreshLibrary {
 public:
  FreshLibrary() {
    path_ = std::filesystem::temp_directory_path() /
            ("jupo_fresh_" + std::to_string(getpid()) + "_" + std::to_string(counter_++) + ".so");
    std::filesystem::copy_file(JUPO_LIBRARY_PATH, path_, std::filesystem::copy_options::overwrite_existing);
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Loaded, the copy is no longer needed: removed now, it is gone even
    // when the test dies before its end.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ~FreshLibrary() {
    if (handle_) dlclose(handle_);
  }
  FreshLibrary(const FreshLibrary&) = delete;
  FreshLibrary& operator=(const FreshLibrary&) = delete;

  template <class F>
  F entry(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle() const { return handle_; }

 private:
  static inline std::atomic<int> counter_{0};
  std::filesystem::path path_;
  void* handle_ = nullptr;
};

}  // namespace test
