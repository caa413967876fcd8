/*
 * Answers shadow queries with the tracer of the state's sample context; a null state, a null
 * context or one without a tracer scales the caller's colour by the session's default.
 */
#include "renderer/contract/shadows.h"

#include "mi_host_functions.h"
#include "renderer/contract/session.h"
#include "renderer/contract/shading.h"

extern "C" miBoolean mi_trace_shadow(miColor* transmission, miState* state) {
  const auto* context = state ? static_cast<const renderer::SampleContext*>(state->renderer) : nullptr;
  if (context && context->shadows) return context->shadows->trace(*state, transmission);
  const miColor t = renderer::Session::current().default_transmission();
  transmission->r *= t.r;
  transmission->g *= t.g;
  transmission->b *= t.b;
  return transmission->r != 0 || transmission->g != 0 || transmission->b != 0;
}
