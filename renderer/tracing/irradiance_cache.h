// Diffuse interreflection from an irradiance cache (Ward, Rubinstein & Clear 1988): the
// indirect illuminance is computed at sparse cache points (records) and interpolated between
// them with its translational and rotational gradients (Ward & Heckbert 1992), instead of
// estimated afresh by a path at every sample. Direct light stays exact wherever it is asked
// for; only the reflected part comes from the cache.
//
// A record at x with normal n holds
//   E(x) = (1 / (M N)) sum over its M x N hemisphere rays of
//          albedo(y) x (E_direct(y) + E(y)) + pi L_e(y)
// with the rays stratified in (sin^2 theta, phi) (cosine-weighted), y each ray's hit, E_direct
// through Transport::direct_chosen (an unbiased estimate from a few lights chosen by their
// estimated contribution, where the scene has more), E(y) the cache's own interpolated value
// there and L_e(y) the luminance the surface emits itself. Ward's error metric says where a
// record serves a query (p, n):
//   w_i = 1 / (|p - x_i| / R_i + sqrt(1 - n . n_i)) > 1 / a,
// R_i being the harmonic mean distance of its rays, clamped between limits relative to the
// scene's size, and by the records near it when it is made (R_i <= R_j + |x_i - x_j|, the
// neighbour clamping of Krivanek et al. 2006, applied to the new record only so that what an
// earlier one served stays served); a is the accuracy. A record in front of the query is not
// used, nor one well behind a query on a surface (the far side of a thin wall); for a point in
// space (a grid's) a record serves only where nothing lies between them. The interpolation
// weighs each record by w_i - 1/a, which falls to 0 at the edge of its validity, so the result
// is continuous.
//
// Filling is deterministic for any thread count: in passes, each pass finds the queries no
// record serves (in parallel, the cache read-only), computes records for a sparse share of them
// in parallel (a coarse lattice first, finer in later passes) and merges them in the queries'
// order. With two or more bounces the hits of the records' bounce rays are queries too (at a
// coarser accuracy), so the cache covers what they see; the values then follow by iteration:
// the n-th iteration gives the light of n bounces, and it stops at the bounce count, where
// another bounce changes the values by less than 1e-5 of their total, or where each bounce
// adds a steady share r of the one before, the bounces left then added at once as the last
// change times r + r^2 + ... (the slowest mode of the iteration, as a geometric series).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "common/error.h"
#include "renderer/base/camera.h"
#include "renderer/tracing/geometry.h"
#include "renderer/tracing/transport.h"

namespace renderer {

// How the light that the surfaces reflect is computed.
enum class Method {
  path,   // a path per sample (transport.h): unbiased, noisy at few samples; the reference
  cache,  // an irradiance cache: smooth, biased within what the accuracy allows
};

// Ward's a: roughly the relative error allowed in interpolating the indirect illuminance.
// Halving it gives about four times the records, each with twice the rays. The range accepted
// and the default (docs/validation.md has the error and time of each).
constexpr double kFinestAccuracy = 0.05;
constexpr double kCoarsestAccuracy = 0.5;
constexpr double kDefaultAccuracy = 0.1;

// A point the cache must serve: the illuminance on the side the unit `normal` faces.
struct CacheQuery {
  Vec3 point;
  Vec3 normal;
  // The queries of the higher levels (up to kCacheLevels - 1) get records in the earlier
  // passes, so that the first records are spread out and the later ones fill the gaps:
  // lattice_level() of a point's lattice indexes. Below 0: from a hash of the query's index.
  int level = -1;
  // A point in space (a calculation grid's, which may pass through furniture), not one on a
  // surface: a record serves it only where nothing lies between them, so that a point inside
  // an object does not take the light of a record outside.
  bool in_space = false;
};

constexpr int kCacheLevels = 6;

// The level of lattice point (i, j): how many times both indexes halve evenly, at most
// kCacheLevels - 1.
int lattice_level(long i, long j);

struct CacheOptions {
  double accuracy = kDefaultAccuracy;  // kFinestAccuracy to kCoarsestAccuracy
  int threads = 0;                     // 0: all cores
  // Called from the calling thread after each filling pass with the share of the queries
  // served so far, and with 1.0 when the cache is complete.
  std::function<void(double fraction)> progress;
};

struct CacheStatistics {
  std::size_t records = 0;     // cache points
  std::size_t rays = 0;        // hemisphere rays traced to make them
  int passes = 0;              // filling passes
  int iterations = 0;          // bounces the values were iterated for (the rest extrapolated)
  double scale = 0;            // the scene's size the radius limits are relative to
};

class IrradianceCache {
 public:
  // Fills a cache that serves every query, for transport.bounces() bounces (at least 1). The
  // transport, its geometry and its Illuminator must outlive the cache. Fails on an accuracy
  // out of range, no bounce, negative threads, more queries than an int counts, a query not
  // finite or a zero normal; what the Illuminator or the progress callback throws stops the
  // other threads and is rethrown here.
  static Expected<IrradianceCache> make(const Transport& transport, const std::vector<CacheQuery>& queries,
                                        const CacheOptions& options);
  ~IrradianceCache();
  IrradianceCache(IrradianceCache&&) noexcept;
  IrradianceCache& operator=(IrradianceCache&&) noexcept;

  // [any thread] The indirect illuminance, per channel, at `point` on the side the unit
  // `normal` faces. Where no record is valid (a point near no query: a pixel sample beside a
  // silhouette) it is gathered there from a hemisphere of its own, which is not stored.
  // `thread` as for Transport; `in_space` as for CacheQuery.
  Vec3 indirect(int thread, const Vec3& point, const Vec3& normal, bool in_space = false) const;

  const CacheStatistics& statistics() const;
  // Lookups that no record served, so far.
  std::size_t gathered() const;

 private:
  struct Impl;
  explicit IrradianceCache(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The queries of an image: the surface points that the rays through the pixels' corners hit,
// on the side facing the camera, levelled by their lattice. A pixel's jittered samples fall
// between them; the few beside a silhouette that no record serves are gathered where they
// are (IrradianceCache::indirect). `threads` as CacheOptions::threads.
std::vector<CacheQuery> camera_queries(const Geometry& geometry, const Camera& camera, int threads);

}  // namespace renderer
