// A host module that stands between the shader library and the stand-in
// renderer: every renderer function passes the call on to the renderer and
// records it with its arguments, so a test can check what the library
// handed over where the renderer's answer would not show it. A test can
// also make calls fail or answer differently, as a real renderer might:
// fresh renderer memory is filled with a pattern instead of zeros, one call
// can be made to give 0, names can be reported under another prefix, and
// shadow traces can give a chosen answer.
#include "spy_host.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <tuple>
#include <type_traits>

namespace {

void* g_renderer = nullptr;
std::vector<spy::Call> g_calls;
spy::Failure g_failure;
std::string g_rename_from, g_rename_to;
std::deque<std::string> g_renamed;  // names handed out; they stay valid until the next bind
spy::Shadow g_shadow;

template <class T>
std::uint64_t word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<std::uintptr_t>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    double d = value;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
  } else {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
  }
}

// The renderer's function of that name.
template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(g_renderer, name));
}

template <class R>
R zero() {
  return R();
}
template <>
void zero<void>() {}

bool failing(const char* name, const spy::Call& call) {
  return g_failure.name == name && (g_failure.any || (!call.args.empty() && call.args[0] == g_failure.first));
}

// What the spy changes in the renderer's answer.
template <class R, class... A>
R answer(const char* name, R result, A... args) {
  if constexpr (std::is_same_v<R, void*> && sizeof...(A) == 3) {
    if (std::strcmp(name, "mi_mem_int_allocate") == 0 && result) {
      const int size = std::get<2>(std::tuple<A...>(args...));
      std::memset(result, spy::kFill, static_cast<std::size_t>(size));
    }
  } else if constexpr (std::is_same_v<std::tuple<A...>, std::tuple<miColor*, miState*>>) {
    if (std::strcmp(name, "mi_trace_shadow") == 0 && g_shadow.set) {
      *std::get<0>(std::tuple<A...>(args...)) = g_shadow.transmission;
      return g_shadow.result;
    }
  } else if constexpr (std::is_same_v<R, const char*>) {
    if (std::strcmp(name, "mi_api_tag_lookup") == 0 && result && !g_rename_from.empty() &&
        std::strncmp(result, g_rename_from.c_str(), g_rename_from.size()) == 0) {
      g_renamed.push_back(g_rename_to + (result + g_rename_from.size()));
      return g_renamed.back().c_str();
    }
  }
  return result;
}

// What a call is handed beyond its words: the colour a shadow trace starts from.
template <class... A>
void note(spy::Call&, A...) {}
void note(spy::Call& call, miColor* transmission, miState*) {
  if (!transmission) return;
  for (float channel : {transmission->r, transmission->g, transmission->b, transmission->a})
    call.args.push_back(word(channel));
}

// The forwarding of one call: pass<R>(name, function)(arguments...).
template <class R, class F>
auto pass(const char* name, F function) {
  return [=](auto... args) -> R {
    g_calls.push_back(spy::Call{name, {word(args)...}, {}});
    note(g_calls.back(), args...);
    if (failing(name, g_calls.back())) {
      if (g_failure.forward) function(args...);
      return zero<R>();
    }
    if constexpr (std::is_void_v<R>) {
      function(args...);
    } else {
      return answer<R>(name, function(args...), args...);
    }
  };
}

}  // namespace

extern "C" {

#define SPY_FORWARD(name, result, params, args)                         \
  __attribute__((visibility("default"))) result name params {          \
    return pass<result>(#name, real<name##_fn>(#name)) args;           \
  }
JUPO_FIXED_HOST_FUNCTIONS(SPY_FORWARD)
#undef SPY_FORWARD

__attribute__((visibility("default"))) miBoolean mi_query(int code, miState* state, miTag tag, void* result,
                                                          ...) {
  g_calls.push_back(spy::Call{"mi_query", {word(code), word(state), word(tag), word(result)}, {}});
  if (failing("mi_query", g_calls.back())) return miFALSE;
  auto function = real<mi_query_fn>("mi_query");
  if (code == miQ_INDEXED_A || code == miQ_INDEXED_B) {
    va_list extra;
    va_start(extra, result);
    const int index = va_arg(extra, int);
    va_end(extra);
    g_calls.back().args.push_back(word(index));
    return function(code, state, tag, result, index);
  }
  return function(code, state, tag, result);
}

__attribute__((visibility("default"))) void mi_info(const char* format, ...) {
  char text[4096];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  g_calls.push_back(spy::Call{"mi_info", {}, text});
  real<mi_info_fn>("mi_info")("%s", text);
}

__attribute__((visibility("default"))) void spy_bind(void* renderer) {
  g_renderer = renderer;
  g_calls.clear();
  g_failure = {};
  g_rename_from.clear();
  g_rename_to.clear();
  g_renamed.clear();
  g_shadow = {};
}

__attribute__((visibility("default"))) std::vector<spy::Call>* spy_calls() { return &g_calls; }

__attribute__((visibility("default"))) void spy_fail(const spy::Failure* failure) { g_failure = *failure; }

__attribute__((visibility("default"))) void spy_shadow(const spy::Shadow* shadow) { g_shadow = *shadow; }

__attribute__((visibility("default"))) void spy_rename(const char* from, const char* to) {
  g_rename_from = from;
  g_rename_to = to;
}

}  // extern "C"
