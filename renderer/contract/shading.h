// How the stand-in renderer runs shaders: shader and instance init,
// illumination samples from many threads, exit, and scene-construction
// shaders.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mi_state.h"
#include "renderer/base/vec3.h"
#include "renderer/contract/database.h"
#include "renderer/contract/shader_library.h"
#include "renderer/contract/shadows.h"

namespace renderer {

class Session;

// One shader instance: a call used by one light instance. The renderer
// keeps one per light, so lights with different decay exponents sharing a
// call each get their own per-instance data.
struct ShaderInstance {
  miTag function = miNULLTAG;
  miTag light_instance = miNULLTAG;
  std::size_t light_index = 0;   // the light's index in its LightShading (what a shadow ray is for)
  miFunction* record = nullptr;  // the call's record in the database
  const miLight* light = nullptr;
  ShaderEntries entries;
  void* user = nullptr;          // the instance's user pointer (query 51)
  // What a light profile sample reads, made once with the instance (prepare_sampling) so that a
  // sample looks nothing up: the light's frame and the sampler of the profile the call names.
  // An instance nobody prepared is sampled the long way (database, frame per sample).
  struct Sampling {
    bool ready = false;
    // Rows -C0, -C90, -axis: a state's direction (from the point towards the light) into the
    // light's frame, turned round (from the light towards the point). Single precision, as the
    // state's direction is.
    float frame[3][3] = {};
    miTag profile = miNULLTAG;
    const ProfileSampler* sampler = nullptr;  // owned by the profile's element
    const photometry::ProfileCells* cells = nullptr;      // the sampler's cells, when it has them
    double peak = 0;                          // the sampler's peak candela
  } sampling;
};

// The sampling of a light's profile: C90 = C0 x axis, counter-clockwise from C0 seen looking
// against the axis (from above a downlight), as IES and EULUMDAT count C angles; the sampler of
// `profile` when it is a light profile with one.
ShaderInstance::Sampling prepare_sampling(const miLight& light, const Database& db, miTag profile);

// What mi_query, mi_trace_shadow and mi_lightprofile_sample find through
// miState::renderer.
struct SampleContext {
  ShaderInstance* instance = nullptr;
  const ShadowTracer* shadows = nullptr;
  double point[3] = {0, 0, 0};  // the illuminated point at full precision
};

// The lights of a render, prepared for illumination samples: shader init
// and instance init on construction, exit on destruction.
class LightShading {
 public:
  // Light instance tags of the session's scene; a light without a shader,
  // or whose shader the renderer cannot find, gives no light.
  LightShading(Session& session, const std::vector<miTag>& light_instances);
  ~LightShading();
  LightShading(const LightShading&) = delete;
  LightShading& operator=(const LightShading&) = delete;

  void set_shadow_tracer(const ShadowTracer* tracer) { shadows_ = tracer; }
  std::size_t size() const { return lights_.size(); }
  const miLight* light(std::size_t index) const;
  bool has_shader(std::size_t index) const;
  // [before rendering] What a renderer can tell of a light's brightness before it samples it:
  // the value its call stores in its first colour parameter, when nothing is connected to
  // that; false when it has none (or no shader).
  bool stored_colour(std::size_t index, miColor* colour) const;
  // The sampler of the profile that the light's call names; null: none.
  const ProfileSampler* profile_sampler(std::size_t index) const;

  // [any rendering thread] One illumination sample of a light at a point:
  // the renderer's state for it and the call of the light's shader.
  // Without a shader the light gives black and false.
  bool illuminate(std::size_t index, const Vec3& point, const Vec3& normal, int thread,
                  miColor* result, int ray_type = miRAY_LIGHT) const;
  // [any rendering thread] The same with every shadow ray passing: what the light sends
  // towards the point, whatever lies between.
  bool illuminate_unblocked(std::size_t index, const Vec3& point, const Vec3& normal, int thread,
                            miColor* result) const;
  // [any rendering thread] The same with a state the caller filled (ray
  // type, distance, direction...); its shader, light instance and renderer
  // context are set here.
  bool shade(std::size_t index, miState& state, miColor* result,
             const Vec3* exact_point = nullptr) const;

 private:
  struct Light {
    miTag instance_tag = miNULLTAG;
    const miLight* light = nullptr;
    std::unique_ptr<ShaderInstance> shader;  // null: no usable shader
    Vec3 origin{0, 0, 0};                    // the light's position, kept here to be read at once
  };
  std::unique_ptr<ShaderInstance> make_instance(miTag instance_tag, const miLight* light) const;
  bool shade_inline(std::size_t index, miState& state, miColor* result, const Vec3* exact_point,
                    const ShadowTracer* shadows) const;
  bool illuminate_with(std::size_t index, const Vec3& point, const Vec3& normal, int thread, miColor* result,
                       int ray_type, const ShadowTracer* shadows) const;

  Session& session_;
  std::vector<Light> lights_;
  const ShadowTracer* shadows_ = nullptr;
  // Shader init ran for these calls, in that order, each with the index of
  // the first light using it (shader exit goes through that light's
  // instance); the set finds them in constant time, so thousands of calls
  // cost no more per light than one.
  std::vector<std::pair<miTag, std::size_t>> initialised_functions_;
  std::unordered_set<miTag> initialised_;
};

// Runs a scene-construction shader by declaration name with its call's
// parameter block, as the renderer does before rendering. Returns its
// result; false when the shader cannot be found.
bool run_scene_shader(Session& session, const std::string& name, miTag call);

// Inline, in the caller's loop: a sample is the renderer's hot path, and a call, a frame and a
// pointer chase to the light's position lie on the way to the direction that the profile's
// sample waits for.
[[gnu::always_inline]] inline bool LightShading::shade_inline(std::size_t index, miState& state, miColor* result,
                                                              const Vec3* exact_point,
                                                              const ShadowTracer* shadows) const {
  const Light& entry = lights_[index];
  *result = miColor{0, 0, 0, 1};
  if (!entry.shader) return false;
  ShaderInstance& shader = *entry.shader;
  SampleContext context{&shader, shadows, {state.point.x, state.point.y, state.point.z}};
  if (exact_point) {
    context.point[0] = exact_point->x;
    context.point[1] = exact_point->y;
    context.point[2] = exact_point->z;
  }
  state.light_instance = entry.instance_tag;
  state.shader = shader.record;
  state.renderer = &context;
  const bool lit = shader.entries.shade(result, &state, shader.record->parameters) != miFALSE;
  state.renderer = nullptr;
  return lit;
}

inline bool LightShading::illuminate(std::size_t index, const Vec3& point, const Vec3& normal,
                                     int thread, miColor* result, int ray_type) const {
  return illuminate_with(index, point, normal, thread, result, ray_type, shadows_);
}

[[gnu::always_inline]] inline bool LightShading::illuminate_with(std::size_t index, const Vec3& point,
                                                                 const Vec3& normal, int thread, miColor* result,
                                                                 int ray_type, const ShadowTracer* shadows) const {
  const Light& entry = lights_[index];
  if (!entry.shader) {
    *result = miColor{0, 0, 0, 1};
    return false;
  }
  // Each field written once (shade_inline writes the light's, the shader's and the context),
  // none zeroed first: a sample is the renderer's hot path.
  miState state;
  state.ray_type = ray_type;
  state.point = {static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.z)};
  state.normal = {static_cast<float>(normal.x), static_cast<float>(normal.y), static_cast<float>(normal.z)};
  state.thread = thread;
  // An entry with a shader has a light.
  const double dx = entry.origin.x - point.x;
  const double dy = entry.origin.y - point.y;
  const double dz = entry.origin.z - point.z;
  state.dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  state.dir = miVector{0, 0, 0};
  if (state.dist > 0)
    state.dir = miVector{static_cast<float>(dx / state.dist), static_cast<float>(dy / state.dist),
                         static_cast<float>(dz / state.dist)};
  return shade_inline(index, state, result, &point, shadows);
}

}  // namespace renderer
