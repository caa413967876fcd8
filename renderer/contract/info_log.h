// The renderer's info log: every message a shader sends through mi_info,
// kept in order, and echoed to a sink when one is set.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace renderer::info_log {

// [any thread]
void append(std::string message);
std::vector<std::string> lines();
void clear();
// Called with each message as it arrives; empty: keep only.
void set_sink(std::function<void(const std::string&)> sink);

}  // namespace renderer::info_log
