#include "renderer/contract/info_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "mi_host_functions.h"

namespace renderer::info_log {
namespace {
std::mutex g_mutex;
std::vector<std::string> g_lines;
std::function<void(const std::string&)> g_sink;
}  // namespace

void append(std::string message) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) g_sink(message);
  g_lines.push_back(std::move(message));
}

std::vector<std::string> lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

void clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

void set_sink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace renderer::info_log

extern "C" void mi_info(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  // One message is one line; a trailing newline is not part of it.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  renderer::info_log::append(std::move(text));
}
