// The library's forwarding entries to the renderer's functions.
//
// Each entry keeps the renderer's address in a slot of its own, looked up on
// first use. Slots are atomics filled without a lock: threads that race on
// a first call each store the address that their lookup gave, which is the
// same address. A resolved call costs one atomic load and an indirect call.

#include "mi_binding.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

enum Slot : int {
#define JUPO_SLOT(name, result, params, args) slot_##name,
  JUPO_FIXED_HOST_FUNCTIONS(JUPO_SLOT)
#undef JUPO_SLOT
  slot_mi_query,
  slot_mi_info,
  slot_count
};

std::atomic<void*> g_module{nullptr};
std::atomic<void*> g_slots[slot_count];

void* lookup(void* module, const char* name, int* error) {
#if defined(_WIN32)
  void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
  *error = static_cast<int>(GetLastError());
#else
  void* address = dlsym(module, name);
  *error = errno;
#endif
  return address;
}

// The first call's lookup, kept out of line so that a resolved call stays
// one load and an indirect call.
[[gnu::noinline, gnu::cold]] void* look_up_first(Slot slot, const char* name) {
  void* address = nullptr;
  void* module = g_module.load(std::memory_order_acquire);
  int error = 0;
  if (!module) {
    std::fputs("DYNLOAD: dl_handle null\n", stderr);
#if defined(_WIN32)
    error = static_cast<int>(GetLastError());
#else
    // Never look up in a null handle: on POSIX it means the default search,
    // which would find the function anyway, or this library's own entry.
    error = errno;
#endif
  } else {
    address = lookup(module, name, &error);
  }
  if (!address) {
    // The full pointer, at least 8 digits: a 64-bit handle does not fit %08x.
    std::fprintf(stderr, "dlsym failed on \"%s\" (handle: %08" PRIxPTR " error: %d)\n", name,
                 reinterpret_cast<uintptr_t>(module), error);
    return nullptr;
  }
  g_slots[slot].store(address, std::memory_order_release);
  return address;
}

// The renderer's address of a function, or null (after saying so on the
// standard error stream) when it cannot be found.
inline void* resolve(Slot slot, const char* name) {
  void* address = g_slots[slot].load(std::memory_order_acquire);
  if (__builtin_expect(address != nullptr, 1)) return address;
  return look_up_first(slot, name);
}

// What an entry gives back when its renderer function cannot be found.
template <class R>
R not_found() {
  return R();
}
template <>
void not_found<void>() {}

}  // namespace

extern "C" {

JUPO_EXPORT void miSetModuleHandle(void* handle) {
  g_module.store(handle, std::memory_order_release);
  for (auto& slot : g_slots) slot.store(nullptr, std::memory_order_release);
}

}  // extern "C"

// A first call's lookup and call, out of line, so that a resolved entry is
// a load and a jump to the renderer's function, with no frame of its own.
namespace {
#define JUPO_FIRST_CALL(name, result, params, args)                                  \
  [[gnu::noinline, gnu::cold]] result name##_first params {                          \
    auto function = reinterpret_cast<name##_fn>(look_up_first(slot_##name, #name)); \
    if (!function) return not_found<result>();                                       \
    return function args;                                                            \
  }
JUPO_FIXED_HOST_FUNCTIONS(JUPO_FIRST_CALL)
#undef JUPO_FIRST_CALL
}  // namespace

extern "C" {

#define JUPO_FORWARD(name, result, params, args)                                \
  JUPO_HIDDEN result name params {                                              \
    void* address = g_slots[slot_##name].load(std::memory_order_acquire);       \
    if (__builtin_expect(address != nullptr, 1))                                \
      return reinterpret_cast<name##_fn>(address) args;                         \
    return name##_first args;                                                   \
  }
JUPO_FIXED_HOST_FUNCTIONS(JUPO_FORWARD)
#undef JUPO_FORWARD

JUPO_HIDDEN miBoolean mi_query(int code, miState* state, miTag tag, void* result, ...) {
  auto function = reinterpret_cast<mi_query_fn>(resolve(slot_mi_query, "mi_query"));
  if (!function) return miFALSE;
  if (code == miQ_INDEXED_A || code == miQ_INDEXED_B) {
    va_list extra;
    va_start(extra, result);
    const int index = va_arg(extra, int);
    va_end(extra);
    return function(code, state, tag, result, index);
  }
  return function(code, state, tag, result);
}

JUPO_HIDDEN void mi_info(const char* format, ...) {
  auto function = reinterpret_cast<mi_info_fn>(resolve(slot_mi_info, "mi_info"));
  if (!function) return;
  // vsnprintf truncates an over-long message at the buffer's end.
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // Handed over as text: a '%' in an element name is not a format again.
  function("%s", text);
}

}  // extern "C"
