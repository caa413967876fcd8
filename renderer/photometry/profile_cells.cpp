#include "renderer/photometry/profile_cells.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace renderer {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kToDegrees = 180.0 / kPi;
// Angles this far past an axis's end count as the end: the arctangent below is good to 2e-8 rad
// (1.2e-6 degrees), and a direction exactly along a boundary must not fall off it.
constexpr double kSlack = 2e-6;

// Two doubles or four floats at once (GCC and Clang vector extensions: SSE2 on x86-64, NEON on
// ARM); a sample's two angles and its four planes each take one lane.
typedef double D2 __attribute__((vector_size(16)));
typedef long long L2 __attribute__((vector_size(16)));
typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));
typedef int I2 __attribute__((vector_size(8)));
typedef float F2 __attribute__((vector_size(8)));

inline F4 load4(const float* p) noexcept {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// atan2(y, x) of both lanes, in [-pi, pi], 0 for (0, 0), from the squares y2 = y^2 and
// x2 = x^2 and the signs of y and x: Hastings' polynomial of degree 17 for atan on [0, 1]
// (|error| < 2e-8) in Estrin's order. Working from squares takes the square roots (of a length
// and of the ratio) off the chain of dependent operations: the ratio's root runs beside the
// polynomial. The octant is chosen without a branch (a branch on it mispredicts half the time).
inline D2 atan2_squares(D2 y2, D2 x2, D2 y, D2 x) noexcept {
  // Constants spelled out as vectors: a scalar operand would be widened at run time.
  const L2 magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  const D2 tiny = {1e-300, 1e-300}, zero = {0, 0}, one = {1, 1};
  const D2 c1 = {0.3333314528, 0.3333314528}, c2 = {0.1999355085, 0.1999355085};
  const D2 c3 = {0.1420889944, 0.1420889944}, c4 = {0.1065626393, 0.1065626393};
  const D2 c5 = {0.0752896400, 0.0752896400}, c6 = {0.0429096138, 0.0429096138};
  const D2 c7 = {0.0161657367, 0.0161657367}, c8 = {0.0028662257, 0.0028662257};
  const D2 quarter = {kPi / 2, kPi / 2}, half = {kPi, kPi};
  const L2 steep = y2 > x2;
  D2 hi = steep ? y2 : x2;
  const D2 lo = steep ? x2 : y2;
  hi = hi > tiny ? hi : tiny;
  const D2 s = lo / hi;  // the ratio squared, in [0, 1]
  const D2 a = {std::sqrt(s[0]), std::sqrt(s[1])};
  const D2 s2 = s * s, s4 = s2 * s2;
  const D2 p01 = one - c1 * s, p23 = c2 - c3 * s;
  const D2 p45 = c4 - c5 * s, p67 = c6 - c7 * s;
  const D2 low = p01 + p23 * s2, high = p45 + p67 * s2;
  D2 r = a * (low + s4 * (high + c8 * s4));
  r = steep ? quarter - r : r;
  r = x < zero ? half - r : r;
  return (D2)(((L2)r & magnitude) | ((L2)y & ~magnitude));  // the sign of y
}

// Hermite weights of y0, s0, y1, s1 at t over the four lanes, as (a t + b) t^2 + (c t + d):
// two short chains instead of one long one. Exact at t = 0 and t = 1.
inline F4 hermite_weights(float t) noexcept {
  const F4 a = {2, 1, -2, 1}, b = {-3, -2, 3, -1}, c = {0, 1, 0, 0}, d = {1, 0, 0, 0};
  const F4 tt = {t, t, t, t};
  return (a * tt + b) * (tt * tt) + (c * tt + d);
}

// NaN gives lo: an index made from the result stays inside the table.
inline double clamp(double x, double lo, double hi) noexcept {
  x = x > lo ? x : lo;
  return x < hi ? x : hi;
}

inline float clamp01(float f) noexcept {
  f = f < 0 ? 0.0f : f;
  return f > 1 ? 1.0f : f;
}

// The one-sided tangent at an open end from this step's difference b and the next one's c,
// limited as the table limits it so that the end step stays monotone.
inline float open_end(float b, float c, float p, float q) noexcept {
  const float m = p * b + q * c;
  if (m * b <= 0) return 0;
  if (b * c <= 0 && std::fabs(m) > 3 * std::fabs(b)) return 3 * b;
  return m;
}

}  // namespace

void ProfileCells::Axis::build(const std::vector<double>& nodes, bool evenly_spaced) {
  node = nodes;
  last = static_cast<int>(node.size()) - 2;
  lo = node.front();
  hi = node.back();
  const std::size_t cells = node.size() - 1;
  inv_step.resize(cells);
  double smallest = hi - lo;
  for (std::size_t i = 0; i < cells; ++i) {
    inv_step[i] = 1.0 / (node[i + 1] - node[i]);
    smallest = std::min(smallest, node[i + 1] - node[i]);
  }
  // Even steps: one bucket per cell. Uneven: buckets no wider than the smallest step, within
  // reason, so that the walk from a bucket's cell is a step or two.
  std::size_t buckets = cells;
  even = evenly_spaced;
  if (!even)
    buckets = std::min<std::size_t>(static_cast<std::size_t>(std::ceil((hi - lo) / smallest)), 16 * cells + 1);
  bucket_scale = static_cast<double>(buckets) / (hi - lo);
  bucket_cell.resize(buckets);
  std::size_t i = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const double start = lo + static_cast<double>(b) / bucket_scale;
    while (i + 1 < cells && node[i + 1] <= start) ++i;
    bucket_cell[b] = static_cast<std::uint32_t>(i);
  }
}

ProfileCells::ProfileCells(const Source& s)
    : type_(s.type), periodic_(s.periodic), hermite_(s.hermite), h_scale_(s.clockwise ? -kToDegrees : kToDegrees) {
  const std::vector<double>& vn = *s.vertical;
  const std::vector<double>& hn = *s.horizontal;
  const std::vector<double>& values = *s.values;
  const std::size_t nv = vn.size(), nh = hn.size();
  v_.build(vn, s.vertical_even);
  h_.build(hn, s.horizontal_even);

  bool alike = true;
  for (std::size_t k = 1; k < nh && alike; ++k)
    alike = std::equal(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(nv),
                       values.begin() + static_cast<std::ptrdiff_t>(k * nv));
  width_ = alike ? 1 : nh + 2;
  // The stored plane at entry e = m + 1 of a run, m in [-1, nh].
  auto plane_at = [&](std::size_t e) -> std::size_t {
    if (width_ == 1) return 0;
    const long m = static_cast<long>(e) - 1;
    if (periodic_) {  // the closing node is the first plane again
      const long n = static_cast<long>(nh) - 1;
      return static_cast<std::size_t>(((m % n) + n) % n);
    }
    return static_cast<std::size_t>(std::clamp(m, 0L, static_cast<long>(nh) - 1));
  };
  auto relative = [&](double candela) { return static_cast<float>(std::min(1.0, candela * s.inv_peak)); };
  rows_.resize((nv - 1) * 4 * width_);
  for (std::size_t i = 0; i + 1 < nv; ++i) {
    float* row = &rows_[i * 4 * width_];
    const double len = vn[i + 1] - vn[i];
    for (std::size_t e = 0; e < width_; ++e) {
      const std::size_t k = plane_at(e);
      const double* p = &values[k * nv];
      const double* m = s.hermite ? &(*s.vertical_tangents)[k * nv] : nullptr;
      row[e] = relative(p[i]);
      row[width_ + e] = m ? static_cast<float>(len * m[i] * s.inv_peak) : 0.0f;
      row[2 * width_ + e] = relative(p[i + 1]);
      row[3 * width_ + e] = m ? static_cast<float>(len * m[i + 1] * s.inv_peak) : 0.0f;
    }
  }

  // The table's horizontal tangents, d the secant of a step of length L between the secants of
  // the steps beside it (P before, N after): interior ones are weighted harmonic means with
  // weights w1 = 2L + P, w2 = L + 2P (start) and 2N + L, N + 2L (end); open ends the one-sided
  // three-point estimate. Written for differences of values instead of secants.
  horizontal_.resize(nh - 1);
  for (std::size_t j = 0; j + 1 < nh; ++j) {
    HorizontalCell& c = horizontal_[j];
    c.has_prev = j > 0 || periodic_;
    c.has_next = j + 2 < nh || periodic_;
    const double L = hn[j + 1] - hn[j];
    const double P = !c.has_prev ? 0 : j > 0 ? hn[j] - hn[j - 1] : hn[j] - (hn[nh - 2] - 360);
    const double N = !c.has_next ? 0 : j + 2 < nh ? hn[j + 2] - hn[j + 1] : hn[1] + 360 - hn[j + 1];
    double p0 = 1, q0 = 0, p1 = 1, q1 = 0;
    if (c.has_prev) {
      const double w1 = 2 * L + P, w2 = L + 2 * P;
      p0 = w1 * P / (L * (w1 + w2));
      q0 = w2 / (w1 + w2);
    } else if (c.has_next) {
      p0 = (2 * L + N) / (L + N);
      q0 = -L * L / (N * (L + N));
    }
    if (c.has_next) {
      const double w1 = 2 * N + L, w2 = N + 2 * L;
      p1 = w1 / (w1 + w2);
      q1 = w2 * N / (L * (w1 + w2));
    } else if (c.has_prev) {
      p1 = (2 * L + P) / (L + P);
      q1 = -L * L / (P * (L + P));
    }
    c.p[0] = static_cast<float>(p0);
    c.q[0] = static_cast<float>(q0);
    c.p[1] = static_cast<float>(p1);
    c.q[1] = static_cast<float>(q1);
  }
  v_min_ = v_.lo - kSlack;
  v_max_ = v_.hi + kSlack;
  h_min_ = h_.lo - kSlack;
  h_max_ = h_.hi + kSlack;
  // Evenly spaced: radians to cells in one multiplication and one subtraction per lane.
  both_even_ = v_.even && h_.even;
  to_cells_ = D2{kToDegrees * v_.bucket_scale, h_scale_ * h_.bucket_scale};
  cells_at_zero_ = D2{v_.lo * v_.bucket_scale, h_.lo * h_.bucket_scale};
  cells_ = D2{static_cast<double>(v_.last + 1), static_cast<double>(h_.last + 1)};
  u_min_ = D2{-kSlack * v_.bucket_scale, -kSlack * h_.bucket_scale};
  u_max_ = cells_ - u_min_;
  cells_round_ = 360 * h_.bucket_scale;
  last2_ = I2{v_.last, h_.last};
  // Whether every direction's horizontal angle lies in the table: then a single plane needs no
  // horizontal angle at all.
  if (!periodic_) {
    const double reach = type_ == PhotometricType::B ? 90 : 180;
    covers_all_ = h_.lo <= -reach + 1e-3 && h_.hi >= reach - 1e-3;
  }
}

inline float ProfileCells::vertical_at(int i, float t) const noexcept {
  const float* c = &rows_[static_cast<std::size_t>(i) * 4];
  if (!hermite_) return clamp01(c[0] * (1 - t) + c[2] * t);
  const F4 g = load4(c) * hermite_weights(t);
  return clamp01((g[0] + g[1]) + (g[2] + g[3]));
}

// Tangents at a horizontal cell with an open end (types A and B), as the table has them.
float ProfileCells::open_ends(const HorizontalCell& c, const float f[4], const float w[4]) const noexcept {
  const float a = f[1] - f[0], b = f[2] - f[1], d = f[3] - f[2];
  auto interior = [](float x, float y, float p, float q) {
    return x * y > 0 ? x * y / (p * y + q * x) : 0.0f;
  };
  float m0 = b, m1 = b;
  if (c.has_prev) m0 = interior(a, b, c.p[0], c.q[0]);
  else if (c.has_next) m0 = open_end(b, d, c.p[0], c.q[0]);
  if (c.has_next) m1 = interior(b, d, c.p[1], c.q[1]);
  else if (c.has_prev) m1 = open_end(b, a, c.p[1], c.q[1]);
  return clamp01(w[0] * f[1] + w[1] * m0 + w[2] * f[2] + w[3] * m1);
}

inline float ProfileCells::interpolate(int i, int j, float tv, float th) const noexcept {
  const std::size_t w = width_;
  const float* r = &rows_[static_cast<std::size_t>(i) * 4 * w + static_cast<std::size_t>(j)];
  const F4 y0 = load4(r), s0 = load4(r + w), y1 = load4(r + 2 * w), s1 = load4(r + 3 * w);
  F4 f;  // the planes j - 1, j, j + 1, j + 2 at v
  if (!hermite_) {
    f = y0 * (1 - tv) + y1 * tv;
    return clamp01(f[1] * (1 - th) + f[2] * th);
  }
  const F4 wv = hermite_weights(tv);
  f = wv[0] * y0 + wv[1] * s0 + wv[2] * y1 + wv[3] * s1;
  const HorizontalCell& c = horizontal_[static_cast<std::size_t>(j)];
  const F4 wh = hermite_weights(th);
  if (!(c.has_prev && c.has_next)) {
    const float fs[4] = {f[0], f[1], f[2], f[3]}, ws[4] = {wh[0], wh[1], wh[2], wh[3]};
    return open_ends(c, fs, ws);
  }
  // Both tangents in two lanes: (a, b) -> start, (b, c) -> end, a, b, c the three steps. The
  // weighted harmonic mean where the two steps share a sign, else 0, without a branch: the
  // denominator then has their sign, and where they do not the numerator is 0.
  const F4 before = __builtin_shufflevector(f, f, 1, 2, 3, 3) - f;       // a, b, c, 0
  const F4 after = __builtin_shufflevector(before, before, 1, 2, 3, 3);  // b, c, 0, 0
  const F4 zero = {0, 0, 0, 0}, tiny = {1e-30f, 1e-30f, 1e-30f, 1e-30f};
  const I4 magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  F4 num = before * after;
  num = num > zero ? num : zero;
  F4 den = load4(c.p) * after + load4(c.q) * before;
  den = (F4)((I4)den & magnitude);
  den = den > tiny ? den : tiny;
  const F4 m = (F4)(((I4)(num / den) & magnitude) | ((I4)after & ~magnitude));
  const F4 g = __builtin_shufflevector(f, m, 1, 4, 2, 5) * wh;  // f0, m0, f1, m1 weighted
  return clamp01((g[0] + g[1]) + (g[2] + g[3]));
}

float ProfileCells::sample(double v, double h) const noexcept {
  float tv, th = 0;
  const int i = v_.locate(v, tv);
  if (width_ == 1) return vertical_at(i, tv);
  const int j = h_.locate(h, th);
  return interpolate(i, j, tv, th);
}

float ProfileCells::toward(double x, double y, double z) const noexcept {
  const double xx = x * x, yy = y * y, zz = z * z;
  const double len2 = xx + yy + zz;
  if (!(len2 > 0) || !std::isfinite(len2)) return 0;
  // Lane 0 the vertical angle, lane 1 the horizontal one.
  D2 angles;
  switch (type_) {
    case PhotometricType::C:  // V = atan2(hypot(x, y), z), H = atan2(y, x)
      angles = atan2_squares(D2{xx + yy, yy}, D2{zz, xx}, D2{1, y}, D2{z, x});
      break;
    case PhotometricType::B:  // V = atan2(y, z), H = atan2(x, hypot(y, z))
      angles = atan2_squares(D2{yy, xx}, D2{zz, yy + zz}, D2{y, x}, D2{z, 1});
      break;
    case PhotometricType::A:  // V = atan2(y, hypot(x, z)), H = atan2(x, z)
    default:
      angles = atan2_squares(D2{yy, xx}, D2{xx + zz, zz}, D2{y, x}, D2{1, z});
      break;
  }
  if (!both_even_) {  // angles in degrees, cells found through the buckets
    double v = angles[0] * kToDegrees;
    if (!(v >= v_min_ && v <= v_max_)) return 0;
    v = clamp(v, v_.lo, v_.hi);
    if (width_ == 1 && (periodic_ || covers_all_)) return sample(v, 0);
    double h = angles[1] * h_scale_;
    if (periodic_) {
      // h is in [-180, 180] and the circle starts at h_.lo in [0, 360).
      h += h < h_.lo ? 360 : 0;
      h += h < h_.lo ? 360 : 0;
      h = clamp(h, h_.lo, h_.hi);
    } else {
      if (!(h >= h_min_ && h <= h_max_)) return 0;
      h = clamp(h, h_.lo, h_.hi);
    }
    return sample(v, h);
  }
  // Evenly spaced axes: both angles straight into cell units, u in [0, cells] on each axis.
  D2 u = angles * to_cells_ - cells_at_zero_;
  if (!(u[0] >= u_min_[0] && u[0] <= u_max_[0])) return 0;
  if (periodic_) {
    u[1] += u[1] < 0 ? cells_round_ : 0;
    u[1] += u[1] < 0 ? cells_round_ : 0;
  } else if (!(width_ == 1 && covers_all_) && !(u[1] >= u_min_[1] && u[1] <= u_max_[1])) {
    return 0;
  }
  const D2 zero = {0, 0};
  u = u > zero ? u : zero;
  u = u < cells_ ? u : cells_;
  // At an axis's far end the cell is the last one and t is 1. Rounding that puts a node a hair
  // into the cell after it counts as the node, so that nodes stay exact.
  I2 cell = __builtin_convertvector(u, I2);
  cell = cell < last2_ ? cell : last2_;
  F2 t = __builtin_convertvector(u - __builtin_convertvector(cell, D2), F2);
  const F2 snap = {1e-6f, 1e-6f}, none = {0, 0};
  t = t < snap ? none : t;
  if (width_ == 1) return vertical_at(cell[0], t[0]);
  return interpolate(cell[0], cell[1], t[0], t[1]);
}

float ProfileCells::at(double v, double h) const noexcept {
  if (!std::isfinite(v) || !std::isfinite(h)) return 0;
  if (!(v >= v_min_ && v <= v_max_)) return 0;
  v = clamp(v, v_.lo, v_.hi);
  if (periodic_) {
    double r = h - h_.lo;
    r -= 360 * std::floor(r / 360);
    h = std::min(h_.lo + r, h_.hi);
  } else {
    double r = h + 180;
    r -= 360 * std::floor(r / 360);
    h = r - 180;
    // -180 and 180 are one direction.
    if (h < h_min_ && std::fabs(h + 180) <= 1e-3 && h_.hi >= 180 - kSlack) h = h_.hi;
    if (!(h >= h_min_ && h <= h_max_)) return 0;
    h = clamp(h, h_.lo, h_.hi);
  }
  return sample(v, h);
}

}  // namespace renderer
