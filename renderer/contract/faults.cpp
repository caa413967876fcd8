#include "renderer/contract/faults.h"

#include <mutex>

namespace renderer {
namespace {
std::mutex g_mutex;
std::vector<std::string> g_faults;
}  // namespace

void report_fault(std::string message) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_faults.push_back(std::move(message));
}

std::vector<std::string> faults() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_faults;
}

void clear_faults() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_faults.clear();
}

}  // namespace renderer
