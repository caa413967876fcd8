#include "renderer/contract/shading.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "renderer/contract/session.h"

namespace renderer {

namespace {

// Shadow rays that always arrive.
class Unblocked final : public ShadowTracer {
 public:
  bool trace(const miState&, miColor*) const override { return true; }
};

// A state for calls outside a sample (init, exit, scene construction).
miState setup_state(SampleContext* context, miFunction* shader, miTag light_instance) {
  miState state{};
  state.ray_type = miRAY_NONE;
  state.light_instance = light_instance;
  state.shader = shader;
  state.renderer = context;
  return state;
}

// The light profile a call's parameters name: its first light profile parameter as stored (a
// connected one may evaluate to another, which is then sampled the long way).
miTag named_profile(const DeclarationData& decl, const miFunction& record) {
  for (const DeclaredParameter& p : decl.parameters) {
    if (p.type != miTYPE_LIGHTPROFILE || p.is_array || !record.parameters) continue;
    miTag tag = miNULLTAG;
    std::memcpy(&tag, static_cast<const char*>(record.parameters) + p.offset, sizeof tag);
    return tag;
  }
  return miNULLTAG;
}

}  // namespace

// The shader of a light instance, found as a renderer does: through the
// light's shader tag, the call's declaration and its name.
std::unique_ptr<ShaderInstance> LightShading::make_instance(miTag instance_tag, const miLight* light) const {
  Database& db = session_.database();
  FunctionData* function = db.find_as<FunctionData>(light->shader);
  if (!function) return nullptr;
  const DeclarationData* decl = db.find_as<DeclarationData>(function->record.decl);
  if (!decl) return nullptr;
  ShaderEntries entries = session_.libraries().find_shader(decl->name);
  if (!entries.shade) {
    session_.faults().report(fmt::format("no shader library has a shader named \"{}\"", decl->name));
    return nullptr;
  }
  if (entries.version && entries.version() != decl->record.version)
    session_.faults().report(fmt::format("shader \"{}\" has version {}, its declaration {}", decl->name,
                                         entries.version(), decl->record.version));
  auto instance = std::make_unique<ShaderInstance>();
  instance->function = light->shader;
  instance->light_instance = instance_tag;
  instance->record = &function->record;
  instance->light = light;
  instance->entries = entries;
  instance->sampling = prepare_sampling(*light, db, named_profile(*decl, function->record));
  return instance;
}

LightShading::LightShading(Session& session, const std::vector<miTag>& light_instances) : session_(session) {
  Database& db = session_.database();
  for (miTag instance_tag : light_instances) {
    Light entry;
    entry.instance_tag = instance_tag;
    if (const InstanceData* instance = db.find_as<InstanceData>(instance_tag))
      if (const LightData* light = db.find_as<LightData>(instance->record.item)) entry.light = &light->record;
    if (entry.light) {
      entry.origin = {entry.light->origin.x, entry.light->origin.y, entry.light->origin.z};
      entry.shader = make_instance(instance_tag, entry.light);
      if (entry.shader) entry.shader->light_index = lights_.size();
    }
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

bool LightShading::stored_colour(std::size_t index, miColor* colour) const {
  if (!has_shader(index)) return false;
  const miFunction& record = *lights_[index].shader->record;
  const DeclarationData* decl = session_.database().find_as<DeclarationData>(record.decl);
  if (!decl || !record.parameters) return false;
  const auto* block = static_cast<const char*>(record.parameters);
  const auto size = static_cast<std::size_t>(std::max(0, record.block_size));
  for (const DeclaredParameter& p : decl->parameters) {
    if (p.type != miTYPE_COLOR || p.is_array) continue;
    const auto at = static_cast<std::size_t>(p.offset);
    if (p.offset < 0 || at + sizeof *colour > size) return false;
    if (record.connection_offset) {
      // The connection word past the value; nonzero: another value is evaluated instead.
      miTag connection = miNULLTAG;
      std::memcpy(&connection, block + at + record.connection_offset, sizeof connection);
      if (connection) return false;
    }
    std::memcpy(colour, block + at, sizeof *colour);
    return true;
  }
  return false;
}

const ProfileSampler* LightShading::profile_sampler(std::size_t index) const {
  return has_shader(index) ? lights_[index].shader->sampling.sampler : nullptr;
}

bool LightShading::shade(std::size_t index, miState& state, miColor* result, const Vec3* exact_point) const {
  return shade_inline(index, state, result, exact_point, shadows_);
}

bool LightShading::illuminate_unblocked(std::size_t index, const Vec3& point, const Vec3& normal, int thread,
                                        miColor* result) const {
  static const Unblocked unblocked;
  return illuminate_with(index, point, normal, thread, result, miRAY_LIGHT, &unblocked);
}

bool run_scene_shader(Session& session, const std::string& name, miTag call) {
  ShaderEntries entries = session.libraries().find_shader(name);
  FunctionData* function = session.database().find_as<FunctionData>(call);
  if (!entries.shade || !function) return false;
  ShaderInstance instance;
  instance.function = call;
  instance.record = &function->record;
  instance.entries = entries;
  SampleContext context{&instance, nullptr, {0, 0, 0}};
  miState state = setup_state(&context, instance.record, miNULLTAG);
  miColor unused_result{};
  return entries.shade(&unused_result, &state, instance.record->parameters) != miFALSE;
}

}  // namespace renderer
