// Contract faults: whatever a shader library did against the renderer's
// contract (a string handed over that is not a renderer copy, an unpin
// without an access, a value of the wrong type...). The stand-in renderer
// keeps going, as a lenient real one would, but records each fault so that
// tests fail on it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace renderer {

class Faults {
 public:
  // [any thread]
  void report(std::string message);
  std::vector<std::string> list() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> faults_;
};

}  // namespace renderer
