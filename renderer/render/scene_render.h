// A scene file made real in the stand-in renderer: its lights as database
// elements, its setup runs of the scene setup shader, and rendering with
// whatever shaders the lights then carry.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "renderer/tracing/raycast.h"
#include "renderer/scenes/scene_file.h"
#include "renderer/contract/setup_declaration.h"
#include "renderer/contract/shading.h"

namespace photometry {
struct LuminousOpening;
}

namespace renderer {

// Adds every light of the scene as a light element and an instance to the
// database; the instance tags, in the scene's order.
std::vector<miTag> build_lights(Database& db, const Scene& scene);

// The values of one setup entry for the scene setup shader.
SetupRun setup_run(const SceneSetup& entry, const std::vector<miTag>& light_instances);

// Shadow rays through the scene's objects: an opaque object stops them, but for the body of
// the ray's own luminaire (its light's housing).
class GeometryShadows final : public ShadowTracer {
 public:
  explicit GeometryShadows(const Geometry& geometry) : geometry_(geometry) {}
  bool trace(const miState& state, miColor* transmission) const override;
  // Each light's housing id (SceneLight::housing), in the order of the lights; -1 or missing: none.
  void set_housings(std::vector<int> housings) { housings_ = std::move(housings); }

 private:
  const Geometry& geometry_;
  std::vector<int> housings_;
};

// The light shaders of the scene's lights as the render loop asks for them.
class ShaderIlluminator final : public Illuminator {
 public:
  ShaderIlluminator(Session& session, const std::vector<miTag>& light_instances, const Geometry& geometry);
  // The scene's lights as the scene makes them: its geometry's shadows, each lamp's tilt factor
  // (light_tilt_factors) and each light's housing (Scene::light_housings).
  ShaderIlluminator(Session& session, const std::vector<miTag>& light_instances, const Scene& scene);
  bool illuminate(const IlluminationQuery& q, float rgb[3]) const override;
  // The luma of the colour the light's call stores (1 when the renderer cannot tell it) times
  // its factor, the profile's shares by angle from the light's axis; nothing from a light
  // without a shader.
  LightEmission emission(size_t light) const override;
  // The openings of the lights whose profile file states one: a box or an elliptic cylinder
  // whose bottom face lies at the light, across its axis, its luminous sides (the tallest of
  // their heights) rising behind it; an ellipsoid, a horizontal cylinder or a vertical disc
  // centred on the light. The light's frame: C0 along its c0, C90 = c0 x axis.
  std::vector<OpeningShape> openings() const override;
  // I / A: what the light's shader gives 1 scene unit (a metre) away in that direction with no
  // shadow (its candela, where its falloff is the inverse square or none) times the light's
  // factor, over the opening's projected area that way (photometry::projected_area).
  bool opening_luminance(int thread, size_t light, const Vec3& toward, float rgb[3]) const override;
  // A factor per light (in the order of the instances) on what its shader returns: the lamp's
  // tilt factor. Empty: every light as its shader says.
  void set_light_factors(std::vector<float> factors) { factors_ = std::move(factors); }
  // Each light's housing id (Scene::light_housings): the meshes that cast no shadow for it.
  void set_light_housings(std::vector<int> housings) { shadows_.set_housings(std::move(housings)); }

 private:
  std::vector<float> factors_;
  GeometryShadows shadows_;
  LightShading shading_;
  // Per light: its opening (owned by its profile's sampler), null for none, and its frame.
  struct Opening {
    const photometry::LuminousOpening* shape = nullptr;
    Vec3 origin, c0, c90, axis;
  };
  std::vector<Opening> openings_;
  // Each profile's shares by angle, made when a light of it is first asked for.
  mutable std::mutex bands_mutex_;
  mutable std::map<const ProfileSampler*, std::shared_ptr<const EmissionBands>> bands_;
};

}  // namespace renderer
