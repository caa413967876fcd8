#include "renderer/tracing/light_selection.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace renderer {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The smallest share a band counts with: a sampled table may miss a faint lobe, and a light
// must keep a chance wherever it may give light.
constexpr float kLeastShare = 1.0f / 1024;

// A light's emission made safe to build on: a value that is not a finite number is unknown,
// and an unknown intensity or share counts as the largest.
LightEmission sanitized(const LightEmission& e) {
  LightEmission s = e;
  if (!(std::isfinite(s.intensity) && s.intensity >= 0)) s.intensity = 1;
  if (s.bands && !(is_finite(s.axis) && length(s.axis) > 0)) s.bands.reset();
  if (s.bands) s.axis = normalize(s.axis);
  return s;
}

}  // namespace

EmissionBands emission_bands(const std::function<double(double x, double y, double z)>& relative) {
  constexpr int kBandDegrees = 180 / kEmissionBands;
  EmissionBands raw{};
  for (int gamma = 0; gamma <= 180; ++gamma) {
    const double g = gamma * kPi / 180;
    double largest = 0;
    for (int c = 0; c < 360; c += 5) {
      const double h = c * kPi / 180;
      // fmax: a value that is not a number adds nothing.
      largest = std::fmax(largest, relative(std::sin(g) * std::cos(h), std::sin(g) * std::sin(h), std::cos(g)));
    }
    // A direction on a band's edge belongs to both bands.
    const int band = std::min(kEmissionBands - 1, gamma / kBandDegrees);
    raw[static_cast<size_t>(band)] = std::max(raw[static_cast<size_t>(band)], static_cast<float>(largest));
    if (gamma % kBandDegrees == 0 && band > 0)
      raw[static_cast<size_t>(band) - 1] = std::max(raw[static_cast<size_t>(band) - 1], static_cast<float>(largest));
  }
  EmissionBands widened{};
  for (int b = 0; b < kEmissionBands; ++b) {
    float v = raw[static_cast<size_t>(b)];
    if (b > 0) v = std::max(v, raw[static_cast<size_t>(b) - 1]);
    if (b + 1 < kEmissionBands) v = std::max(v, raw[static_cast<size_t>(b) + 1]);
    widened[static_cast<size_t>(b)] = v;
  }
  return widened;
}

// A child while the tree is built: its lights' bounds, and where it is.
struct LightTree::Group {
  Vec3 centre, half;
  Vec3 axis;
  double spread = 0;
  EmissionBands envelope{};
  int child = 0;  // as Node::child
};

LightTree::LightTree(const std::vector<Vec3>& positions, const std::vector<LightEmission>& emission, int samples)
    : samples_(std::clamp(samples, 1, kMaxSamples)) {
  active_ = positions.size() > static_cast<size_t>(samples_);
  if (!active_) return;
  std::vector<LightEmission> safe;
  safe.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) safe.push_back(i < emission.size() ? sanitized(emission[i]) : LightEmission{});
  std::vector<int> order;
  for (size_t i = 0; i < positions.size(); ++i)
    if (safe[i].intensity > 0) order.push_back(static_cast<int>(i));
  if (order.empty()) return;  // nothing gives light: select() chooses none
  nodes_.emplace_back();
  if (order.size() > 1) {
    group(positions, safe, order, 0, static_cast<int>(order.size()));
    return;
  }
  // One light alone: the root holds it.
  const Group light = group(positions, safe, order, 0, 1);
  Node& root = nodes_[0];
  root.cx[0] = static_cast<float>(light.centre.x);
  root.cy[0] = static_cast<float>(light.centre.y);
  root.cz[0] = static_cast<float>(light.centre.z);
  root.ax[0] = static_cast<float>(light.axis.x);
  root.ay[0] = static_cast<float>(light.axis.y);
  root.az[0] = static_cast<float>(light.axis.z);
  root.live[0] = 1;
  root.child[0] = light.child;
  root.envelope[0] = light.envelope;
}

namespace {

// Splits order[begin, end) at `middle` along the longest side of its lights' box: the
// lights before `middle` are those first along it, ties broken by the light's index, so
// that the halves are the same on every standard library.
void split_along_longest(const std::vector<Vec3>& positions, std::vector<int>& order, int begin, int middle, int end) {
  Vec3 lo = positions[static_cast<size_t>(order[static_cast<size_t>(begin)])], hi = lo;
  for (int i = begin; i < end; ++i) {
    const Vec3& p = positions[static_cast<size_t>(order[static_cast<size_t>(i)])];
    lo = lower(lo, p);
    hi = upper(hi, p);
  }
  const Vec3 extent = hi - lo;
  const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : extent.y >= extent.z ? 1 : 2;
  std::nth_element(order.begin() + begin, order.begin() + middle, order.begin() + end, [&](int a, int b) {
    const double pa = positions[static_cast<size_t>(a)][axis], pb = positions[static_cast<size_t>(b)][axis];
    return pa < pb || (pa == pb && a < b);
  });
}

}  // namespace

// The child that holds the lights order[begin, end): the light itself, or a node (made here,
// with its own children) of up to four groups split at medians of their boxes' longest sides.
LightTree::Group LightTree::group(const std::vector<Vec3>& positions, const std::vector<LightEmission>& emission,
                                  std::vector<int>& order, int begin, int end) {
  Group g;
  // The box, the cone of the directional lights' axes (around their mean, as wide as the
  // farthest) and the envelope, from the lights themselves.
  Vec3 lo = positions[static_cast<size_t>(order[static_cast<size_t>(begin)])], hi = lo, sum;
  bool directional = false;
  for (int i = begin; i < end; ++i) {
    const int light = order[static_cast<size_t>(i)];
    const Vec3& p = positions[static_cast<size_t>(light)];
    lo = lower(lo, p);
    hi = upper(hi, p);
    const LightEmission& e = emission[static_cast<size_t>(light)];
    EmissionBands shares;
    shares.fill(1);
    if (e.bands) {
      if (!directional) g.axis = e.axis;
      directional = true;
      sum += e.axis;
      for (int b = 0; b < kEmissionBands; ++b) {
        const float share = (*e.bands)[static_cast<size_t>(b)];
        shares[static_cast<size_t>(b)] = std::isfinite(share) ? std::max(share, kLeastShare) : 1.0f;
      }
      // Beyond a bound on the angle, unless the group is the light itself (its angle is exact).
      if (end - begin > 1)
        for (int b = kEmissionBands - 2; b >= 0; --b)
          shares[static_cast<size_t>(b)] = std::max(shares[static_cast<size_t>(b)], shares[static_cast<size_t>(b) + 1]);
    }
    for (int b = 0; b < kEmissionBands; ++b)
      g.envelope[static_cast<size_t>(b)] += static_cast<float>(e.intensity * shares[static_cast<size_t>(b)]);
  }
  if (directional) {
    if (length(sum) > 1e-9) g.axis = normalize(sum);
    for (int i = begin; i < end; ++i) {
      const LightEmission& e = emission[static_cast<size_t>(order[static_cast<size_t>(i)])];
      if (e.bands) g.spread = std::max(g.spread, std::acos(std::clamp(dot(g.axis, e.axis), -1.0, 1.0)));
    }
  }
  g.centre = (lo + hi) * 0.5;
  g.half = (hi - lo) * 0.5;
  if (end - begin == 1) {
    g.child = -1 - order[static_cast<size_t>(begin)];
    return g;
  }
  // Four groups: halves, then halves of each (a group of four lights or fewer: one each).
  int bounds[5];
  int parts = 0;
  const int n = end - begin;
  if (n <= 4) {
    for (int i = 0; i <= n; ++i) bounds[i] = begin + i;
    parts = n;
  } else {
    const int middle = begin + n / 2;
    bounds[0] = begin;
    bounds[1] = begin + (middle - begin) / 2;
    bounds[2] = middle;
    bounds[3] = middle + (end - middle) / 2;
    bounds[4] = end;
    split_along_longest(positions, order, begin, middle, end);
    split_along_longest(positions, order, begin, bounds[1], middle);
    split_along_longest(positions, order, middle, bounds[3], end);
    parts = 4;
  }
  const int index = static_cast<int>(nodes_.size()) - 1;
  g.child = index;
  for (int c = 0; c < parts; ++c) {
    if (bounds[c + 1] - bounds[c] > 1) nodes_.emplace_back();  // the child's own node, filled by group()
    const Group child = group(positions, emission, order, bounds[c], bounds[c + 1]);
    Node& node = nodes_[static_cast<size_t>(index)];
    node.cx[c] = static_cast<float>(child.centre.x);
    node.cy[c] = static_cast<float>(child.centre.y);
    node.cz[c] = static_cast<float>(child.centre.z);
    // Rounded up, so that the box in single precision still holds every light.
    const Vec3 h = child.half * (1 + 1e-6) +
                   Vec3{std::abs(child.centre.x), std::abs(child.centre.y), std::abs(child.centre.z)} * 1e-6;
    node.hx[c] = static_cast<float>(h.x);
    node.hy[c] = static_cast<float>(h.y);
    node.hz[c] = static_cast<float>(h.z);
    node.radius[c] = static_cast<float>(length(h));
    node.ax[c] = static_cast<float>(child.axis.x);
    node.ay[c] = static_cast<float>(child.axis.y);
    node.az[c] = static_cast<float>(child.axis.z);
    node.spread[c] = static_cast<float>(child.spread);
    node.live[c] = 1;
    node.child[c] = child.child;
    node.envelope[c] = child.envelope;
  }
  return g;
}

namespace {

// Four lanes of single precision: SSE where there is SSE, lane by lane elsewhere.
#if defined(__SSE2__)
struct F4 {
  __m128 v;
};
inline F4 load(const float* p) { return {_mm_loadu_ps(p)}; }
inline F4 splat(float x) { return {_mm_set1_ps(x)}; }
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline F4 sqrt(F4 a) { return {_mm_sqrt_ps(a.v)}; }
inline F4 min(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
inline F4 max(F4 a, F4 b) { return {_mm_max_ps(a.v, b.v)}; }
inline F4 abs(F4 a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
inline F4 greater(F4 a, F4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }  // all ones where a > b
inline F4 where(F4 mask, F4 a, F4 b) { return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))}; }
inline void store(F4 a, float* p) { _mm_storeu_ps(p, a.v); }
inline void store_int(F4 a, int* p) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_cvttps_epi32(a.v)); }
#else
struct F4 {
  float v[4];
};
template <class Op>
inline F4 lanes(F4 a, F4 b, Op op) {
  F4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = op(a.v[i], b.v[i]);
  return r;
}
inline F4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline F4 splat(float x) { return {{x, x, x, x}}; }
inline F4 operator+(F4 a, F4 b) { return lanes(a, b, [](float x, float y) { return x + y; }); }
inline F4 operator-(F4 a, F4 b) { return lanes(a, b, [](float x, float y) { return x - y; }); }
inline F4 operator*(F4 a, F4 b) { return lanes(a, b, [](float x, float y) { return x * y; }); }
inline F4 operator/(F4 a, F4 b) { return lanes(a, b, [](float x, float y) { return x / y; }); }
inline F4 sqrt(F4 a) { return lanes(a, a, [](float x, float) { return std::sqrt(x); }); }
inline F4 min(F4 a, F4 b) { return lanes(a, b, [](float x, float y) { return y < x ? y : x; }); }
inline F4 max(F4 a, F4 b) { return lanes(a, b, [](float x, float y) { return x < y ? y : x; }); }
inline F4 abs(F4 a) { return lanes(a, a, [](float x, float) { return std::abs(x); }); }
inline F4 greater(F4 a, F4 b) { return lanes(a, b, [](float x, float y) { return x > y ? 1.0f : 0.0f; }); }
inline F4 where(F4 mask, F4 a, F4 b) {
  F4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = mask.v[i] != 0 ? a.v[i] : b.v[i];
  return r;
}
inline void store(F4 a, float* p) {
  for (int i = 0; i < 4; ++i) p[i] = a.v[i];
}
inline void store_int(F4 a, int* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<int>(a.v[i]);
}
#endif

// acos within 7e-5 (Abramowitz and Stegun 4.4.45): the angles only pick a band.
inline F4 rough_acos(F4 x) {
  const F4 a = min(splat(1), abs(x));
  const F4 r = sqrt(splat(1) - a) *
               (splat(1.5707288f) + a * (splat(-0.2121144f) + a * (splat(0.0742610f) - splat(0.0187293f) * a)));
  return where(greater(splat(0), x), splat(static_cast<float>(kPi)) - r, r);
}

}  // namespace

int LightTree::select(const Vec3& point, const Vec3& normal, double u, LightChoice* chosen) const {
  if (nodes_.empty()) return 0;
  const F4 px = splat(static_cast<float>(point.x)), py = splat(static_cast<float>(point.y)),
           pz = splat(static_cast<float>(point.z));
  const F4 nx = splat(static_cast<float>(normal.x)), ny = splat(static_cast<float>(normal.y)),
           nz = splat(static_cast<float>(normal.z));
  const F4 anx = abs(nx), any = abs(ny), anz = abs(nz);
  // The four children's estimated contributions at the point: each one's envelope at the
  // band of the smallest angle from its lights' axes to the point, over the squared
  // distance, times a bound on the receiver's cosine; 0 for an empty slot, or a box wholly
  // behind the surface (kept within the rounding of single precision).
  auto weigh = [&](const Node& node, float out[4]) {
    const F4 vx = load(node.cx) - px, vy = load(node.cy) - py, vz = load(node.cz) - pz;
    const F4 along = nx * vx + ny * vy + nz * vz;
    const F4 reach = anx * load(node.hx) + any * load(node.hy) + anz * load(node.hz);
    const F4 front = greater(along + reach, splat(-1e-5f) * (abs(vx) + abs(vy) + abs(vz) + reach));
    const F4 d2 = vx * vx + vy * vy + vz * vz;
    const F4 radius = load(node.radius);
    const F4 r2 = radius * radius;
    // Inside a box's sphere every direction may occur; the distance stays an estimate that
    // does not grow without bound.
    const F4 softened = d2 + splat(0.5f) * r2 + splat(1e-20f), d = sqrt(d2 + splat(1e-30f));
    // One division for both reciprocals.
    const F4 q = splat(1) / (d * softened);
    const F4 falloff = q * d, inv = q * softened;
    // The sine of the sphere's half-angle seen from the point, and (from above) the angle.
    const F4 sin_u = min(splat(1), radius * inv);
    const F4 half_angle = sin_u * (splat(1) + sin_u * sin_u * (splat(1.0f / 6) + splat(0.4f) * sin_u * sin_u));
    // cos(angle to the normal - half-angle) <= cos + sin.
    const F4 receiver = min(splat(1), max(splat(1e-6f), along * inv + sin_u));
    const F4 c = (load(node.ax) * vx + load(node.ay) * vy + load(node.az) * vz) * (splat(0) - inv);
    // The cone's and the sphere's widths taken off the angle from the cone's axis; none
    // left inside the sphere.
    F4 angle = rough_acos(c) - load(node.spread) - half_angle;
    angle = where(greater(d2, r2), angle, splat(0));
    const F4 band = min(splat(kEmissionBands - 1), max(splat(0), angle * splat(static_cast<float>(kEmissionBands / kPi))));
    int bands[4];
    store_int(band, bands);
    const float emitter[4] = {node.envelope[0][static_cast<size_t>(bands[0])], node.envelope[1][static_cast<size_t>(bands[1])],
                              node.envelope[2][static_cast<size_t>(bands[2])], node.envelope[3][static_cast<size_t>(bands[3])]};
    const F4 live = greater(load(node.live), splat(0));
    store(where(live, where(front, load(emitter) * receiver * falloff, splat(0)), splat(0)), out);
  };
  const double k = samples_;
  double strata[kMaxSamples];
  for (int j = 0; j < samples_; ++j) strata[j] = (j + u) / k;
  // Level by level, so that the nodes of one level are weighed side by side rather than
  // one after the other: each entry a node, the strata [a, b) that fall into it and the
  // node's share [low, low + chance) of the unit interval. An entry holds one stratum at
  // least, so a level has samples() entries at most.
  struct Entry {
    int node, a, b;
    double low, chance;
  };
  Entry levels[2][kMaxSamples];
  Entry* level = levels[0];
  Entry* below = levels[1];
  int entries = 1, count = 0;
  level[0] = {0, 0, samples_, 0.0, 1.0};
  while (entries > 0) {
    // All of a level's nodes weighed first: their long chains of arithmetic overlap.
    float weights[kMaxSamples][4];
    for (int i = 0; i < entries; ++i) weigh(nodes_[static_cast<size_t>(level[i].node)], weights[i]);
    int next = 0;
    for (int i = 0; i < entries; ++i) {
      const Entry& e = level[i];
      const Node& node = nodes_[static_cast<size_t>(e.node)];
      const float* weight = weights[i];
      const double total = static_cast<double>(weight[0]) + weight[1] + weight[2] + weight[3];
      if (!(total > 0)) continue;  // nothing below reaches the point
      // Each child's end in the node's interval; the last with a weight takes the rest (what
      // rounding leaves included). The strata are in order: each child takes those before
      // its end.
      const double scale = e.chance / total;
      double low = e.low, before = 0;
      int a = e.a;
      for (int c = 0; c < 4 && a < e.b; ++c) {
        if (!(weight[c] > 0)) continue;
        before += weight[c];
        const double high = before >= total ? e.low + e.chance : e.low + before * scale;
        int b = a;
        while (b < e.b && strata[b] < high) ++b;
        if (b > a) {
          const double chance = weight[c] * scale;
          if (node.child[c] < 0)
            chosen[count++] = {static_cast<size_t>(-1 - node.child[c]), (b - a) / (k * chance)};
          else
            below[next++] = {node.child[c], a, b, low, chance};
        }
        a = b;
        low = high;
      }
    }
    std::swap(level, below);
    entries = next;
  }
  return count;
}

}  // namespace renderer
