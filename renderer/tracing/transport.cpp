/*
 * Estimates the light reaching a surface point: its direct light plus what one random path
 * collects over diffuse bounces. Transport::make checks its input before the private constructor
 * runs, and both illuminance() overloads feed one path() template, differing only in where the
 * random numbers come from. The object holds references to the geometry, light positions and
 * illuminator, so these must outlive it. Path state stays in locals, and the number and order of
 * draws are part of the result: an added or moved draw changes the estimates.
 */
#include "renderer/tracing/transport.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace renderer {
namespace {
constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
constexpr std::uint64_t kIncrement = 1442695040888963407ULL;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.283185307179586476925;
}  // namespace

RandomStream::RandomStream(std::uint64_t seed) : state_(0) {
  // The usual seeding of this generator: a step, the seed, a step, so
  // neighbouring seeds start far apart.
  next();
  // The first step turns state 0 into kIncrement, so the seed is added to that and the second step
  // multiplies the sum. Unsigned wrap-around is the intended modulus, 2^64.
  state_ += seed;
  next();
}

std::uint64_t RandomStream::next() {
  const std::uint64_t old = state_;
  state_ = old * kMultiplier + kIncrement;
  // RXS M XS output permutation of the old state.
  const std::uint64_t word = ((old >> ((old >> 59) + 5)) ^ old) * 12605985483714917081ULL;
  return (word >> 43) ^ word;
}

// The top 53 bits fill a double's precision exactly; the largest result is 1 - 2^-53, so 1.0 is
// never returned.
double RandomStream::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::uint64_t pixel_seed(int x, int y) {
  // Going through uint32_t keeps a negative x from sign-extending over y's half. Pixel (1, 2)
  // gives 2 * 2^32 + 1 = 8589934593.
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32 | static_cast<std::uint32_t>(x);
}

Vec3 cosine_direction(const Vec3& n, double u1, double u2) {
  const Tangents frame = tangents(n);
  // Malley: uniform on the disc, lifted onto the hemisphere.
  const double r = std::sqrt(u1), phi = kTwoPi * u2;
  // The squared lengths u1 and 1 - u1 add up to 1, so the result is unit when the frame is
  // orthonormal; u1 = 0 gives the normal itself.
  return frame.t * (r * std::cos(phi)) + frame.s * (r * std::sin(phi)) + n * std::sqrt(std::max(0.0, 1 - u1));
}

Transport::Transport(const Geometry& geometry, const std::vector<Vec3>& lights, const Illuminator& illuminator,
                     int bounces, std::vector<DirectionalLight> directional)
    : geometry_(geometry),
      lights_(lights),
      illuminator_(illuminator),
      bounces_(bounces),
      directional_(std::move(directional)) {
  // Without bounces the tree stays default-made and no light is asked for its emission.
  if (bounces > 0) light_tree_ = light_tree(LightTree::kDefaultSamples);
}

Expected<Transport> Transport::make(const Geometry& geometry, const std::vector<Vec3>& lights,
                                    const Illuminator& illuminator, int bounces,
                                    std::vector<DirectionalLight> directional) {
  if (bounces < 0 || bounces > kMaxBounces)
    return fail("", 0, "bounces must be 0 to {}", kMaxBounces);
  for (const Vec3& p : lights)
    if (!is_finite(p)) return fail("", 0, "light position not finite");
  for (DirectionalLight& d : directional) {
    // Written as a negated comparison so that a NaN length fails too.
    if (!is_finite(d.direction) || !(length(d.direction) > 0))
      return fail("", 0, "directional light: direction not finite or zero");
    const Vec3& e = d.illuminance;
    if (!is_finite(e) || e.x < 0 || e.y < 0 || e.z < 0)
      return fail("", 0, "directional light: illuminance not finite or negative");
    d.direction = normalize(d.direction);
  }
  if (Expected<void> built = geometry.ready(); !built) return tl::unexpected(built.error());
  return Transport(geometry, lights, illuminator, bounces, std::move(directional));
}

Vec3 Transport::direct(int thread, const Vec3& point, const Vec3& normal) const {
  Vec3 sum;
  for (size_t l = 0; l < lights_.size(); ++l) {
    const Vec3 d = lights_[l] - point;
    const double distance = length(d);
    if (!(distance > 0)) continue;  // a light on the point has no direction
    const Vec3 to_light = d * (1.0 / distance);
    const IlluminationQuery q{thread, l, point, normal, to_light, distance};
    float rgb[3] = {0, 0, 0};
    if (!illuminator_.illuminate(q, rgb)) continue;
    const double cosine = std::max(0.0, dot(normal, to_light));
    // This arithmetic is repeated in one_light(); change both together, or chosen lights and full
    // sums disagree.
    sum += Vec3(rgb[0], rgb[1], rgb[2]) * cosine;
  }
  return sum + directional(point, normal);
}

Vec3 Transport::directional(const Vec3& point, const Vec3& normal) const {
  Vec3 sum;
  for (const DirectionalLight& d : directional_) {
    // d.direction is the way the light travels, hence the minus: normal (0,0,1) and direction
    // (0,0,-1) give cosine 1. Testing the cosine first spares a shadow ray for lights behind the
    // surface.
    const double cosine = -dot(normal, d.direction);
    if (!(cosine > 0) || geometry_.occluded_along(point, -d.direction)) continue;
    sum += d.illuminance * cosine;
  }
  return sum;
}

template <class Random>
Vec3 Transport::path(int thread, const Vec3& point, const Vec3& normal, Random& random, long* vertices) const {
  Vec3 e = direct(thread, point, normal);
  long count = 1;
  Vec3 throughput{1, 1, 1};
  Vec3 from = point, side = normal;
  for (int bounce = 1; bounce <= bounces_; ++bounce) {
    // Separate declarators fix the order, u1 before u2; two draws as arguments of one call would
    // have none.
    const double u1 = random.uniform(), u2 = random.uniform();
    const std::optional<Hit> hit = geometry_.intersect(Ray{from, cosine_direction(side, u1, u2)});
    if (!hit) break;
    // What a surface emits itself reaches the point by the bounce alone.
    e += hadamard(throughput, hit->emission) * kPi;
    // Must follow the emission line, since a surface's own glow is not dimmed by its albedo. With
    // albedos of 0.5, direct light counts 0.5 at the first bounce and 0.25 at the second.
    throughput = hadamard(throughput, hit->albedo);
    const double largest = std::max({throughput.x, throughput.y, throughput.z});
    if (!(largest > 0)) break;  // a black surface reflects nothing further
    // Drawn only where lights are chosen, so that a scene of a few lights keeps its streams.
    const double u_light = chooses_lights() ? random.uniform() : 0.0;
    e += hadamard(throughput, direct_at_bounce(thread, hit->point, hit->normal, u_light));
    ++count;
    // The last bounce draws no roulette number, as no further one would follow.
    if (bounce >= kRouletteAfter && bounce < bounces_) {
      if (largest < 1) {
        if (random.uniform() >= largest) break;
        // Dividing by the survival chance keeps the mean: throughput (0.25, 0.1, 0.05) survives
        // one time in four and becomes (1, 0.4, 0.2).
        throughput = throughput * (1.0 / largest);
      }
    }
    from = hit->point;
    side = hit->normal;  // faces where the path came from: the lit side
  }
  // Added to the caller's total, which must therefore be initialised.
  if (vertices) *vertices += count;
  return e;
}

Vec3 Transport::illuminance(int thread, const Vec3& point, const Vec3& normal, RandomStream& random,
                            long* vertices) const {
  return path(thread, point, normal, random, vertices);
}

Vec3 Transport::illuminance(int thread, const Vec3& point, const Vec3& normal, Sampler& sampler,
                            long* vertices) const {
  return path(thread, point, normal, sampler, vertices);
}

}  // namespace renderer
