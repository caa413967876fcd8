#include "renderer/contract/shading.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "renderer/contract/faults.h"

namespace renderer {

namespace {
std::vector<std::unique_ptr<ShaderLibrary>>& libraries() {
  static std::vector<std::unique_ptr<ShaderLibrary>> list;
  return list;
}
miColor g_default_transmission = {1, 1, 1, 1};
}  // namespace

void load_shader_library(const std::string& path) { libraries().push_back(std::make_unique<ShaderLibrary>(path)); }

ShaderLibrary* shader_library(std::size_t index) {
  return index < libraries().size() ? libraries()[index].get() : nullptr;
}

void unload_shader_libraries() { libraries().clear(); }

ShaderEntries find_shader(const std::string& name) {
  ShaderEntries entries;
  for (const auto& library : libraries()) {
    if (void* shade = library->symbol(name.c_str())) {
      entries.shade = reinterpret_cast<ShaderEntries::Shade>(shade);
      entries.init = reinterpret_cast<ShaderEntries::Init>(library->symbol((name + "_init").c_str()));
      entries.exit = reinterpret_cast<ShaderEntries::Exit>(library->symbol((name + "_exit").c_str()));
      entries.version = reinterpret_cast<ShaderEntries::Version>(library->symbol((name + "_version").c_str()));
      break;
    }
  }
  return entries;
}

void set_default_transmission(miColor transmission) { g_default_transmission = transmission; }

namespace {

// A state for calls outside a sample (init, exit, scene construction).
miState setup_state(SampleContext* context, miFunction* shader, miTag light_instance) {
  miState state{};
  state.ray_type = miRAY_NONE;
  state.light_instance = light_instance;
  state.shader = shader;
  state.renderer = context;
  return state;
}

// The shader of a light instance, found as a renderer does: through the
// light's shader tag, the call's declaration and its name.
std::unique_ptr<ShaderInstance> make_instance(miTag instance_tag, const miLight* light) {
  Database& db = Database::get();
  Element* function = db.find(light->shader, ElementKind::Function);
  if (!function) return nullptr;
  const Element* decl = db.find(function->function.record.decl, ElementKind::FunctionDecl);
  if (!decl) return nullptr;
  ShaderEntries entries = find_shader(decl->decl.name);
  if (!entries.shade) {
    report_fault("no shader library has a shader named \"" + decl->decl.name + "\"");
    return nullptr;
  }
  if (entries.version && entries.version() != decl->decl.record.version)
    report_fault("shader \"" + decl->decl.name + "\" has version " + std::to_string(entries.version()) +
                 ", its declaration " + std::to_string(decl->decl.record.version));
  auto instance = std::make_unique<ShaderInstance>();
  instance->function = light->shader;
  instance->light_instance = instance_tag;
  instance->record = &function->function.record;
  instance->light = light;
  instance->entries = entries;
  return instance;
}

}  // namespace

LightShading::LightShading(const std::vector<miTag>& light_instances) {
  Database& db = Database::get();
  for (miTag instance_tag : light_instances) {
    Light entry;
    entry.instance_tag = instance_tag;
    if (const Element* instance = db.find(instance_tag, ElementKind::Instance))
      if (const Element* light = db.find(instance->instance.item, ElementKind::Light)) entry.light = &light->light;
    if (entry.light) entry.shader = make_instance(instance_tag, entry.light);
    if (entry.shader) {
      ShaderInstance& shader = *entry.shader;
      SampleContext context{&shader, nullptr, {0, 0, 0}};
      bool wants_instance_init = true;
      if (shader.entries.init) {
        if (initialised_.insert(shader.function).second) {
          // Shader init: once per shader, with no parameters.
          miState state = setup_state(&context, shader.record, instance_tag);
          miBoolean request = miFALSE;
          shader.entries.init(&state, nullptr, &request);
          initialised_functions_.emplace_back(shader.function, lights_.size());
          wants_instance_init = request != miFALSE;
        }
        if (wants_instance_init) {
          miState state = setup_state(&context, shader.record, instance_tag);
          miBoolean unused = miFALSE;
          shader.entries.init(&state, shader.record->parameters, &unused);
        }
      }
    }
    lights_.push_back(std::move(entry));
  }
}

LightShading::~LightShading() {
  for (auto& entry : lights_) {
    if (!entry.shader || !entry.shader->entries.exit) continue;
    SampleContext context{entry.shader.get(), nullptr, {0, 0, 0}};
    miState state = setup_state(&context, entry.shader->record, entry.instance_tag);
    entry.shader->entries.exit(&state, entry.shader->record->parameters);
  }
  // Once per shader, like shader init, through the light it ran for.
  for (const auto& [function, index] : initialised_functions_) {
    Light& entry = lights_[index];
    if (!entry.shader || entry.shader->function != function || !entry.shader->entries.exit) continue;
    SampleContext context{entry.shader.get(), nullptr, {0, 0, 0}};
    miState state = setup_state(&context, entry.shader->record, entry.instance_tag);
    entry.shader->entries.exit(&state, nullptr);
  }
}

const miLight* LightShading::light(std::size_t index) const {
  return index < lights_.size() ? lights_[index].light : nullptr;
}

bool LightShading::has_shader(std::size_t index) const {
  return index < lights_.size() && lights_[index].shader != nullptr;
}

bool LightShading::illuminate(std::size_t index, const SamplePoint& point, const SamplePoint& normal, int thread,
                              miColor* result, int ray_type) const {
  const Light& entry = lights_[index];
  miState state{};
  state.ray_type = ray_type;
  state.point = {static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.z)};
  state.normal = {static_cast<float>(normal.x), static_cast<float>(normal.y), static_cast<float>(normal.z)};
  state.thread = thread;
  if (entry.light) {
    const double dx = entry.light->origin.x - point.x;
    const double dy = entry.light->origin.y - point.y;
    const double dz = entry.light->origin.z - point.z;
    state.dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (state.dist > 0)
      state.dir = miVector{static_cast<float>(dx / state.dist), static_cast<float>(dy / state.dist),
                           static_cast<float>(dz / state.dist)};
  }
  return shade(index, state, result, &point);
}

bool LightShading::shade(std::size_t index, miState& state, miColor* result, const SamplePoint* exact_point) const {
  const Light& entry = lights_[index];
  *result = miColor{0, 0, 0, 1};
  if (!entry.shader) return false;
  ShaderInstance& shader = *entry.shader;
  SampleContext context{&shader, shadows_, {state.point.x, state.point.y, state.point.z}};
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

bool run_scene_shader(const std::string& name, miTag call) {
  ShaderEntries entries = find_shader(name);
  Element* function = Database::get().find(call, ElementKind::Function);
  if (!entries.shade || !function) return false;
  ShaderInstance instance;
  instance.function = call;
  instance.record = &function->function.record;
  instance.entries = entries;
  SampleContext context{&instance, nullptr, {0, 0, 0}};
  miState state = setup_state(&context, instance.record, miNULLTAG);
  miColor unused_result{};
  return entries.shade(&unused_result, &state, instance.record->parameters) != miFALSE;
}

}  // namespace renderer

namespace {

renderer::SampleContext* context_of(miState* state) {
  return state ? static_cast<renderer::SampleContext*>(state->renderer) : nullptr;
}

}  // namespace

extern "C" miBoolean mi_trace_shadow(miColor* transmission, miState* state) {
  renderer::SampleContext* context = context_of(state);
  if (context && context->shadows) return context->shadows->trace(*state, transmission);
  const miColor& t = renderer::g_default_transmission;
  transmission->r *= t.r;
  transmission->g *= t.g;
  transmission->b *= t.b;
  return transmission->r != 0 || transmission->g != 0 || transmission->b != 0;
}

extern "C" miScalar mi_lightprofile_sample(miState* state, miTag profile, miBoolean relative) {
  renderer::SampleContext* context = context_of(state);
  const renderer::Element* element =
      renderer::Database::get().find(profile, renderer::ElementKind::LightProfile);
  if (!context || !context->instance || !context->instance->light || !element || !element->profile.sampler)
    return 0;
  const miLight& light = *context->instance->light;
  // From the light towards the point, in the light's frame.
  const double x = -state->dir.x, y = -state->dir.y, z = -state->dir.z;
  const miVector& a = light.axis;
  const miVector& c = light.c0;
  // C90 = c0 x axis: counter-clockwise from C0 seen looking against the
  // axis (from above a downlight), as IES and EULUMDAT count C angles.
  const double bx = c.y * a.z - c.z * a.y, by = c.z * a.x - c.x * a.z, bz = c.x * a.y - c.y * a.x;
  const double local_x = x * c.x + y * c.y + z * c.z;
  const double local_y = x * bx + y * by + z * bz;
  const double local_z = x * a.x + y * a.y + z * a.z;
  const float value = element->profile.sampler->relative(local_x, local_y, local_z);
  return relative ? value : static_cast<float>(value * element->profile.sampler->peak_candela());
}
