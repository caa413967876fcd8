// Shadow rays as the renderer answers mi_trace_shadow: through the tracer a
// render sets, or else with the session's default transmission.
#pragma once

#include "mi_state.h"

namespace renderer {

// Decides whether a shadow ray from the state's point reaches its light.
class ShadowTracer {
 public:
  virtual ~ShadowTracer() = default;
  // [any rendering thread] Multiplies *transmission by what reaches the
  // light; false when nothing does.
  virtual bool trace(const miState& state, miColor* transmission) const = 0;
};

}  // namespace renderer
