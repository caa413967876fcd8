#include "renderer/tracing/irradiance_cache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "renderer/tracing/raycast.h"
#include "renderer/tracing/thread_pool.h"

namespace renderer {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInvPi = 0.318309886183790671538;

// A record's hemisphere: M rows in sin^2 theta by N columns in phi, N about pi M as Ward &
// Heckbert advise, so that the strata are about square.
struct Hemisphere {
  int rows, columns;
  constexpr int rays() const { return rows * columns; }
};
// The direct light at a record's hits, whose noise dominates what the cache gets wrong: for
// the records that the queries ask for, whose noise is what the queries see, about
// kQueryRays / a rays (finer accuracies would gain little from denser records with noisy
// values); for the records made for the hits of records' rays, whose noise is averaged over
// a hemisphere before it counts, kHitHemisphere. The light of further bounces, interpolated
// at the hits and so smooth, comes through kBounceHemisphere, traced once: its hits, and the
// records valid at each with their weights, are kept for the iterations.
constexpr double kQueryRays = 600;
// Lights whose direct light a record's ray takes at its hit, chosen among more by their
// estimated contribution (Transport::direct_chosen): unbiased, and the choice's noise, averaged
// over the hundreds of rays of a record, is small beside the hemisphere's own (on the office's
// desk plane, 4 and 2 of its 8 lights change the error by 0.01 % of the illuminance, against
// every light at each hit, for 40 % less CPU time).
constexpr int kQueryLights = 4, kHitLights = 2;
constexpr Hemisphere kHitHemisphere{10, 32};
constexpr Hemisphere kBounceHemisphere{8, 24};

Hemisphere hemisphere_for(double accuracy) {
  const int rows = static_cast<int>(std::lround(std::sqrt(kQueryRays / (kPi * accuracy))));
  return {rows, static_cast<int>(std::lround(kPi * rows))};
}

// The records' own hits are served at this multiple of the accuracy (at most 1), for the
// same reason: it gave the same error on the office's desk plane as the accuracy itself, for
// a small share of the records. Not finer than kMinHitAccuracy: denser hit records, each of a few
// hundred rays, would average less of their noise.
constexpr double kHitAccuracy = 2, kMinHitAccuracy = 0.15;
// Limits of the validity radius a R, relative to the scene's size: the smallest, for the
// queries and for the records' hits, keeps corners from taking records without end; the
// largest keeps an open scene's records from reaching across it.
constexpr double kMinRadius = 1e-3, kMinHitRadius = 0.03, kMaxRadius = 0.25;
// How far the ends of a visibility test stand off their surfaces, relative to the scene's size:
// beyond the tolerance of the occlusion test, within the size of any detail that matters.
constexpr double kStandOff = 1e-4;
// A record counts as in front of a query beyond this share of its R (rounding), as behind one
// on a surface beyond this share of its validity radius (a curved surface's neighbours lie
// behind its tangent plane by far less).
constexpr double kFrontTolerance = 1e-3;
constexpr double kBehind = 0.25;
// The iteration ends where one more bounce changes the values by less than this share.
constexpr double kConverged = 1e-5;
// The iteration's tail is extrapolated from this many bounces on, where the share each bounce
// adds is known well enough that the tail's error is below this share of the values, and more
// than kExtrapolateLeft bounces are left (a short bounce count is iterated to its end: exact,
// and cheap).
constexpr int kExtrapolateAfter = 3, kExtrapolateLeft = 16;
constexpr double kExtrapolated = 1e-4;
// Filling passes at most: a safeguard; the cache is complete long before.
constexpr int kMaxPasses = 64;
// A hit of a record's ray waits at most kHitTopLevel passes to become a record; once this few
// queries are left unserved, all of them become records in the next pass, rather than one
// level a pass.
constexpr std::size_t kFewLeft = 64;
constexpr int kHitTopLevel = kCacheLevels - 1;
// Queries tested per work item.
constexpr int kChunk = 256;

// splitmix64: the seeds of the records' streams and the levels of queries without a lattice.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A level as a lattice's points have them: a quarter of the points at each level reach the
// next, as every other point in both directions does.
int hashed_level(std::uint64_t key) {
  std::uint64_t bits = mix(key);
  int level = 0;
  while (level < kCacheLevels - 1 && (bits & 3) == 0) {
    ++level;
    bits >>= 2;
  }
  return level;
}

// Spheres in a bounding volume hierarchy, built at once: which contain a point, which overlap
// a sphere. Median splits on the longest axis of the centres; the order of the items is fixed
// by their coordinates and indexes, so the visiting order (and the sums made in it) is the
// same on every run.
class SphereTree {
 public:
  void build(const std::vector<Vec3>& centres, const std::vector<double>& radii) {
    nodes_.clear();
    items_.resize(centres.size());
    std::iota(items_.begin(), items_.end(), 0u);
    if (centres.empty()) return;
    struct Task {
      std::uint32_t node, begin, end;
    };
    std::vector<Task> tasks{{0, 0, static_cast<std::uint32_t>(centres.size())}};
    nodes_.emplace_back();
    while (!tasks.empty()) {
      const Task task = tasks.back();
      tasks.pop_back();
      Node node;
      double clo[3] = {INFINITY, INFINITY, INFINITY}, chi[3] = {-INFINITY, -INFINITY, -INFINITY};
      for (std::uint32_t k = task.begin; k < task.end; ++k) {
        const Vec3& c = centres[items_[k]];
        const double r = radii[items_[k]];
        for (int a = 0; a < 3; ++a) {
          node.lo[a] = std::min(node.lo[a], c[a] - r);
          node.hi[a] = std::max(node.hi[a], c[a] + r);
          clo[a] = std::min(clo[a], c[a]);
          chi[a] = std::max(chi[a], c[a]);
        }
      }
      int axis = 0;
      for (int a = 1; a < 3; ++a)
        if (chi[a] - clo[a] > chi[axis] - clo[axis]) axis = a;
      if (task.end - task.begin <= kLeaf || !(chi[axis] > clo[axis])) {
        node.first = task.begin;
        node.count = task.end - task.begin;
        nodes_[task.node] = node;
        continue;
      }
      const std::uint32_t mid = task.begin + (task.end - task.begin) / 2;
      std::nth_element(items_.begin() + task.begin, items_.begin() + mid, items_.begin() + task.end,
                       [&](std::uint32_t a, std::uint32_t b) {
                         const double ca = centres[a][axis], cb = centres[b][axis];
                         return ca < cb || (ca == cb && a < b);
                       });
      node.first = static_cast<std::uint32_t>(nodes_.size());
      node.count = 0;
      nodes_[task.node] = node;
      nodes_.emplace_back();
      nodes_.emplace_back();
      tasks.push_back({node.first, task.begin, mid});
      tasks.push_back({node.first + 1, mid, task.end});
    }
  }

  // f(item) for each sphere whose box holds p, until f returns true; whether one did.
  template <class F>
  bool containing(const Vec3& p, F&& f) const {
    return visit([&](const Node& n) { return inside(n, p, 0); }, f);
  }

  // f(item) for each sphere whose box comes within r of c.
  template <class F>
  void overlapping(const Vec3& c, double r, F&& f) const {
    visit([&](const Node& n) { return inside(n, c, r); },
          [&](std::uint32_t item) {
            f(item);
            return false;
          });
  }

 private:
  static constexpr std::uint32_t kLeaf = 4;
  struct Node {
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    std::uint32_t first = 0, count = 0;  // count 0: inner, its children at first and first + 1
  };

  static bool inside(const Node& n, const Vec3& p, double r) {
    return p.x >= n.lo[0] - r && p.x <= n.hi[0] + r && p.y >= n.lo[1] - r && p.y <= n.hi[1] + r &&
           p.z >= n.lo[2] - r && p.z <= n.hi[2] + r;
  }

  template <class Test, class F>
  bool visit(Test&& test, F&& f) const {
    if (nodes_.empty()) return false;
    std::uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes_[stack[--top]];
      if (!test(node)) continue;
      if (node.count > 0) {
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k)
          if (f(items_[k])) return true;
      } else {
        stack[top++] = node.first + 1;
        stack[top++] = node.first;
      }
    }
    return false;
  }

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> items_;
};

// The records' spheres as trees of consecutive runs of them, a run's tree built once it is
// added and rebuilt only when it is merged with the runs after it (each run at least twice
// the size of the next), so that adding a pass's records does not rebuild all of them. Items
// are visited run by run in their order, the same on every run.
class SphereForest {
 public:
  // Adds the spheres from the end of the last run to the end of `centres`.
  void extend(const std::vector<Vec3>& centres, const std::vector<double>& radii) {
    std::uint32_t begin = runs_.empty() ? 0 : runs_.back().end;
    const auto end = static_cast<std::uint32_t>(centres.size());
    if (begin == end) return;
    while (!runs_.empty() && runs_.back().end - runs_.back().begin <= 2 * (end - begin)) {
      begin = runs_.back().begin;
      runs_.pop_back();
    }
    Run run{{}, begin, end};
    run.tree.build(std::vector<Vec3>(centres.begin() + begin, centres.end()),
                   std::vector<double>(radii.begin() + begin, radii.end()));
    runs_.push_back(std::move(run));
  }

  // All the spheres in one tree: once no more are added, so that a query visits one.
  void consolidate(const std::vector<Vec3>& centres, const std::vector<double>& radii) {
    runs_.clear();
    if (centres.empty()) return;
    Run run{{}, 0, static_cast<std::uint32_t>(centres.size())};
    run.tree.build(centres, radii);
    runs_.push_back(std::move(run));
  }

  template <class F>
  bool containing(const Vec3& p, F&& f) const {
    for (const Run& run : runs_)
      if (run.tree.containing(p, [&](std::uint32_t item) { return f(item + run.begin); })) return true;
    return false;
  }

  template <class F>
  void overlapping(const Vec3& c, double r, F&& f) const {
    for (const Run& run : runs_) run.tree.overlapping(c, r, [&](std::uint32_t item) { f(item + run.begin); });
  }

 private:
  struct Run {
    SphereTree tree;
    std::uint32_t begin, end;
  };
  std::vector<Run> runs_;
};

// What a record stores of each hemisphere ray: albedo x direct light at its hit, plus pi x the
// luminance the hit emits itself (what the first bounce brings; 0 on a miss), and the distance
// to the hit (infinite on a miss), until the record's first bounce is computed from them.
struct RaySample {
  float lit[3];
  float distance;
};

// Where a record's bounce ray hit (distance infinite on a miss), kept for the iterations.
struct BounceHit {
  float point[3], normal[3], albedo[3];
  float distance;
};

// A record valid at a bounce hit of another, with its weight there.
struct StencilEntry {
  std::uint32_t record;
  double weight;
};
// Per record: the entries of all its bounce hits, ends[k] past those of hit k.
struct Stencil {
  std::vector<StencilEntry> entries;
  std::vector<std::uint32_t> ends;
};

struct Record {
  Vec3 position, normal;
  double radius = 0;      // R of Ward's metric, clamped
  double min_radius = 0;  // the lower limit of R
  // The harmonic mean distance over R where the lower limit raised R, else 1: the share of
  // the translational gradient kept, as the record reaches farther than its rays can tell.
  double gradient_share = 1;
  std::size_t first_ray = 0;  // its rays in the cache's list
  Hemisphere hemisphere{0, 0};
};

// A record's value and its gradients, per channel: the translational one (lux per unit length,
// in the tangent plane) and the rotational one (lux per radian of the normal's rotation about
// that vector).
struct Values {
  Vec3 value;
  Vec3 translation[3];
  Vec3 rotation[3];
};

// A query still to be served: a hit of a record's ray, in single precision to keep millions.
struct HitQuery {
  float point[3], normal[3];
  int born;   // the pass after the one whose record traced it
  int level;
};

// A query picked to become a record.
struct Candidate {
  Vec3 point, normal;
  double accuracy, min_valid;
  Hemisphere hemisphere;
  const LightTree* lights;  // the choice of lights at its rays' hits
};

double channel(const Vec3& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }

}  // namespace

int lattice_level(long i, long j) {
  const unsigned long bits = static_cast<unsigned long>(i) | static_cast<unsigned long>(j);
  int level = 0;
  while (level < kCacheLevels - 1 && ((bits >> level) & 1) == 0) ++level;
  return level;
}

struct IrradianceCache::Impl {
  const Transport& transport;
  const Geometry& geometry;
  int bounces;
  bool closure;  // the records' hits are served too (two or more bounces)
  double accuracy, hit_accuracy;
  Hemisphere query_hemisphere;
  double reach;
  int threads;
  Vec3 lo, hi;  // where the records' hits are served: the queries and lights, and a margin
  double scale = 1;
  std::vector<Record> records;
  std::vector<RaySample> rays;
  std::vector<BounceHit> bounce_hits;  // kBounceHemisphere.rays() a record, with closure
  std::vector<Stencil> stencils;        // one a record, with closure, while iterating
  std::vector<Values> first_bounce;     // one a record, while iterating
  std::vector<Values> values;
  // The values one bounce short of them: what a point gathered where no record serves it takes
  // at its hits, so that it too gets the light of the bounces asked for, not one more.
  std::vector<Values> short_of_last;
  // The records' validity spheres at the accuracy of the queries and at that of the hits.
  SphereForest tree, hit_tree;
  // The lights chosen at the hits of the two kinds of records' rays.
  LightTree query_lights, hit_lights;
  std::vector<Vec3> centres;  // the records' positions
  std::vector<double> radii, hit_radii;  // their validity radii at the two accuracies
  CacheStatistics stats;
  mutable std::atomic<std::size_t> gathered{0};

  Impl(const Transport& t, const CacheOptions& options)
      : transport(t),
        geometry(t.geometry()),
        bounces(t.bounces()),
        closure(t.bounces() >= 2),
        accuracy(options.accuracy),
        hit_accuracy(std::min(1.0, std::max(kMinHitAccuracy, options.accuracy * kHitAccuracy))),
        query_hemisphere(hemisphere_for(options.accuracy)),
        reach(closure ? std::max(accuracy, hit_accuracy) : accuracy),
        threads(thread_count(options.threads)) {
    query_lights = t.light_tree(kQueryLights);
    hit_lights = t.light_tree(kHitLights);
  }

  static std::uint64_t seed(std::size_t record) { return mix(0x6a09e667f3bcc909ULL ^ record); }
  static std::uint64_t bounce_seed(std::size_t record) { return mix(0xbb67ae8584caa73bULL ^ record); }

  bool inside(const Vec3& p) const {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
  }

  // f(k, direction, tan theta, phi) for each ray k of a hemisphere around `normal`: stratum
  // (row j, column c) at k = j columns + c, jittered from the stream `seed`, cosine-weighted.
  template <class F>
  static void for_each_ray(const Vec3& normal, const Hemisphere& h, std::uint64_t seed, F&& f) {
    const Tangents frame = tangents(normal);
    RandomStream jitter(seed);
    for (int j = 0; j < h.rows; ++j)
      for (int c = 0; c < h.columns; ++c) {
        const double u1 = (j + jitter.uniform()) / h.rows, u2 = (c + jitter.uniform()) / h.columns;
        const double sin_theta = std::sqrt(u1), cos_theta = std::sqrt(1 - u1), phi = 2 * kPi * u2;
        const Vec3 direction = frame.t * (sin_theta * std::cos(phi)) + frame.s * (sin_theta * std::sin(phi)) +
                               normal * cos_theta;
        f(j * h.columns + c, direction, sin_theta / cos_theta, phi);
      }
  }

  // Ward's weight of a record at (p, n) for accuracy a, less 1/a: positive where it is valid.
  double weight(const Record& r, const Vec3& p, const Vec3& n, double a, bool in_space) const {
    // Either term of the metric alone at a or beyond rules the record out: tested first, without
    // a root, as most records a tree's boxes offer fail them.
    const Vec3 d = p - r.position;
    const double reach_here = a * r.radius;
    if (!(dot(d, d) < reach_here * reach_here)) return 0;
    const double cosine = dot(n, r.normal);
    if (!(cosine > 0) || !(1 - cosine < a * a)) return 0;
    const double inverse = length(d) / r.radius + std::sqrt(std::max(0.0, 1 - cosine));
    if (!(inverse < a)) return 0;
    const double height = dot(d, n + r.normal) * 0.5;
    if (height < -kFrontTolerance * r.radius) return 0;  // the record is in front
    // A record well behind a point on a surface lies on another surface, behind this one: the
    // far side of a thin wall. (A point in space may use one below it, seen or not.)
    if (!in_space && height > kBehind * a * r.radius) return 0;
    return 1 / std::max(inverse, 1e-12) - 1 / a;
  }

  // Whether nothing lies between a record and the point asked for, when that is asked. Both
  // ends stand off their surfaces on their lit sides, so that a segment from a point on a
  // wall through that wall (the occlusion test ignores what touches its ends) counts as
  // blocked.
  bool usable(const Record& r, const Vec3& p, const Vec3& n, bool in_space) const {
    if (!in_space) return true;
    const double offset = kStandOff * scale;
    return !geometry.occluded(p + n * offset, r.position + r.normal * offset);
  }

  bool served(const Vec3& p, const Vec3& n, double a, bool in_space) const {
    return (a > accuracy ? hit_tree : tree).containing(p, [&](std::uint32_t i) {
      return weight(records[i], p, n, a, in_space) > 0 && usable(records[i], p, n, in_space);
    });
  }

  // The indirect illuminance at (p, n) from the records valid there, each extrapolated by its
  // gradients; false when none is.
  bool interpolate(const std::vector<Values>& from, const Vec3& p, const Vec3& n, double a, bool in_space,
                   Vec3& out) const {
    double total = 0;
    Vec3 sum;
    (a > accuracy ? hit_tree : tree).containing(p, [&](std::uint32_t i) {
      const Record& r = records[i];
      const double w = weight(r, p, n, a, in_space);
      if (w > 0 && usable(r, p, n, in_space)) {
        sum += extrapolated(from[i], r, p, n) * w;
        total += w;
      }
      return false;
    });
    if (!(total > 0)) return false;
    out = sum * (1 / total);
    return true;
  }

  // A record's values at (p, n) by its gradients.
  static Vec3 extrapolated(const Values& v, const Record& r, const Vec3& p, const Vec3& n) {
    const Vec3 d = p - r.position, turn = cross(r.normal, n);
    const Vec3 e{v.value.x + dot(v.translation[0], d) + dot(v.rotation[0], turn),
                 v.value.y + dot(v.translation[1], d) + dot(v.rotation[1], turn),
                 v.value.z + dot(v.translation[2], d) + dot(v.rotation[2], turn)};
    // An extrapolation past zero would be light taken away.
    return {std::max(0.0, e.x), std::max(0.0, e.y), std::max(0.0, e.z)};
  }

  // The records valid at each bounce hit of record i and their weights, in interpolate()'s
  // order: the same for every iteration, so found once.
  void find_stencil(std::size_t i) {
    Stencil& st = stencils[i];
    const BounceHit* hits = &bounce_hits[i * static_cast<std::size_t>(kBounceHemisphere.rays())];
    st.ends.resize(static_cast<std::size_t>(kBounceHemisphere.rays()));
    for (int k = 0; k < kBounceHemisphere.rays(); ++k) {
      const BounceHit& hit = hits[k];
      if (std::isfinite(hit.distance) && (hit.albedo[0] > 0 || hit.albedo[1] > 0 || hit.albedo[2] > 0)) {
        const Vec3 p{hit.point[0], hit.point[1], hit.point[2]}, n{hit.normal[0], hit.normal[1], hit.normal[2]};
        hit_tree.containing(p, [&](std::uint32_t j) {
          const double w = weight(records[j], p, n, hit_accuracy, false);
          if (w > 0) st.entries.push_back({j, w});
          return false;
        });
      }
      st.ends[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(st.entries.size());
    }
    st.entries.shrink_to_fit();
  }

  // A record's value and gradients from its rays' radiance L (albedo x illuminance / pi at the
  // hits) by Ward & Heckbert's formulas for the stratified hemisphere.
  static Values gradients(const Vec3& normal, const Hemisphere& h, const Vec3* radiance, const float* distance,
                          const double* tan_theta, const double* phi) {
    Values v;
    const Tangents frame = tangents(normal);
    const int rays = h.rays();
    const double cell = kPi / rays;
    for (int k = 0; k < rays; ++k) {
      v.value += radiance[k] * cell;
      // The normal turned towards phi + 90 degrees leans towards the rays at phi.
      const Vec3 across = frame.t * -std::sin(phi[k]) + frame.s * std::cos(phi[k]);
      for (int c = 0; c < 3; ++c) v.rotation[c] += across * (cell * tan_theta[k] * channel(radiance[k], c));
    }
    for (int k = 0; k < h.columns; ++k) {
      const double centre = 2 * kPi * (k + 0.5) / h.columns, edge = 2 * kPi * k / h.columns;
      const Vec3 along = frame.t * std::cos(centre) + frame.s * std::sin(centre);
      const Vec3 across = frame.t * -std::sin(edge) + frame.s * std::cos(edge);
      const int before = (k + h.columns - 1) % h.columns;
      Vec3 polar, azimuthal;
      for (int j = 0; j < h.rows; ++j) {
        const int at = j * h.columns + k, beside = j * h.columns + before;
        const double share = static_cast<double>(j) / h.rows;
        const double sin_low = std::sqrt(share), sin_high = std::sqrt(static_cast<double>(j + 1) / h.rows);
        if (j > 0) {
          const int below = at - h.columns;
          const double r = std::min(distance[at], distance[below]);
          if (std::isfinite(r)) polar += (radiance[at] - radiance[below]) * (sin_low * (1 - share) / r);
        }
        const double r = std::min(distance[at], distance[beside]);
        if (std::isfinite(r)) azimuthal += (radiance[at] - radiance[beside]) * ((sin_high - sin_low) / r);
      }
      for (int c = 0; c < 3; ++c)
        v.translation[c] += along * (2 * kPi / h.columns * channel(polar, c)) + across * channel(azimuthal, c);
    }
    return v;
  }

  // The first bounce of record i, from the direct light stored for its rays (gradients not
  // yet limited).
  Values first_bounce_of(std::size_t i) const {
    const Record& r = records[i];
    const auto n = static_cast<std::size_t>(r.hemisphere.rays());
    std::vector<Vec3> radiance(n);
    std::vector<float> distance(n);
    std::vector<double> tan_theta(n), phi(n);
    const RaySample* samples = &rays[r.first_ray];
    for_each_ray(r.normal, r.hemisphere, seed(i), [&](int k, const Vec3&, double t, double p) {
      const auto at = static_cast<std::size_t>(k);
      const RaySample& s = samples[at];
      radiance[at] = Vec3{s.lit[0], s.lit[1], s.lit[2]} * kInvPi;
      distance[at] = s.distance;
      tan_theta[at] = t;
      phi[at] = p;
    });
    return gradients(r.normal, r.hemisphere, radiance.data(), distance.data(), tan_theta.data(), phi.data());
  }

  // The values of record i from its rays: the first bounce from the direct light stored for
  // them, further ones from `previous` interpolated at the hits of its bounce rays.
  Values evaluate(std::size_t i, const std::vector<Values>* previous) const {
    const Record& r = records[i];
    const auto n = static_cast<std::size_t>(kBounceHemisphere.rays());
    std::vector<Vec3> radiance(n);
    std::vector<float> distance(n);
    std::vector<double> tan_theta(n), phi(n);
    Values v = first_bounce[i];
    if (previous) {
      const BounceHit* hits = &bounce_hits[i * static_cast<std::size_t>(kBounceHemisphere.rays())];
      const Stencil& st = stencils[i];
      for_each_ray(r.normal, kBounceHemisphere, bounce_seed(i), [&](int k, const Vec3&, double t, double p) {
        const auto at = static_cast<std::size_t>(k);
        const BounceHit& hit = hits[at];
        const Vec3 point{hit.point[0], hit.point[1], hit.point[2]}, normal{hit.normal[0], hit.normal[1], hit.normal[2]};
        double total = 0;
        Vec3 sum;
        for (std::uint32_t e = at > 0 ? st.ends[at - 1] : 0; e < st.ends[at]; ++e) {
          const StencilEntry& entry = st.entries[e];
          sum += extrapolated((*previous)[entry.record], records[entry.record], point, normal) * entry.weight;
          total += entry.weight;
        }
        // The light the hit's surface reflects of what the records there give.
        const Vec3 reflected =
            total > 0 ? hadamard(Vec3{hit.albedo[0], hit.albedo[1], hit.albedo[2]}, sum * (1 / total)) : Vec3{};
        radiance[at] = reflected * kInvPi;
        distance[at] = hit.distance;
        tan_theta[at] = t;
        phi[at] = p;
      });
      const Values further =
          gradients(r.normal, kBounceHemisphere, radiance.data(), distance.data(), tan_theta.data(), phi.data());
      v.value += further.value;
      for (int c = 0; c < 3; ++c) {
        v.translation[c] += further.translation[c];
        v.rotation[c] += further.rotation[c];
      }
    }
    // Within its validity an extrapolation changes a value by at most the value itself: a
    // gradient estimated from a few near hits can be far steeper than the light around.
    const double reach_translation = reach * r.radius, reach_rotation = reach * std::sqrt(2.0);
    for (int c = 0; c < 3; ++c) {
      const double value = channel(v.value, c);
      v.translation[c] = v.translation[c] * r.gradient_share;
      const double t = length(v.translation[c]) * reach_translation, q = length(v.rotation[c]) * reach_rotation;
      if (t > value) v.translation[c] = v.translation[c] * (value / t);
      if (q > value) v.rotation[c] = v.rotation[c] * (value / q);
    }
    return v;
  }

  // A record for a candidate: its rays traced, their hits' direct light, its radius from their
  // harmonic mean distance within the limits; the hits that will need serving, when they do.
  Record make_record(int thread, const Candidate& c, std::size_t index, std::size_t first_ray,
                     std::vector<HitQuery>& hits, int born) {
    double inverse = 0;
    const std::uint64_t s = seed(index);
    RandomStream choices(mix(s + 1));
    RaySample* samples = &rays[first_ray];
    for_each_ray(c.normal, c.hemisphere, s, [&](int k, const Vec3& direction, double, double) {
      const std::optional<Hit> hit = geometry.intersect(Ray{c.point, direction});
      if (!hit) {
        samples[k] = {{0, 0, 0}, std::numeric_limits<float>::infinity()};
        return;
      }
      const double u_light = c.lights->active() ? choices.uniform() : 0.0;
      const Vec3 lit =
          hadamard(hit->albedo, transport.direct_chosen(thread, hit->point, hit->normal, u_light, *c.lights)) +
          hit->emission * kPi;
      samples[k] = {{static_cast<float>(lit.x), static_cast<float>(lit.y), static_cast<float>(lit.z)},
                    static_cast<float>(hit->distance)};
      inverse += 1 / hit->distance;
    });
    // Where its bounce rays hit, the cache must serve too; the iterations take them from there.
    if (closure) {
      BounceHit* kept = &bounce_hits[index * static_cast<std::size_t>(kBounceHemisphere.rays())];
      for_each_ray(c.normal, kBounceHemisphere, bounce_seed(index), [&](int k, const Vec3& direction, double, double) {
        const std::optional<Hit> hit = geometry.intersect(Ray{c.point, direction});
        BounceHit& h = kept[k];
        if (!hit) {
          h = {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, std::numeric_limits<float>::infinity()};
          return;
        }
        h = {{static_cast<float>(hit->point.x), static_cast<float>(hit->point.y), static_cast<float>(hit->point.z)},
             {static_cast<float>(hit->normal.x), static_cast<float>(hit->normal.y), static_cast<float>(hit->normal.z)},
             {static_cast<float>(hit->albedo.x), static_cast<float>(hit->albedo.y), static_cast<float>(hit->albedo.z)},
             static_cast<float>(hit->distance)};
        if ((hit->albedo.x > 0 || hit->albedo.y > 0 || hit->albedo.z > 0) && inside(hit->point))
          hits.push_back({{h.point[0], h.point[1], h.point[2]}, {h.normal[0], h.normal[1], h.normal[2]}, born,
                          std::min(kHitTopLevel, hashed_level(s ^ static_cast<std::uint64_t>(k)))});
      });
    }
    Record r{c.point, c.normal};
    r.first_ray = first_ray;
    r.hemisphere = c.hemisphere;
    r.min_radius = c.min_valid / c.accuracy;
    const double harmonic = inverse > 0 ? c.hemisphere.rays() / inverse : INFINITY;
    r.radius = std::clamp(harmonic, r.min_radius, std::max(r.min_radius, kMaxRadius * scale / c.accuracy));
    if (harmonic < r.radius) r.gradient_share = harmonic / r.radius;
    return r;
  }

  void extend_trees() {
    for (std::size_t i = centres.size(); i < records.size(); ++i) {
      centres.push_back(records[i].position);
      radii.push_back(accuracy * records[i].radius * (1 + 1e-9));
      hit_radii.push_back(hit_accuracy * records[i].radius * (1 + 1e-9));
    }
    tree.extend(centres, radii);
    if (closure) hit_tree.extend(centres, hit_radii);
  }

  // Appends the pass's records in the candidates' order, each one's R clamped by its
  // neighbours' (the earlier records and the pass's records before it whose validity overlaps
  // its own): R_i <= R_j + |x_i - x_j|, so that a record whose rays missed a small object
  // near it does not reach past the neighbour that saw it. Clamping only the new record keeps
  // what an earlier record served served.
  void merge(std::vector<Record>& made) {
    const std::size_t base = records.size();
    SphereTree pass;
    {
      std::vector<Vec3> made_centres(made.size());
      std::vector<double> made_radii(made.size());
      for (std::size_t k = 0; k < made.size(); ++k) {
        made_centres[k] = made[k].position;
        made_radii[k] = reach * made[k].radius * (1 + 1e-9);
      }
      pass.build(made_centres, made_radii);
    }
    for (std::size_t k = 0; k < made.size(); ++k) {
      Record r = made[k];
      double clamped = r.radius;
      auto consider = [&](std::size_t j) {
        const double d = length(r.position - records[j].position);
        if (d < reach * (r.radius + records[j].radius)) clamped = std::min(clamped, records[j].radius + d);
      };
      (closure ? hit_tree : tree).overlapping(r.position, reach * r.radius, [&](std::uint32_t j) { consider(j); });
      pass.overlapping(r.position, reach * r.radius, [&](std::uint32_t q) {
        if (q < k) consider(base + q);
      });
      r.radius = std::max(clamped, r.min_radius);
      records.push_back(r);
    }
    extend_trees();
  }

  void fill(const std::vector<CacheQuery>& queries, const CacheOptions& options) {
    std::vector<Vec3> normals(queries.size());
    std::vector<int> levels(queries.size());
    lo = {INFINITY, INFINITY, INFINITY};
    hi = {-INFINITY, -INFINITY, -INFINITY};
    auto extend = [&](const Vec3& p) {
      lo = lower(lo, p);
      hi = upper(hi, p);
    };
    for (std::size_t k = 0; k < queries.size(); ++k) {
      const CacheQuery& q = queries[k];
      const double n = length(q.normal);  // make() refused a zero or broken one
      normals[k] = q.normal * (1 / n);
      levels[k] = q.level >= 0 ? std::min(q.level, kCacheLevels - 1) : hashed_level(k);
      extend(q.point);
    }
    for (const Vec3& p : transport.lights()) extend(p);
    if (!(lo.x <= hi.x)) lo = hi = Vec3{};
    const double diagonal = length(hi - lo);
    scale = diagonal > 0 ? diagonal : 1;
    const Vec3 margin{scale / 2, scale / 2, scale / 2};
    lo = lo - margin;
    hi = hi + margin;
    stats.scale = scale;
    const int count = static_cast<int>(queries.size());
    // The first pass takes the highest level that has queries.
    int top = 0;
    for (int level : levels) top = std::max(top, level);
    std::vector<unsigned char> done(queries.size(), 0);
    std::vector<HitQuery> pending;
    int pass = 0;
    for (; pass < kMaxPasses; ++pass) {
      // Which queries no record serves yet, the cache read-only. Records are only added (and
      // never shrink), so a query once served stays served.
      run_items((count + kChunk - 1) / kChunk, threads, [&](int, int chunk) {
        for (int k = chunk * kChunk; k < std::min(count, (chunk + 1) * kChunk); ++k) {
          const auto at = static_cast<size_t>(k);
          if (!done[at]) done[at] = served(queries[at].point, normals[at], accuracy, queries[at].in_space);
        }
      });
      std::vector<unsigned char> hit_done(pending.size(), 0);
      const int hit_count = static_cast<int>(pending.size());
      run_items((hit_count + kChunk - 1) / kChunk, threads, [&](int, int chunk) {
        for (int k = chunk * kChunk; k < std::min(hit_count, (chunk + 1) * kChunk); ++k) {
          const HitQuery& h = pending[static_cast<size_t>(k)];
          hit_done[static_cast<size_t>(k)] = served({h.point[0], h.point[1], h.point[2]},
                                                    {h.normal[0], h.normal[1], h.normal[2]}, hit_accuracy,
                                                    false);
        }
      });
      // A share of them, the coarse levels first, become records; the last few all at once.
      std::size_t open = 0, open_hits = 0;
      for (int k = 0; k < count; ++k) open += !done[static_cast<size_t>(k)];
      for (std::size_t k = 0; k < pending.size(); ++k) open_hits += !hit_done[k];
      const bool all = open + open_hits <= kFewLeft;
      std::vector<Candidate> candidates;
      for (int k = 0; k < count; ++k)
        if (!done[static_cast<size_t>(k)] && (all || levels[static_cast<size_t>(k)] >= top - pass))
          candidates.push_back({queries[static_cast<size_t>(k)].point, normals[static_cast<size_t>(k)], accuracy,
                                kMinRadius * scale, query_hemisphere, &query_lights});
      std::size_t kept = 0;
      for (std::size_t k = 0; k < pending.size(); ++k) {
        if (hit_done[k]) continue;
        const HitQuery h = pending[k];
        pending[kept++] = h;
        if (all || h.level >= kHitTopLevel - (pass - h.born))
          candidates.push_back({{h.point[0], h.point[1], h.point[2]},
                                normalize(Vec3{h.normal[0], h.normal[1], h.normal[2]}), hit_accuracy,
                                kMinHitRadius * scale, kHitHemisphere, &hit_lights});
      }
      pending.resize(kept);
      if (options.progress && !queries.empty())
        options.progress(0.99 * static_cast<double>(queries.size() - open) / static_cast<double>(queries.size()));
      if (candidates.empty()) {
        if (open > 0 || !pending.empty()) continue;  // the next pass takes finer levels
        break;
      }

      // The candidates' records, in parallel; their seeds follow from their places in the cache.
      const std::size_t base = records.size();
      std::vector<std::size_t> first(candidates.size());
      std::size_t total = rays.size();
      for (std::size_t k = 0; k < candidates.size(); ++k) {
        first[k] = total;
        total += static_cast<std::size_t>(candidates[k].hemisphere.rays());
      }
      stats.rays += total - rays.size();
      rays.resize(total);
      if (closure) bounce_hits.resize((base + candidates.size()) * static_cast<std::size_t>(kBounceHemisphere.rays()));
      std::vector<Record> made(candidates.size());
      std::vector<std::vector<HitQuery>> hits(candidates.size());
      run_items(static_cast<int>(candidates.size()), threads, [&](int thread, int k) {
        const size_t at = static_cast<size_t>(k);
        made[at] = make_record(thread, candidates[at], base + at, first[at], hits[at], pass + 1);
      });
      merge(made);
      for (const std::vector<HitQuery>& h : hits) pending.insert(pending.end(), h.begin(), h.end());
    }
    stats.passes = pass;
    stats.records = records.size();
    tree.consolidate(centres, radii);
    if (closure) hit_tree.consolidate(centres, hit_radii);
    iterate();
    if (options.progress) options.progress(1.0);
  }

  // The values, one bounce per iteration: the first from the stored direct light at the hits,
  // each further one adding the previous iteration's interpolation there.
  void iterate() {
    values.assign(records.size(), Values{});
    std::vector<Values> next(records.size());
    const int n = static_cast<int>(records.size());
    std::vector<double> change(records.size()), size(records.size());
    double changed_before = 0, ratio_before = -1;
    first_bounce.resize(records.size());
    run_items((n + 15) / 16, threads, [&](int, int chunk) {
      for (int i = chunk * 16; i < std::min(n, (chunk + 1) * 16); ++i)
        first_bounce[static_cast<std::size_t>(i)] = first_bounce_of(static_cast<std::size_t>(i));
    });
    std::vector<RaySample>().swap(rays);
    if (closure && bounces > 1) {
      stencils.resize(records.size());
      run_items((n + 15) / 16, threads, [&](int, int chunk) {
        for (int i = chunk * 16; i < std::min(n, (chunk + 1) * 16); ++i) find_stencil(static_cast<std::size_t>(i));
      });
    }
    for (int iteration = 1; iteration <= bounces; ++iteration) {
      const std::vector<Values>* previous = iteration > 1 ? &values : nullptr;
      run_items((n + 15) / 16, threads, [&](int, int chunk) {
        for (int i = chunk * 16; i < std::min(n, (chunk + 1) * 16); ++i) {
          const size_t at = static_cast<size_t>(i);
          next[at] = evaluate(at, previous);
          const Vec3 d = next[at].value - values[at].value;
          change[at] = std::abs(d.x) + std::abs(d.y) + std::abs(d.z);
          size[at] = std::abs(next[at].value.x) + std::abs(next[at].value.y) + std::abs(next[at].value.z);
        }
      });
      values.swap(next);  // next: the values of the iteration before
      stats.iterations = iteration;
      // Sums in the records' order: the same on every thread count.
      double changed = 0, total = 0;
      for (size_t i = 0; i < records.size(); ++i) {
        changed += change[i];
        total += size[i];
      }
      if (!closure || !(changed > kConverged * total)) break;
      // Once each bounce adds a steady share r of the one before (the slowest mode of the
      // iteration is all that is left), the bounces still to come add the last one's change
      // times r + r^2 + ...: added at once where the uncertainty of r leaves an error within
      // the tolerance.
      const double ratio = changed_before > 0 ? changed / changed_before : -1;
      changed_before = changed;
      const int left = bounces - iteration;
      if (iteration >= kExtrapolateAfter && ratio > 0 && ratio < 1 && ratio_before > 0 && left > kExtrapolateLeft &&
          changed * std::abs(ratio - ratio_before) / ((1 - ratio) * (1 - ratio)) < kExtrapolated * total) {
        const double all = geometric_tail(ratio, left), short_one = geometric_tail(ratio, left - 1);
        for (size_t i = 0; i < records.size(); ++i) {
          Values& v = values[i];
          Values& before = next[i];
          const Values step = difference(v, before);
          before = add(v, step, short_one);
          v = add(v, step, all);
        }
        stats.iterations = iteration;
        break;
      }
      ratio_before = ratio;
    }
    short_of_last = std::move(next);
    std::vector<Stencil>().swap(stencils);
    std::vector<Values>().swap(first_bounce);
    std::vector<BounceHit>().swap(bounce_hits);
  }

  // r + r^2 + ... + r^m.
  static double geometric_tail(double r, int m) {
    return m >= 64 * 1024 ? r / (1 - r) : r * (1 - std::pow(r, m)) / (1 - r);
  }
  static Values difference(const Values& a, const Values& b) {
    Values d;
    d.value = a.value - b.value;
    for (int c = 0; c < 3; ++c) {
      d.translation[c] = a.translation[c] - b.translation[c];
      d.rotation[c] = a.rotation[c] - b.rotation[c];
    }
    return d;
  }
  static Values add(const Values& a, const Values& step, double times) {
    Values v;
    v.value = a.value + step.value * times;
    for (int c = 0; c < 3; ++c) {
      v.translation[c] = a.translation[c] + step.translation[c] * times;
      v.rotation[c] = a.rotation[c] + step.rotation[c] * times;
    }
    return v;
  }

  // The indirect illuminance at a point no record serves, from a hemisphere of its own.
  Vec3 gather(int thread, const Vec3& point, const Vec3& normal) const {
    std::uint64_t key = 0x3c6ef372fe94f82bULL;
    for (double c : {point.x, point.y, point.z, normal.x, normal.y, normal.z}) {
      std::uint64_t bits;
      std::memcpy(&bits, &c, sizeof bits);
      key = mix(key ^ bits);
    }
    RandomStream choices(mix(key + 1));
    Vec3 sum;
    for_each_ray(normal, kHitHemisphere, key, [&](int, const Vec3& direction, double, double) {
      const std::optional<Hit> hit = geometry.intersect(Ray{point, direction});
      if (!hit) return;
      const double u_light = transport.chooses_lights() ? choices.uniform() : 0.0;
      Vec3 light = transport.direct_at_bounce(thread, hit->point, hit->normal, u_light);
      Vec3 reflected;
      if (closure && interpolate(short_of_last, hit->point, hit->normal, hit_accuracy, false, reflected))
        light += reflected;
      sum += hadamard(hit->albedo, light) + hit->emission * kPi;
    });
    return sum * (1.0 / kHitHemisphere.rays());
  }
};

Expected<IrradianceCache> IrradianceCache::make(const Transport& transport, const std::vector<CacheQuery>& queries,
                                                const CacheOptions& options) {
  if (!(options.accuracy >= kFinestAccuracy && options.accuracy <= kCoarsestAccuracy))
    return fail("", 0, "irradiance cache: accuracy must be {} to {}", kFinestAccuracy, kCoarsestAccuracy);
  if (transport.bounces() < 1) return fail("", 0, "irradiance cache: needs at least one bounce");
  if (options.threads < 0) return fail("", 0, "irradiance cache: threads must not be negative");
  if (queries.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return fail("", 0, "irradiance cache: too many queries");
  for (std::size_t k = 0; k < queries.size(); ++k)
    if (!is_finite(queries[k].point) || !is_finite(queries[k].normal) || !(length(queries[k].normal) > 0))
      return fail("", 0, "irradiance cache: query {} is not finite or has a zero normal", k);
  auto impl = std::make_unique<Impl>(transport, options);
  impl->fill(queries, options);
  return IrradianceCache(std::move(impl));
}

IrradianceCache::IrradianceCache(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IrradianceCache::IrradianceCache(IrradianceCache&&) noexcept = default;
IrradianceCache& IrradianceCache::operator=(IrradianceCache&&) noexcept = default;

IrradianceCache::~IrradianceCache() = default;

Vec3 IrradianceCache::indirect(int thread, const Vec3& point, const Vec3& normal, bool in_space) const {
  Vec3 e;
  if (impl_->interpolate(impl_->values, point, normal, impl_->accuracy, in_space, e)) return e;
  impl_->gathered.fetch_add(1, std::memory_order_relaxed);
  return impl_->gather(thread, point, normal);
}

const CacheStatistics& IrradianceCache::statistics() const { return impl_->stats; }

std::size_t IrradianceCache::gathered() const { return impl_->gathered.load(std::memory_order_relaxed); }

std::vector<CacheQuery> camera_queries(const Geometry& geometry, const Camera& camera, int threads) {
  // The pixels' corners.
  const int columns = camera.image_width() + 1, rows = camera.image_height() + 1;
  std::vector<std::vector<CacheQuery>> lines(static_cast<size_t>(rows));
  run_items(rows, thread_count(threads), [&](int, int y) {
    std::vector<CacheQuery>& line = lines[static_cast<size_t>(y)];
    for (int x = 0; x < columns; ++x)
      if (const std::optional<Hit> hit = geometry.intersect(camera.ray(x, y)); hit && !hit->back)
        line.push_back({hit->point, hit->normal, lattice_level(x, y)});
  });
  std::vector<CacheQuery> queries;
  for (const std::vector<CacheQuery>& line : lines) queries.insert(queries.end(), line.begin(), line.end());
  return queries;
}

}  // namespace renderer

