/*
 * Puts a scene's lights into the database and answers the render loop's questions about them.
 * build_lights makes the instances, setup_run turns scene light indices into their tags, and
 * ShaderIlluminator then runs the lights' shaders with shadows traced through the scene's
 * geometry. Everything is keyed by the light's position in the instance list: the factors, the
 * housings and the openings are parallel to it, so that order must stay the same throughout.
 */
#include "renderer/render/scene_render.h"

#include <cmath>

#include "renderer/contract/setup_declaration.h"
#include "renderer/scenes/light_tilt.h"
#include "photometry/luminous_opening.h"

#include <algorithm>

namespace renderer {
namespace {
miVector to_vector(const Vec3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
Vec3 to_vec3(const miVector& v) { return {v.x, v.y, v.z}; }

constexpr double kDegrees = 57.295779513082320876798;
}  // namespace

// The tags come back in the order of scene.lights, which setup_run relies on when it indexes them.
std::vector<miTag> build_lights(Database& db, const Scene& scene) {
  std::vector<miTag> instances;
  for (const SceneLight& light : scene.lights) {
    miLight record{};
    record.exponent = static_cast<float>(light.decay);
    record.origin = to_vector(light.position);
    record.axis = to_vector(light.direction);
    record.c0 = to_vector(light.c0);
    // The light's element is named after it with a suffix, its instance by its own name.
    const miTag item = db.add_light(record, light.name + ":light");
    instances.push_back(db.add_instance(item, light.name));
  }
  return instances;
}

// The lights are appended to those entry.run already holds. at() throws std::out_of_range for an
// index with no instance.
SetupRun setup_run(const SceneSetup& entry, const std::vector<miTag>& light_instances) {
  SetupRun run = entry.run;
  for (std::size_t index : entry.lights) run.lights.push_back(light_instances.at(index));
  return run;
}

// True means the light gets through. Without a sample context or its light there is no ray to
// trace, so nothing is blocked; transmission is written only when an object is hit.
bool GeometryShadows::trace(const miState& state, miColor* transmission) const {
  const auto* context = static_cast<const SampleContext*>(state.renderer);
  if (!context || !context->instance || !context->instance->light) return true;
  const miVector& origin = context->instance->light->origin;
  const Vec3 from{context->point[0], context->point[1], context->point[2]};
  const std::size_t light = context->instance->light_index;
  // -1 exempts no mesh, which is also what a list shorter than the lights gives.
  const int housing = light < housings_.size() ? housings_[light] : -1;
  if (!geometry_.occluded(from, Vec3{origin.x, origin.y, origin.z}, housing)) return true;
  transmission->r = transmission->g = transmission->b = 0;
  return false;
}

// shading_ is handed a pointer to the member shadows_, so the two must stay in one object; the
// mutex member already rules out copying and moving it.
ShaderIlluminator::ShaderIlluminator(Session& session, const std::vector<miTag>& light_instances,
                                     const Geometry& geometry)
    : shadows_(geometry), shading_(session, light_instances) {
  shading_.set_shadow_tracer(&shadows_);
  openings_.resize(shading_.size());
  for (std::size_t l = 0; l < shading_.size(); ++l) {
    const ProfileSampler* sampler = shading_.profile_sampler(l);
    const miLight* record = shading_.light(l);
    if (!sampler || !record || !sampler->opening()) continue;
    const Vec3 axis = normalize(to_vec3(record->axis));
    const Vec3 c0 = normalize(to_vec3(record->c0));
    // Such a light keeps a null shape, and openings() and opening_luminance() then pass it over.
    if (!is_finite(axis) || !is_finite(c0)) continue;
    openings_[l] = {sampler->opening(), to_vec3(record->origin), c0, normalize(cross(c0, axis)), axis};
  }
}

ShaderIlluminator::ShaderIlluminator(Session& session, const std::vector<miTag>& light_instances, const Scene& scene)
    : ShaderIlluminator(session, light_instances, scene.geometry) {
  set_light_factors(light_tilt_factors(scene));
  set_light_housings(scene.light_housings());
}

// Lights without an opening are left out, so a shape's place in the result is not its light's
// index; s.light carries that.
std::vector<OpeningShape> ShaderIlluminator::openings() const {
  using Shape = photometry::LuminousOpening::Shape;
  std::vector<OpeningShape> shapes;
  for (std::size_t l = 0; l < openings_.size(); ++l) {
    const Opening& o = openings_[l];
    if (!o.shape) continue;
    const photometry::LuminousOpening& p = *o.shape;
    OpeningShape s;
    s.light = l;
    s.centre = o.origin;
    s.axes[0] = o.c0;
    s.axes[1] = o.c90;
    s.axes[2] = o.axis;
    const double sides = *std::max_element(p.side_heights.begin(), p.side_heights.end());
    switch (p.shape) {
      case Shape::Box:
      case Shape::VerticalCylinder:
        s.kind = p.shape == Shape::Box ? OpeningShape::Kind::box : OpeningShape::Kind::cylinder;
        s.half = {p.x / 2, p.y / 2, sides / 2};
        // The bottom face lies at the light and the body extends against the axis: with sides 0.2
        // high the centre moves back 0.1 and the half height is 0.1. With no sides it is a flat
        // face at the light.
        s.centre = o.origin - o.axis * (sides / 2);
        break;
      case Shape::Ellipsoid:
        s.kind = OpeningShape::Kind::ellipsoid;
        s.half = {p.x / 2, p.y / 2, p.z / 2};
        break;
      case Shape::HorizontalCylinder:
      case Shape::VerticalDisk: {
        // The cylinder's (the disc's) axis along C0 or C90, its cross-section across it and up.
        s.kind = OpeningShape::Kind::cylinder;
        const bool along_c0 = p.axis == 0;
        // The third axis is the cylinder's own. A tube along C0 with x = 1.2, y = 0.1, z = 0.1
        // gets the axes C90, axis, C0 and the half sizes 0.05, 0.05, 0.6; a disc has length 0.
        s.axes[0] = along_c0 ? o.c90 : o.c0;
        s.axes[1] = o.axis;
        s.axes[2] = along_c0 ? o.c0 : o.c90;
        const double length = p.shape == Shape::VerticalDisk ? 0 : along_c0 ? p.x : p.y;
        s.half = {(along_c0 ? p.y : p.x) / 2, p.z / 2, length / 2};
        break;
      }
    }
    shapes.push_back(s);
  }
  return shapes;
}

// toward must be a unit vector: its dot products are used as cosines, and the shader is sampled at
// origin + toward, which is then 1 unit away.
bool ShaderIlluminator::opening_luminance(int thread, size_t light, const Vec3& toward, float rgb[3]) const {
  if (light >= openings_.size() || !openings_[light].shape) return false;
  const Opening& o = openings_[light];
  // Rounding can push the dot product just past 1, where acos would give NaN.
  const double along = std::clamp(dot(toward, o.axis), -1.0, 1.0);
  const double area = photometry::projected_area(*o.shape, std::atan2(dot(toward, o.c90), dot(toward, o.c0)) * kDegrees,
                                                 std::acos(along) * kDegrees);
  // Written as a negation so that a NaN area is refused along with zero, before the division
  // below.
  if (!(area > 0)) return false;
  miColor colour{};
  if (!shading_.illuminate_unblocked(light, o.origin + toward, -toward, thread, &colour)) return false;
  const double f = (light < factors_.size() ? factors_[light] : 1.0f) / area;
  rgb[0] = static_cast<float>(colour.r * f);
  rgb[1] = static_cast<float>(colour.g * f);
  rgb[2] = static_cast<float>(colour.b * f);
  return rgb[0] > 0 || rgb[1] > 0 || rgb[2] > 0;
}

// rgb is written even when the light reports unlit; it is black then unless the shader stored a
// colour.
bool ShaderIlluminator::illuminate(const IlluminationQuery& q, float rgb[3]) const {
  miColor colour{};
  const bool lit = shading_.illuminate(q.light, q.point, q.normal, q.thread, &colour);
  const float f = q.light < factors_.size() ? factors_[q.light] : 1.0f;
  rgb[0] = colour.r * f;
  rgb[1] = colour.g * f;
  rgb[2] = colour.b * f;
  return lit;
}

LightEmission ShaderIlluminator::emission(size_t light) const {
  LightEmission e;
  if (!shading_.has_shader(light)) {
    e.intensity = 0;  // black, always
    return e;
  }
  // Magnitudes are taken here and of the colour below, so a negative factor or colour still yields
  // a non-negative intensity.
  const double f = light < factors_.size() ? std::abs(factors_[light]) : 1.0;
  miColor colour{};
  e.intensity = f;
  // With factor 2 and colour (1, 0.5, 0) this gives 2 * (0.2126 + 0.3576) = 1.1404. If the colour
  // cannot be told, the intensity stays at the factor.
  if (shading_.stored_colour(light, &colour))
    e.intensity = f * (0.2126 * std::abs(colour.r) + 0.7152 * std::abs(colour.g) + 0.0722 * std::abs(colour.b));
  const miLight* record = shading_.light(light);
  const ProfileSampler* sampler = shading_.profile_sampler(light);
  if (!record || !sampler) return e;
  e.axis = {record->axis.x, record->axis.y, record->axis.z};
  // The method is const and may run on several threads, so the lock is held across both lookup and
  // building: the bands of a profile are made once and shared by the lights that use its sampler.
  const std::lock_guard<std::mutex> lock(bands_mutex_);
  std::shared_ptr<const EmissionBands>& bands = bands_[sampler];
  if (!bands)
    bands = std::make_shared<const EmissionBands>(
        emission_bands([sampler](double x, double y, double z) { return sampler->relative(x, y, z); }));
  e.bands = bands;
  return e;
}

}  // namespace renderer
