// Light transport between Lambertian surfaces: the direct light of the
// scene's point lights through an Illuminator (the renderer's light
// shaders) and of its directional lights (computed here) at every path
// vertex, and cosine-weighted bounces between them.
//
// Units: with light colours in candela towards the point, inverse square
// included, illuminance is lux. A Lambertian surface of albedo rho lit by E
// leaves the radiance rho E / pi; the illuminance it gives a point that
// sees it in the direction w, integrated over the hemisphere, is the
// integral of L cos(w) dw. Sampling w with the density cos / pi makes each
// path's estimate of the reflected illuminance
//   sum over vertices k >= 1 of (rho_1 ... rho_k) x E_direct(x_k) + (rho_1 ... rho_k-1) x pi L_e(x_k)
// (the pi of the density cancels the 1/pi of the radiance), L_e being the luminance a surface
// emits itself: emitting surfaces are found by the bounces alone, never sampled as lights.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/tracing/geometry.h"
#include "renderer/tracing/light_selection.h"
#include "renderer/tracing/luminous_openings.h"
#include "renderer/tracing/sampler.h"

namespace renderer {

// Uniform numbers in [0, 1) from a 64-bit seed (a permuted congruential
// generator): cheap to seed, so every point or path can have a stream of
// its own and the result does not depend on which thread computes it.
// Independent numbers; the render loop and grid points take a Sampler's
// stratified ones (sampler.h).
class RandomStream {
 public:
  explicit RandomStream(std::uint64_t seed);
  double uniform();

 private:
  std::uint64_t next();
  std::uint64_t state_;
};

// The seed of pixel (x, y)'s sampler (or stream).
std::uint64_t pixel_seed(int x, int y);

// A unit direction in the hemisphere around the unit `normal`, with the
// density cos(angle to normal) / pi, from two uniform numbers.
Vec3 cosine_direction(const Vec3& normal, double u1, double u2);

struct IlluminationQuery {
  int thread;        // index of the calling thread, in [0, threads)
  size_t light;      // index into the light positions
  Vec3 point;        // the lit point (on a surface: not offset; Geometry::occluded copes)
  Vec3 normal;       // unit normal of the side that is lit
  Vec3 to_light;     // unit vector from the point to the light
  double distance;   // from the point to the light, > 0
};

class Illuminator {
 public:
  virtual ~Illuminator() = default;
  // [any rendering thread; several at once, each with its own `thread`]
  // Writes the colour of light `q.light` arriving at the point to rgb;
  // false: no light arrives (rgb is then ignored). Called for every light
  // at a path's first vertex, also for lights behind the surface (their N.L
  // weight is 0), and at bounce vertices for the lights chosen there (see
  // Transport::direct_at_bounce). Must give the same answer whatever
  // `thread` is, or the result depends on the thread count.
  virtual bool illuminate(const IlluminationQuery& q, float rgb[3]) const = 0;
  // [before rendering] What light `light` gives, as far as the illuminator
  // can tell, for choosing among many lights; the default: 1 in every
  // direction for every light.
  virtual LightEmission emission(size_t light) const {
    static_cast<void>(light);
    return {};
  }
  // [before rendering] The luminous openings of the lights that have one, which camera rays
  // see (luminous_openings.h); the default: none.
  virtual std::vector<OpeningShape> openings() const { return {}; }
  // [any rendering thread] The luminance (cd/m^2, per channel) of light `light`'s opening seen
  // from the unit direction `toward` (from the light towards the eye): the light's intensity
  // that way over the area the opening shows that way. False: it shows nothing that way (rgb
  // is then ignored).
  virtual bool opening_luminance(int thread, size_t light, const Vec3& toward, float rgb[3]) const {
    static_cast<void>(thread);
    static_cast<void>(light);
    static_cast<void>(toward);
    static_cast<void>(rgb);
    return false;
  }
};

// Bounces a path takes at most; Russian roulette ends most far sooner.
constexpr int kMaxBounces = 10000;
// Bounces after which Russian roulette may end a path.
constexpr int kRouletteAfter = 3;

class Transport {
 public:
  // bounces: diffuse bounces a path takes at most, 0 (direct light only)
  // to kMaxBounces; after kRouletteAfter of them each further one goes on
  // with the probability of the path's largest throughput component (and
  // the survivors weigh that much more). Fails on a bounce count out of
  // range, a light position not finite, a directional light whose direction
  // is not finite or zero (it is normalised) or whose illuminance is not
  // finite or negative, or a geometry whose build fails (Geometry::ready).
  static Expected<Transport> make(const Geometry& geometry, const std::vector<Vec3>& lights,
                                  const Illuminator& illuminator, int bounces,
                                  std::vector<DirectionalLight> directional = {});

  int bounces() const { return bounces_; }
  const Geometry& geometry() const { return geometry_; }
  const std::vector<Vec3>& lights() const { return lights_; }
  const std::vector<DirectionalLight>& directional_lights() const { return directional_; }

  // [any thread] Direct illuminance, per channel, at `point` on the side
  // `normal` (unit) faces: sum of the light colours that arrive x max(0, N.L),
  // the directional lights' included (each unless a shadow ray towards it,
  // out to infinity, meets something).
  Vec3 direct(int thread, const Vec3& point, const Vec3& normal) const;

  // [any thread] The direct illuminance at a bounce vertex, or wherever the
  // light that arrives is itself one sample of an integral over directions:
  // every light's, as direct() gives it, when the scene has at most
  // light_samples() lights or bounces() is 0; else an unbiased
  // estimate from light_samples() lights chosen by their estimated
  // contribution (light_selection.h), stratified by the uniform number u in
  // [0, 1), so that its cost grows with the logarithm of the light count.
  // The directional lights are never chosen: each is always taken exactly.
  Vec3 direct_at_bounce(int thread, const Vec3& point, const Vec3& normal, double u) const;
  // [before rendering] A tree that chooses `samples` of the scene's lights (1 to
  // LightTree::kMaxSamples; inactive where the scene has no more lights than that), whatever
  // light_samples() is: for estimates averaged over many directions (an irradiance cache's
  // hemisphere), where a coarser choice than a path's adds little noise.
  LightTree light_tree(int samples) const;
  // [any thread] direct_at_bounce's estimate with the lights that `tree` (from light_tree())
  // chooses by u; every light's direct light where the tree is inactive.
  Vec3 direct_chosen(int thread, const Vec3& point, const Vec3& normal, double u, const LightTree& tree) const;
  // Whether direct_at_bounce chooses lights (and its u matters).
  bool chooses_lights() const { return light_tree_.active(); }
  int light_samples() const { return light_tree_.samples(); }

  // [any thread] Direct illuminance plus one path's estimate of the light
  // that the scene's surfaces reflect onto that side of the point; draws
  // from `random` only when bounces() > 0. `vertices`, when given, counts
  // the path vertices whose direct light was asked for (the point included).
  Vec3 illuminance(int thread, const Vec3& point, const Vec3& normal, RandomStream& random,
                   long* vertices = nullptr) const;
  // The same with the path's decisions from the sample `sampler` has started, its dimensions in
  // the order the path takes them (each bounce: two for the direction, then one for Russian
  // roulette where it may end the path).
  Vec3 illuminance(int thread, const Vec3& point, const Vec3& normal, Sampler& sampler,
                   long* vertices = nullptr) const;

 private:
  template <class Random>
  Vec3 path(int thread, const Vec3& point, const Vec3& normal, Random& random, long* vertices) const;
  Transport(const Geometry& geometry, const std::vector<Vec3>& lights, const Illuminator& illuminator,
            int bounces, std::vector<DirectionalLight> directional);

  const Geometry& geometry_;
  const std::vector<Vec3>& lights_;
  const Illuminator& illuminator_;
  int bounces_;
  std::vector<DirectionalLight> directional_;  // directions unit
  LightTree light_tree_;

  Vec3 one_light(int thread, size_t light, const Vec3& point, const Vec3& normal) const;
  Vec3 directional(const Vec3& point, const Vec3& normal) const;
};

}  // namespace renderer
