/*
 * Formats each mi_info message into one string and appends it to the current session's log, which
 * shows it to the sink and then stores it.
 */
#include "renderer/contract/info_log.h"

#include <cstdarg>
#include <cstdio>

#include "mi_host_functions.h"
#include "renderer/contract/session.h"

namespace renderer {

void InfoLog::append(std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The sink runs before the move, which empties message, and with the mutex held, so it must not
  // call back into this log.
  if (sink_) sink_(message);
  lines_.push_back(std::move(message));
}

std::vector<std::string> InfoLog::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void InfoLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void InfoLog::set_sink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}

}  // namespace renderer

extern "C" void mi_info(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The measuring pass uses up arguments, so the writing pass needs its own copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The extra byte is the terminator: "abc" measures 3 and writes 4.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  // One message is one line; a trailing newline is not part of it.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  renderer::Session::current().info_log().append(std::move(text));
}
