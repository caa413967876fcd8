#include "renderer/contract/session.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace renderer {
namespace {
// Set before rendering threads start and not changed while they run.
std::atomic<Session*> g_current{nullptr};
}  // namespace

Session::Session() : previous_(g_current.exchange(this, std::memory_order_acq_rel)) {}

Session::~Session() {
  // Unloaded while still current, in case a library's unloading calls back.
  libraries_ = ShaderLibraries{};
  Session* self = this;
  g_current.compare_exchange_strong(self, previous_, std::memory_order_acq_rel);
}

Session& Session::current() {
  Session* session = g_current.load(std::memory_order_acquire);
  if (!session) {
    std::fputs("stand-in renderer: a renderer function was called with no renderer session\n", stderr);
    std::abort();
  }
  return *session;
}

std::vector<std::string> Session::contract_problems() const {
  std::vector<std::string> problems = faults_.list();
  for (auto& line : database_.open_pins()) problems.push_back("open pin: " + line);
  for (auto& line : database_.open_edits()) problems.push_back("open edit: " + line);
  for (auto& line : memory_.live_blocks()) problems.push_back("live allocation: " + line);
  return problems;
}

void Session::reset_scene() {
  database_.reset();
  construction_.reset();
  info_log_.clear();
  faults_.clear();
  default_transmission_ = {1, 1, 1, 1};
}

}  // namespace renderer
