// The spy host (spy_host.cpp) and the tests' handle on it: while a Spy
// lives, the renderer's copy of the shader library calls the renderer
// through the spy, which records each call with its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mi_host_functions.h"

namespace spy {

struct Call {
  std::string name;
  std::vector<std::uint64_t> args;  // integers, pointers and tags as words; mi_trace_shadow
                                    // also the colour it was handed (four doubles' bits)
  std::string text;                 // mi_info: the message
};

// Which calls give 0 (null, false) instead of the renderer's answer.
struct Failure {
  std::string name;         // of the renderer function; empty: none
  std::uint64_t first = 0;  // only calls with this first argument...
  bool any = false;         // ...unless any call of that name fails
  bool forward = false;     // the renderer still gets the call (it takes what it is handed)
};

// What every shadow trace gives while set: the transmission it leaves and
// its result, whatever the scene.
struct Shadow {
  bool set = false;
  miColor transmission{0, 0, 0, 0};
  miBoolean result = miFALSE;
};

// What fresh renderer memory holds while the spy is bound, so that a value
// the library never wrote cannot pass for 0.
constexpr unsigned char kFill = 0x40;

}  // namespace spy

#ifdef SPY_HOST_PATH
#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

#include "renderer/contract/session.h"
#include "renderer/contract/shader_library.h"

namespace test {

class Spy {
 public:
  Spy() : module_(dlopen(SPY_HOST_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (!module_) throw std::runtime_error(dlerror());
    reinterpret_cast<void (*)(void*)>(dlsym(module_, "spy_bind"))(renderer::module_handle());
    calls_ = reinterpret_cast<std::vector<spy::Call>* (*)()>(dlsym(module_, "spy_calls"))();
    set_handle(module_);
  }
  ~Spy() {
    set_handle(renderer::module_handle());
    dlclose(module_);
  }
  Spy(const Spy&) = delete;
  Spy& operator=(const Spy&) = delete;

  const std::vector<spy::Call>& calls() const { return *calls_; }
  void clear() { calls_->clear(); }
  // Calls of that name, in order.
  std::vector<spy::Call> of(const std::string& name) const {
    std::vector<spy::Call> found;
    for (const auto& call : *calls_)
      if (call.name == name) found.push_back(call);
    return found;
  }
  void fail(const spy::Failure& failure) {
    reinterpret_cast<void (*)(const spy::Failure*)>(dlsym(module_, "spy_fail"))(&failure);
  }
  void shadow(const spy::Shadow& shadow) {
    reinterpret_cast<void (*)(const spy::Shadow*)>(dlsym(module_, "spy_shadow"))(&shadow);
  }
  static double real_of(std::uint64_t word) {
    double d;
    std::memcpy(&d, &word, sizeof d);
    return d;
  }
  // mi_api_tag_lookup reports names that begin with from as beginning with to.
  void rename(const char* from, const char* to) {
    reinterpret_cast<void (*)(const char*, const char*)>(dlsym(module_, "spy_rename"))(from, to);
  }

  static std::uint64_t word(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

 private:
  static void set_handle(void* handle) {
    reinterpret_cast<void (*)(void*)>(renderer::Session::current().libraries().at(0)->symbol("miSetModuleHandle"))(handle);
  }
  void* module_;
  std::vector<spy::Call>* calls_ = nullptr;
};

}  // namespace test
#endif
