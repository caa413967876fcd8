// jupo_lprofile: the scene setup shader that turns scene lights into
// photometric lights.
//
// One run creates a light profile from its parameters, declares the light
// shader if the renderer does not know it, defines one call of it with the
// run's settings and makes it the shader of every listed light. When a
// listed light already carries the shader of an earlier run, that shader is
// changed in place instead. A run keeps nothing in the library: what a
// later run finds, it reads back from the renderer's scene.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mi_binding.h"
#include "mi_eval.h"

namespace {

// Laid out by jupo_lprofile's declaration; same order, same types.
struct jupo_lprofile_params {
  miBoolean enable;
  miBoolean verbose;
  miColor color;
  miBoolean shadow;
  miScalar factor;
  miScalar start;
  miScalar stop;
  miTag file;          // string element with the profile file's name
  miInteger format;    // 0 unspecified, 1 IES, 2 Eulumdat
  miInteger quality;
  miInteger nh_angle;
  miInteger nv_angle;
  miInteger flags;     // 1: horizontal angles clockwise
  miInteger i_lights;  // the light list starts at lights[i_lights]
  miInteger n_lights;
  miTag lights[1];     // light instance tags; the renderer stores n_lights from i_lights on
};

const char kRule[] = "----------------------------------------------";
const char kBanner[] = "--[ jupo.lightprofile ]-----------------------";
static_assert(sizeof kRule == 47 && sizeof kBanner == 47, "both frame lines are 46 characters");

const char kLightShader[] = "lprofile_lightshader";
const char kShaderPrefix[] = "jupo_photometriclightshader_";
const char kProfilePrefix[] = "myProfile_";

// A renderer copy of text, as every scene-construction call takes it.
char* copy(const char* text) { return mi_mem_int_strdup(__FILE__, __LINE__, text); }

// Names the renderer cannot give are logged empty rather than passed to %s.
const char* shown(const char* name) { return name ? name : ""; }

// The run record: lives for one run and owns its texts.
struct Run {
  const jupo_lprofile_params* params = nullptr;
  bool verbose = false;
  char* suffix = nullptr;
  char* profile_name = nullptr;
  char* shader_name = nullptr;
  const miTag* lights = nullptr;
  int n_lights = 0;
  miTag decl = miNULLTAG;
  bool cached = false;
  miTag function = miNULLTAG;  // the cached shader's call
  char* cached_profile = nullptr;

  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  // The run's own texts are released on every way a run ends.
  ~Run() {
    for (char* text : {suffix, profile_name, shader_name, cached_profile})
      if (text) mi_mem_int_release(__FILE__, __LINE__, text);
  }
};

void replace_text(char** text, const char* with) {
  char* fresh = copy(with);
  if (*text) mi_mem_int_release(__FILE__, __LINE__, *text);
  *text = fresh;
}

void make_names(Run& run) {
  char text[64];
  std::snprintf(text, sizeof text, "%d", std::rand());
  run.suffix = copy(text);
  std::snprintf(text, sizeof text, "%s%s", kProfilePrefix, shown(run.suffix));
  run.profile_name = copy(text);
  std::snprintf(text, sizeof text, "%s%s", kShaderPrefix, shown(run.suffix));
  run.shader_name = copy(text);
}

void evaluate_lights(Run& run, miState* state) {
  const jupo_lprofile_params* p = run.params;
  const int n_lights = *mi_eval(state, &p->n_lights);
  const int i_lights = *mi_eval(state, &p->i_lights);
  const miTag* lights = mi_eval(state, &p->lights[0]);
  // A negative count or start names no light at all.
  long long first = i_lights > 0 ? i_lights : 0;
  long long count = n_lights > 0 && i_lights >= 0 ? n_lights : 0;
  // The list stored in the call's own block never reaches past it, whatever
  // count the renderer gives: reading beyond the block would read whatever
  // memory follows it. Only the block that the shader record describes can
  // bound it, and a block_size of 0 (the renderer did not fill it) holds no
  // element: the whole list is then passed over rather than read blind.
  const miFunction* call = state ? state->shader : nullptr;
  if (count > 0 && call && call->parameters == p && lights == &p->lights[0]) {
    constexpr long long kListAt = offsetof(jupo_lprofile_params, lights);
    const long long room = std::max(0LL, (call->block_size - kListAt) / static_cast<long long>(sizeof(miTag)));
    const long long stored = std::max(0LL, room - first);
    if (count > stored) {
      mi_info("jupo_lightprofile-> light list holds %lld of the %lld lights it counts; the rest are passed over",
              stored, count);
      count = stored;
      if (count == 0) first = 0;
    }
  }
  run.n_lights = static_cast<int>(count);
  run.lights = lights + first;
}

// The profile name read back from a cached shader: the first run of
// characters without a '.', leading dots skipped. Null when nothing is left.
char* profile_name_from(const char* name) {
  if (!name) return nullptr;
  while (*name == '.') ++name;
  const std::size_t length = std::strcspn(name, ".");
  if (length == 0 || length > static_cast<std::size_t>(INT_MAX) - 1) return nullptr;
  // Exactly that long: a name cut short would name no profile in the new call.
  auto* text = static_cast<char*>(mi_mem_int_allocate(__FILE__, __LINE__, static_cast<int>(length + 1)));
  if (!text) return nullptr;
  std::memcpy(text, name, length);
  text[length] = '\0';
  return text;
}

enum class Outcome { Continue, EndTrue, EndFalse };

// The light of a listed instance; 0 when the renderer gives none. An
// instance of anything but a light (an object, a string, another instance)
// gives none too: its record is no light record, and writing a shader tag
// into it would corrupt that element.
miTag light_of(miTag instance) {
  miTag item = miNULLTAG;
  if (!mi_query(miQ_INST_ITEM, nullptr, instance, &item) || !item) return miNULLTAG;
  miTag shader = miNULLTAG;
  if (!mi_query(miQ_LIGHT_SHADER, nullptr, item, &shader)) return miNULLTAG;
  return item;
}

// Finds a shader of an earlier run on the listed lights and reads back its
// call and its light profile's name.
Outcome detect_cache(Run& run) {
  const char* found_name = nullptr;
  for (int k = 0; k < run.n_lights && !found_name; ++k) {
    // An instance the renderer gives no light for is passed over.
    const miTag light = light_of(run.lights[k]);
    if (!light) continue;
    const auto* record = static_cast<const miLight*>(mi_db_access(light));
    if (!record) continue;
    const miTag shader = record->shader;
    mi_db_unpin(light);
    if (!shader) continue;
    const char* name = mi_api_tag_lookup(shader);
    if (name && std::strstr(name, kShaderPrefix)) found_name = name;
  }
  if (!found_name) return Outcome::Continue;

  if (run.verbose) mi_info("jupo_lightprofile-> finding cache... ");
  run.cached = true;
  // A name the renderer cannot find gives no declaration, so the parameter
  // look-up below fails and the run ends as for an unreadable profile.
  run.function = mi_api_name_lookup(copy(found_name));
  miTag function_decl = miNULLTAG;
  if (run.function) mi_query(miQ_FUNC_DECL, nullptr, run.function, &function_decl);
  if (run.verbose) mi_info("jupo_lightprofile-> light shader cached:: %s", shown(mi_api_tag_lookup(run.function)));

  miInteger type = -1;
  miBoolean is_array = miFALSE;
  miInteger offset = 0;
  if (!mi_api_parameter_lookup(&type, &is_array, &offset, function_decl, miFALSE, copy("profile"))) {
    mi_info("jupo_lightprofile-> lightprofile param lookup failed");
    return Outcome::EndTrue;
  }
  const auto* call = static_cast<const miFunction*>(mi_db_access(run.function));
  if (type != miTYPE_LIGHTPROFILE || !call) {
    if (call) mi_db_unpin(run.function);
    mi_info("jupo_lightprofile-> cached lightprofile lookup failed");
    return Outcome::EndTrue;
  }
  miTag profile = miNULLTAG;
  const bool inside = call->parameters && offset >= 0 &&
                      offset + static_cast<int>(sizeof(miTag)) <= call->block_size;
  if (inside) std::memcpy(&profile, static_cast<const char*>(call->parameters) + offset, sizeof profile);
  mi_db_unpin(run.function);
  // A profile without a usable name cannot be named in the new call.
  run.cached_profile = inside ? profile_name_from(mi_api_tag_lookup(profile)) : nullptr;
  if (!run.cached_profile) {
    mi_info("jupo_lightprofile-> cached lightprofile lookup failed");
    return Outcome::EndTrue;
  }
  if (run.verbose) {
    mi_info("jupo_lightprofile-> lightprofile cached:: %s", run.cached_profile);
    mi_info("%s", kRule);
    mi_info("jupo_lightprofile-> declaring function...");
  }
  return Outcome::Continue;
}

// An element the run could not create ends it with false, always logged.
Outcome not_created(const char* what) {
  mi_info("jupo_lightprofile-> %s, problems creating it", what);
  mi_info("%s", kRule);
  return Outcome::EndFalse;
}

Outcome create_profile(Run& run) {
  const jupo_lprofile_params* p = run.params;
  if (run.verbose) mi_info("jupo_lightprofile-> defining lightprofile...");
  miLight_profile* record = mi_api_lightprofile_begin(copy(run.profile_name));
  if (!record) return not_created("profile block");
  record->file = p->file;
  // Any other value leaves the format to the renderer's detection.
  record->format = p->format == miLP_FORMAT_IES || p->format == miLP_FORMAT_EULUMDAT ? p->format
                                                                                  : miLP_FORMAT_UNSPECIFIED;
  record->base = miLP_BASIS_HERMITE;
  record->quality = p->quality;
  record->n_horz_angles = p->nh_angle;
  record->n_vert_angles = p->nv_angle;
  record->flags = p->flags;
  const miTag tag = mi_api_lightprofile_end();
  if (!tag) return not_created("profile block");
  if (!run.verbose) return Outcome::Continue;

  // The name the renderer gave the profile is the one the call names.
  if (const char* name = mi_api_tag_lookup(tag)) replace_text(&run.profile_name, name);
  mi_info("jupo_lightprofile-> lprofile name %s", shown(run.profile_name));
  const auto* made = static_cast<const miLight_profile*>(mi_scene_edit(tag));
  if (!made) return not_created("profile block");
  if (made->format == miLP_FORMAT_UNSPECIFIED)
    mi_info("jupo_lightprofile-> lprofile->format:: file specified?");
  else
    mi_info("jupo_lightprofile-> lprofile->format:: %s", made->format == miLP_FORMAT_IES ? "IES" : "Eulumdat");
  if (!made->file) {
    mi_info("jupo_lightprofile-> lprofile, no profile path");
    mi_scene_edit_end(tag);
    return Outcome::EndFalse;
  }
  const miTag file = made->file;
  const auto* path = static_cast<const char*>(mi_db_access(file));
  mi_info("jupo_lightprofile-> lprofile->base:: %s", shown(path));
  if (path) mi_db_unpin(file);
  mi_info("jupo_lightprofile-> lprofile->base:: %s", made->base == miLP_BASIS_HERMITE ? "hermite" : "none");
  mi_info("jupo_lightprofile-> lprofile->quality:: %d", made->quality);
  mi_info("jupo_lightprofile-> lprofile->nh_angle:: %d", made->n_horz_angles);
  mi_info("jupo_lightprofile-> lprofile->nv_angle:: %d", made->n_vert_angles);
  mi_info("jupo_lightprofile-> lprofile->flags:: %s",
          made->flags == miLP_FLAG_CLOCKWISE ? "non standard clockwise" : "counter-clockwise");
  mi_scene_edit_end(tag);
  mi_info("%s", kRule);
  mi_info("jupo_lightprofile-> declaring function...");
  return Outcome::Continue;
}

// Declares the light shader with the parameter block it reads.
Outcome declare_light_shader(Run& run) {
  miParameter* result = mi_api_parameter_decl(miTYPE_COLOR, nullptr, 0);
  miParameter* color = mi_api_parameter_decl(miTYPE_COLOR, copy("color"), 0);
  miParameter* shadow = mi_api_parameter_decl(miTYPE_BOOLEAN, copy("shadow"), 0);
  miParameter* factor = mi_api_parameter_decl(miTYPE_SCALAR, copy("factor"), 0);
  miParameter* start = mi_api_parameter_decl(miTYPE_SCALAR, copy("start"), 0);
  miParameter* stop = mi_api_parameter_decl(miTYPE_SCALAR, copy("stop"), 0);
  miParameter* profile = mi_api_parameter_decl(miTYPE_LIGHTPROFILE, copy("profile"), 0);
  miParameter* list = mi_api_parameter_append(color, shadow);
  list = mi_api_parameter_append(list, factor);
  list = mi_api_parameter_append(list, start);
  list = mi_api_parameter_append(list, stop);
  list = mi_api_parameter_append(list, profile);

  miFunction_decl* decl = mi_api_funcdecl_begin(result, copy(kLightShader), list);
  if (!decl) return not_created("function declaration");
  decl->version = 1;
  decl->apply = miAPPLY_LIGHT;
  const miTag tag = mi_api_funcdecl_end();
  if (!tag) return not_created("function declaration");

  if (run.verbose) {
    mi_info("jupo_lightprofile-> function declared:: %s", kLightShader);
    const auto* made = static_cast<const miFunction_decl*>(mi_db_access(tag));
    mi_info("jupo_lightprofile-> function decl check string:: %s", made ? shown(made->declaration) : "");
    mi_info("%s", kRule);
    if (made) mi_db_unpin(tag);
    mi_info("jupo_lightprofile-> defining function...");
  }
  return Outcome::Continue;
}

void set_value(const char* name, miInteger type, void* value) {
  mi_api_parameter_name(copy(name));
  mi_api_parameter_value(type, value, nullptr, nullptr);
}

void log_light_editing(const Run& run) {
  mi_info("%s", kRule);
  mi_info("%s", kRule);
  mi_info("jupo_lightprofile-> editing light...");
  mi_info("jupo_lightprofile-> lights number:: %d", run.n_lights);
}

// Makes the new call the shader of every listed light; false when the
// renderer would not open one of them, which is always logged.
bool attach_to_lights(const Run& run, miTag call) {
  bool all_edited = true;
  for (int k = 0; k < run.n_lights; ++k) {
    const miTag instance = run.lights[k];
    if (run.verbose) mi_info("%s", kRule);
    // An instance the renderer gives no light for is left alone.
    const miTag light = light_of(instance);
    if (!light) continue;
    if (run.verbose) {
      mi_info("jupo_lightprofile-> light lookuped:: %s", shown(mi_api_tag_lookup(instance)));
      mi_info("jupo_lightprofile-> lightshape lookuped:: %s", shown(mi_api_tag_lookup(light)));
    }
    auto* record = static_cast<miLight*>(mi_scene_edit(light));
    if (!record) {
      // The other lights are still equipped, but the run does not claim success.
      mi_info("jupo_lightprofile-> light %s, problems editing it", shown(mi_api_tag_lookup(instance)));
      all_edited = false;
      continue;
    }
    if (run.verbose)
      mi_info("jupo_lightprofile-> light shader lookuped:: %s", shown(mi_api_tag_lookup(record->shader)));
    record->shader = call;
    mi_scene_edit_end(light);
    if (run.verbose) {
      miTag shader = miNULLTAG;
      if (mi_query(miQ_LIGHT_SHADER, nullptr, light, &shader) && shader)
        mi_info("jupo_lightprofile-> light shader attached:: %s", shown(mi_api_tag_lookup(shader)));
    }
  }
  return all_edited;
}

Outcome define_and_attach(Run& run) {
  const jupo_lprofile_params* p = run.params;
  if (!mi_api_function_call(copy(kLightShader))) return not_created("function definition");
  miColor color = p->color;
  color.r *= color.a;
  color.g *= color.a;
  color.b *= color.a;
  miBoolean shadow = p->shadow;
  miScalar factor = p->factor, start = p->start, stop = p->stop;
  set_value("color", miTYPE_COLOR, &color);
  set_value("shadow", miTYPE_BOOLEAN, &shadow);
  set_value("factor", miTYPE_SCALAR, &factor);
  set_value("start", miTYPE_SCALAR, &start);
  set_value("stop", miTYPE_SCALAR, &stop);
  set_value("profile", miTYPE_LIGHTPROFILE, copy(run.cached ? run.cached_profile : run.profile_name));

  if (run.cached) {
    mi_api_function_call_end(run.function);
    if (run.verbose) {
      mi_info("jupo_lightprofile-> function incrementally changed");
      log_light_editing(run);
      mi_info("jupo_lightprofile-> all light shaders cached");
      mi_info("%s", kRule);
    }
    return Outcome::EndTrue;
  }

  const miTag call = mi_api_function_call_end(miNULLTAG);
  const miBoolean accepted = mi_api_shader_add(copy(run.shader_name), call);
  if (accepted && run.verbose) {
    mi_info("jupo_lightprofile-> function <%s> defined", shown(run.shader_name));
  } else if (!call) {
    mi_info("jupo_lightprofile-> function definition, problems");
    return Outcome::EndFalse;
  }
  if (run.verbose) log_light_editing(run);
  const bool attached = attach_to_lights(run, call);
  if (run.verbose) mi_info("%s", kRule);
  return attached ? Outcome::EndTrue : Outcome::EndFalse;
}

}  // namespace

extern "C" {

// [scene construction] One run; never writes the result slot.
JUPO_EXPORT miBoolean jupo_lprofile(void* result, miState* state, jupo_lprofile_params* params) {
  (void)result;
  if (!params || !params->enable) return miTRUE;

  Run run;
  run.params = params;
  run.verbose = params->verbose != miFALSE;
  if (run.verbose) {
    mi_info("%s", kRule);
    mi_info("%s", kBanner);
    mi_info("%s", kRule);
    mi_info("%s", kRule);
  }
  make_names(run);
  evaluate_lights(run, state);
  run.decl = mi_api_name_lookup(copy(kLightShader));

  Outcome outcome = Outcome::Continue;
  if (run.decl && run.n_lights >= 1) outcome = detect_cache(run);
  if (outcome == Outcome::Continue && !run.cached) outcome = create_profile(run);
  if (outcome == Outcome::Continue) {
    if (!run.decl) {
      outcome = declare_light_shader(run);
    } else if (run.verbose) {
      mi_info("jupo_lightprofile-> function <%s> already declared", kLightShader);
      mi_info("%s", kRule);
      mi_info("jupo_lightprofile-> defining function...");
    }
  }
  if (outcome == Outcome::Continue) outcome = define_and_attach(run);
  return outcome == Outcome::EndFalse ? miFALSE : miTRUE;
}

}  // extern "C"
