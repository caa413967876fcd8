// Loading shader libraries and finding shaders in them: the one place that
// knows the platform's module interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mi_state.h"
#include "renderer/error.h"

namespace renderer {

// The renderer's own module handle: what it hands to shader libraries.
void* module_handle();

// A loaded shader library. Loaded with RTLD_LOCAL, as renderers load
// plug-ins, and handed the renderer's module handle at once.
class ShaderLibrary {
 public:
  // The loader's message, with the path, when it cannot be loaded.
  static Expected<std::unique_ptr<ShaderLibrary>> open(const std::string& path);
  ~ShaderLibrary();
  ShaderLibrary(const ShaderLibrary&) = delete;
  ShaderLibrary& operator=(const ShaderLibrary&) = delete;

  void* handle() const { return handle_; }
  void* symbol(const char* name) const;  // null when absent
  const std::string& path() const { return path_; }

 private:
  ShaderLibrary(std::string path, void* handle);
  std::string path_;
  void* handle_ = nullptr;
};

// The entries of one shader, found by its declaration name.
struct ShaderEntries {
  using Shade = miBoolean (*)(void* result, miState* state, void* params);
  using Init = void (*)(miState* state, void* params, miBoolean* instance_init_request);
  using Exit = void (*)(miState* state, void* params);
  using Version = int (*)();
  Shade shade = nullptr;
  Init init = nullptr;
  Exit exit = nullptr;
  Version version = nullptr;
};

// The libraries a session has loaded, in loading order; shaders are found
// in them by name. Unloaded when this goes.
class ShaderLibraries {
 public:
  // The library, loaded and handed the module handle; or why it cannot be.
  Expected<ShaderLibrary*> load(const std::string& path);
  ShaderLibrary* at(std::size_t index) const;  // null past the end
  std::size_t size() const { return libraries_.size(); }
  // Entries of the named shader in the first library that has it; shade
  // null if none has.
  ShaderEntries find_shader(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<ShaderLibrary>> libraries_;
};

}  // namespace renderer
