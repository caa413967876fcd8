#include "renderer/contract/shader_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace renderer {

namespace {
using SetModuleHandle = void (*)(void*);
}  // namespace

ShaderLibrary::ShaderLibrary(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}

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

Expected<std::unique_ptr<ShaderLibrary>> ShaderLibrary::open(const std::string& path) {
  void* handle = LoadLibraryA(path.c_str());
  if (!handle) return fail(path, 0, "cannot load (error {})", GetLastError());
  std::unique_ptr<ShaderLibrary> library(new ShaderLibrary(path, handle));
  if (auto set_handle = reinterpret_cast<SetModuleHandle>(library->symbol("miSetModuleHandle")))
    set_handle(module_handle());
  return library;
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

Expected<std::unique_ptr<ShaderLibrary>> ShaderLibrary::open(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // The loader's message names the path already.
    const char* error = dlerror();
    if (error) return fail({}, 0, "{}", error);
    return fail(path, 0, "cannot load");
  }
  std::unique_ptr<ShaderLibrary> library(new ShaderLibrary(path, handle));
  if (auto set_handle = reinterpret_cast<SetModuleHandle>(library->symbol("miSetModuleHandle")))
    set_handle(module_handle());
  return library;
}

ShaderLibrary::~ShaderLibrary() {
  if (handle_) dlclose(handle_);
}

void* ShaderLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

#endif

Expected<ShaderLibrary*> ShaderLibraries::load(const std::string& path) {
  auto library = ShaderLibrary::open(path);
  if (!library) return tl::unexpected(std::move(library).error());
  libraries_.push_back(std::move(library).value());
  return libraries_.back().get();
}

ShaderLibrary* ShaderLibraries::at(std::size_t index) const {
  return index < libraries_.size() ? libraries_[index].get() : nullptr;
}

ShaderEntries ShaderLibraries::find_shader(const std::string& name) const {
  ShaderEntries entries;
  for (const auto& library : libraries_) {
    if (void* shade = library->symbol(name.c_str())) {
      entries.shade = reinterpret_cast<ShaderEntries::Shade>(shade);
      entries.init = reinterpret_cast<ShaderEntries::Init>(library->symbol((name + "_init").c_str()));
      entries.exit = reinterpret_cast<ShaderEntries::Exit>(library->symbol((name + "_exit").c_str()));
      entries.version = reinterpret_cast<ShaderEntries::Version>(library->symbol((name + "_version").c_str()));
      break;
    }
  }
  return entries;
}

}  // namespace renderer
