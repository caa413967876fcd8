/*
 * Keeps the fault list behind one mutex; list() returns a copy, so reports that arrive later do
 * not change it.
 */
#include "renderer/contract/faults.h"

namespace renderer {

void Faults::report(std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(std::move(message));
}

std::vector<std::string> Faults::list() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

void Faults::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

}  // namespace renderer
