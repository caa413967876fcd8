// Contract faults: whatever a shader library did against the renderer's
// contract (a string handed over that is not a renderer copy, an unpin
// without an access, a value of the wrong type...). The stand-in renderer
// keeps going, as a lenient real one would, but records each fault so that
// tests fail on it.
#pragma once

#include <string>
#include <vector>

namespace renderer {

// [any thread]
void report_fault(std::string message);
std::vector<std::string> faults();
void clear_faults();

}  // namespace renderer
