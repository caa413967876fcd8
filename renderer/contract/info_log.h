// The renderer's info log: every message a shader sends through mi_info,
// kept in order, and echoed to a sink when one is set.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace renderer {

class InfoLog {
 public:
  // [any thread]
  void append(std::string message);
  std::vector<std::string> lines() const;
  void clear();
  // Called with each message as it arrives; empty: keep only.
  void set_sink(std::function<void(const std::string&)> sink);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::function<void(const std::string&)> sink_;
};

}  // namespace renderer
