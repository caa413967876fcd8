// Loading shader libraries and finding symbols in them: the one place
// that knows the platform's module interface.

#include <stdexcept>

#include "renderer/contract/shading.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace renderer {

#if defined(_WIN32)

void* module_handle() {
  // The module this code is in, found by one of its own addresses.
  static void* handle = [] {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&module_handle), &module);
    return static_cast<void*>(module);
  }();
  return handle;
}

ShaderLibrary::ShaderLibrary(const std::string& path) : path_(path) {
  handle_ = LoadLibraryA(path.c_str());
  if (!handle_) throw std::runtime_error("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
  using SetModuleHandle = void (*)(void*);
  auto set_handle = reinterpret_cast<SetModuleHandle>(symbol("miSetModuleHandle"));
  if (set_handle) set_handle(module_handle());
}

ShaderLibrary::~ShaderLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* ShaderLibrary::symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

#else

void* module_handle() {
  // The module this code is in, found by one of its own addresses; a
  // no-load open only takes a reference on what is already loaded.
  static void* handle = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&module_handle), &info) || !info.dli_fname) return static_cast<void*>(nullptr);
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  }();
  return handle;
}

ShaderLibrary::ShaderLibrary(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* error = dlerror();
    throw std::runtime_error(error ? error : ("cannot load " + path));
  }
  using SetModuleHandle = void (*)(void*);
  auto set_handle = reinterpret_cast<SetModuleHandle>(symbol("miSetModuleHandle"));
  if (set_handle) set_handle(module_handle());
}

ShaderLibrary::~ShaderLibrary() {
  if (handle_) dlclose(handle_);
}

void* ShaderLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

#endif

}  // namespace renderer
