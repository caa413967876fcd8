/* The POSIX module calls that the library's tests make, on the Windows
 * loader, for the Windows test programs only (tests/CMakeLists.txt puts
 * this folder on their include path). The tests then open, search and
 * close modules exactly as on Linux: a handle is an HMODULE, a look-up is
 * GetProcAddress on it. The library and the stand-in renderer do not use
 * this; each has its own _WIN32 branch.
 */
#ifndef JUPO_WINDOWS_DLFCN_H
#define JUPO_WINDOWS_DLFCN_H

#if !defined(_WIN32)
#error "windows/include is for Windows builds; POSIX systems have their own <dlfcn.h>"
#endif

#include <windows.h>

#include <stdio.h>

/* LoadLibrary resolves every import at once and keeps each module apart. */
#define RTLD_LAZY 0
#define RTLD_NOW 0
#define RTLD_LOCAL 0
#define RTLD_GLOBAL 0

typedef struct Dl_info {
  const char* dli_fname; /* the module's file; valid until the next dladdr on this thread */
  void* dli_fbase;       /* the module's handle, which is its base address */
  const char* dli_sname; /* not known on Windows: null */
  void* dli_saddr;       /* not known on Windows: null */
} Dl_info;

static inline void* dlopen(const char* path, int mode) {
  (void)mode;
  return (void*)LoadLibraryA(path);
}

#ifdef __cplusplus
/* A std::filesystem::path's c_str() is wide text on Windows. */
static inline void* dlopen(const wchar_t* path, int mode) {
  (void)mode;
  return (void*)LoadLibraryW(path);
}
#endif

static inline void* dlsym(void* handle, const char* name) {
  return (void*)GetProcAddress((HMODULE)handle, name);
}

static inline int dlclose(void* handle) { return FreeLibrary((HMODULE)handle) ? 0 : -1; }

/* The last loader error of this thread, as text; valid until the next call. */
static inline const char* dlerror(void) {
  static __thread char text[32];
  snprintf(text, sizeof text, "error %lu", (unsigned long)GetLastError());
  return text;
}

/* Nonzero when address lies in a loaded module. */
static inline int dladdr(const void* address, Dl_info* info) {
  static __thread char file[MAX_PATH];
  HMODULE module = NULL;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          (LPCSTR)address, &module))
    return 0;
  if (!GetModuleFileNameA(module, file, MAX_PATH)) return 0;
  info->dli_fname = file;
  info->dli_fbase = (void*)module;
  info->dli_sname = NULL;
  info->dli_saddr = NULL;
  return 1;
}

#endif
