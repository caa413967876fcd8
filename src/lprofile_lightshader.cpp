// lprofile_lightshader: the photometric light shader.
//
// The renderer calls it for every illumination sample of a light that
// carries it. The colour is scaled by a distance falloff between start and
// stop and by the light profile's value for the sample's direction, then
// darkened by shadows according to the shadow factor.

#include <cmath>
#include <cstring>

#include "mi_binding.h"
#include "mi_eval.h"

namespace {

// Laid out by the declaration that jupo_lprofile makes; same order, same types.
struct lprofile_lightshader_params {
  miColor color;     // alpha passed through unscaled
  miBoolean shadow;  // trace shadows
  miScalar factor;   // share of the light that passes a complete shadow; >= 1 disables shadows
  miScalar start;    // distance at which the falloff begins
  miScalar stop;     // distance from which the light gives nothing; <= 0 disables the falloff
  miTag profile;     // light profile; 0 for none
};

// Per shader instance, in renderer memory from instance init to exit; read
// only while rendering.
struct lprofile_userdata {
  miTag profile;      // the evaluated profile parameter
  miScalar exponent;  // the decay exponent of the instance's light
};
static_assert(sizeof(lprofile_userdata) == 8, "the per-instance block is 8 bytes");

lprofile_userdata** user_pointer(miState* state) {
  lprofile_userdata** user = nullptr;
  if (!mi_query(miQ_FUNC_USERPTR, state, miNULLTAG, &user)) return nullptr;
  return user;
}

void scale_rgb(miColor* colour, double m) {
  colour->r = static_cast<float>(colour->r * m);
  colour->g = static_cast<float>(colour->g * m);
  colour->b = static_cast<float>(colour->b * m);
}

}  // namespace

extern "C" {

// [any thread] The version of the declaration that jupo_lprofile makes.
JUPO_EXPORT int lprofile_lightshader_version(void) { return 1; }

// The scene setup shader's version is the same function under a second name.
#if defined(_WIN32)
// PE/COFF gcc rejects the alias (it cannot carry the target's attributes),
// so there the second name is a function of its own.
JUPO_EXPORT int jupo_lprofile_version(void) { return lprofile_lightshader_version(); }
#else
JUPO_EXPORT int jupo_lprofile_version(void) __attribute__((alias("lprofile_lightshader_version")));
#endif

// [scene preparation] Shader init (params null) asks for instance init;
// instance init fetches once what every sample needs.
JUPO_EXPORT void lprofile_lightshader_init(miState* state, lprofile_lightshader_params* params,
                                           miBoolean* instance_init_request) {
  if (!params) {
    if (instance_init_request) *instance_init_request = miTRUE;
    return;
  }
  auto* data = static_cast<lprofile_userdata*>(
      mi_mem_int_allocate(__FILE__, __LINE__, sizeof(lprofile_userdata)));
  if (!data) return;
  // Whatever the renderer cannot give below stays 0: no profile, exponent 0.
  std::memset(data, 0, sizeof *data);
  lprofile_userdata** user = user_pointer(state);
  if (!user) {
    // Nowhere to keep it, so exit could never release it.
    mi_mem_int_release(__FILE__, __LINE__, data);
    return;
  }
  *user = data;

  data->profile = *mi_eval(state, &params->profile);
  miTag light = miNULLTAG;
  if (state && mi_query(miQ_INST_ITEM, state, state->light_instance, &light))
    mi_query(miQ_LIGHT_EXPONENT, state, light, &data->exponent);
}

// [scene end] Releases the instance's block.
JUPO_EXPORT void lprofile_lightshader_exit(miState* state, lprofile_lightshader_params* params) {
  if (!params) return;
  lprofile_userdata** user = user_pointer(state);
  if (!user || !*user) return;
  mi_mem_int_release(__FILE__, __LINE__, *user);
  *user = nullptr;
}

// [any rendering thread] The light's colour at the illuminated point; false
// when no light reaches it. Allocates nothing.
JUPO_EXPORT miBoolean lprofile_lightshader(miColor* result, miState* state,
                                           lprofile_lightshader_params* params) {
  // Nothing to read a colour from: no light, rather than a crash.
  if (!state || !params) {
    *result = miColor{0, 0, 0, 0};
    return miFALSE;
  }
  lprofile_userdata** user = user_pointer(state);
  const lprofile_userdata* data = user ? *user : nullptr;
  double m = 1.0;

  const miScalar start = *mi_eval(state, &params->start);
  const miScalar stop = *mi_eval(state, &params->stop);
  *result = *mi_eval(state, &params->color);

  if (state->ray_type != miRAY_LIGHT) return miTRUE;

  // Without its block (instance init did not run) the shader knows neither
  // profile nor exponent: the light gives nothing rather than a guess.
  if (!data) {
    scale_rgb(result, 0.0);
    return miFALSE;
  }

  const double d = state->dist;
  if (stop > 0) {
    if (stop <= d) return miFALSE;
    // Compared in float: no float lies between 0.0001f and 0.0001, so the test is the same.
    if (start < d && std::fabs(stop - start) > 0.0001f) {
      if (data->exponent == 1) {
        const float w = stop - start;
        m = 1.0 - (d - start) / w;
      } else {
        m = 1.0 / std::pow(d, static_cast<double>(data->exponent));
      }
    }
  }

  if (data->profile) m *= mi_lightprofile_sample(state, data->profile, miTRUE);
  scale_rgb(result, m);

  // Both evaluated, in this order; the factor is read only when shadows are on.
  const miScalar* factor_at = mi_eval(state, &params->factor);
  const miBoolean shadow = *mi_eval(state, &params->shadow);
  if (!shadow) return miTRUE;
  const miScalar factor = *factor_at;
  if (!(factor < 1)) return miTRUE;

  miColor s = {1, 1, 1, 1};
  if (mi_trace_shadow(&s, state) && (s.r != 0 || s.g != 0 || s.b != 0)) {
    result->r *= factor + (1 - factor) * s.r;
    result->g *= factor + (1 - factor) * s.g;
    result->b *= factor + (1 - factor) * s.b;
    return miTRUE;
  }
  // Fully shadowed: only the factor's share arrives.
  scale_rgb(result, factor);
  return factor == 0 ? miFALSE : miTRUE;
}

}  // extern "C"
