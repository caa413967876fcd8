// The common data model of photometric files, its checks, its luminous flux, and the sampled
// table the renderer looks up per shading sample.
#include "renderer/photometry/photometric_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace renderer {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
// Angles closer than this are the same angle (files write 89.999 and 90 for one plane).
constexpr double kAngleEps = 1e-3;
// Far above any luminaire (the brightest searchlights reach about 1e10 cd) and far inside a
// float, so that neither the table's cubic interpolation nor the renderer's float samples of
// candela can overflow.
constexpr double kMaxCandela = 1e15;

bool near(double a, double b) { return std::fabs(a - b) <= kAngleEps; }

std::string format_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

const char* to_string(ProfileFormat format) noexcept {
  switch (format) {
    case ProfileFormat::Ies: return "IES";
    case ProfileFormat::Eulumdat: return "EULUMDAT";
    case ProfileFormat::Unknown: break;
  }
  return "unknown";
}

const char* to_string(PhotometricType type) noexcept {
  switch (type) {
    case PhotometricType::C: return "C";
    case PhotometricType::B: return "B";
    case PhotometricType::A: return "A";
  }
  return "?";
}

const char* to_string(Symmetry symmetry) noexcept {
  switch (symmetry) {
    case Symmetry::Rotational: return "rotational";
    case Symmetry::Quadrant: return "quadrant";
    case Symmetry::Bilateral0To180: return "bilateral_0_180";
    case Symmetry::Bilateral90To270: return "bilateral_90_270";
    case Symmetry::Full: return "full";
    case Symmetry::Lateral: return "lateral";
    case Symmetry::None: return "none";
  }
  return "?";
}

// ---------------------------------------------------------------------------------------------
// Text helpers shared by the readers.

namespace detail {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view strip_bom(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    text.remove_prefix(3);
  return text;
}

bool parse_number(std::string_view token, double& out) noexcept {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return false;
  // from_chars reads "inf" and "nan" too; a number starts with a digit, a sign or a point.
  char c = token.front() == '-' && token.size() > 1 ? token[1] : token.front();
  if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
  if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string quote(std::string_view token) {
  std::string s = "'";
  std::size_t n = 0;
  for (char ch : token) {
    if (++n > 24) {
      s += "...";
      break;
    }
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      s += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return s + "'";
}

NumberCursor::NumberCursor(std::string_view text, std::string path, int first_line, bool commas_separate)
    : text_(text), path_(std::move(path)), line_(first_line), token_line_(first_line), commas_(commas_separate) {}

bool NumberCursor::next_token(std::string_view& token) {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == '\n') {
      ++line_;
    } else if (c == '\r') {
      if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n') ++line_;
    } else if (!(c == ' ' || c == '\t' || c == '\f' || c == '\v' || (commas_ && c == ','))) {
      break;
    }
    ++pos_;
  }
  if (pos_ >= text_.size()) return false;
  std::size_t start = pos_;
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || (commas_ && c == ',')) break;
    ++pos_;
  }
  token = text_.substr(start, pos_ - start);
  token_line_ = line_;
  return true;
}

bool NumberCursor::at_end() {
  std::size_t pos = pos_;
  int line = line_, token_line = token_line_;
  std::string_view token;
  bool found = next_token(token);
  pos_ = pos;
  line_ = line;
  token_line_ = token_line;
  return !found;
}

void NumberCursor::fail(int line, const std::string& message) {
  if (error_.empty()) error_ = path_ + ":" + std::to_string(line) + ": " + message;
}

double NumberCursor::number(std::string_view what) {
  if (!ok()) return 0;
  std::string_view token;
  if (!next_token(token)) {
    fail(token_line_, "expected " + std::string(what) + ", found the end of the file");
    return 0;
  }
  double v = 0;
  if (parse_number(token, v)) return v;
  if (!commas_ && std::count(token.begin(), token.end(), ',') == 1 && token.find('.') == std::string_view::npos) {
    std::string dotted(token);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    if (parse_number(dotted, v)) return v;
  }
  fail(token_line_, "expected " + std::string(what) + ", found " + quote(token));
  return 0;
}

long NumberCursor::integer(std::string_view what, long min, long max) {
  double v = number(what);
  if (!ok()) return 0;
  if (v != std::floor(v) || v < static_cast<double>(min) || v > static_cast<double>(max)) {
    fail(token_line_, "expected " + std::string(what) + " (a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + "), found " + format_number(v));
    return 0;
  }
  return static_cast<long>(v);
}

void NumberCursor::angles(const std::string& plural, const std::string& one, long count, double lo, double hi,
                          std::vector<double>& out) {
  out.clear();
  if (!ok()) return;
  out.reserve(static_cast<std::size_t>(count));
  for (long k = 0; k < count && ok(); ++k) {
    if (at_end()) {
      fail(line(), "expected " + std::to_string(count) + " " + plural + ", found " + std::to_string(k) +
                       " before the end of the file");
      return;
    }
    const double a = number(one);
    if (!ok()) return;
    char buf[160];
    if (a < lo - 1e-3 || a > hi + 1e-3) {
      std::snprintf(buf, sizeof buf, "expected %s from %g to %g, found %g", plural.c_str(), lo, hi, a);
      fail(line(), buf);
    } else if (!out.empty() && !(a > out.back())) {
      std::snprintf(buf, sizeof buf, "expected rising %s, found %g after %g", plural.c_str(), a, out.back());
      fail(line(), buf);
    }
    out.push_back(a);
  }
}

void NumberCursor::numbers(std::string_view what, std::size_t count, std::vector<double>& out) {
  out.clear();
  out.reserve(count);
  for (std::size_t k = 0; k < count && ok(); ++k) {
    std::string_view token;
    if (!next_token(token)) {
      fail(token_line_, "expected " + std::to_string(count) + " " + std::string(what) + ", found " + std::to_string(k) +
                      " before the end of the file");
      return;
    }
    double v = 0;
    bool good = parse_number(token, v);
    if (!good && !commas_ && std::count(token.begin(), token.end(), ',') == 1 &&
        token.find('.') == std::string_view::npos) {
      std::string dotted(token);
      std::replace(dotted.begin(), dotted.end(), ',', '.');
      good = parse_number(dotted, v);
    }
    if (!good) {
      fail(token_line_, "expected " + std::to_string(count) + " " + std::string(what) + ", found " + quote(token) +
                            " after " + std::to_string(k));
      return;
    }
    out.push_back(v);
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Symmetry and checks.

ProfileResult<Symmetry> symmetry_from_angles(PhotometricType type, const std::vector<double>& h) {
  if (h.empty()) return ProfileError{"no horizontal angles"};
  const double first = h.front(), last = h.back();
  if (type != PhotometricType::C) {
    if (h.size() == 1) return Symmetry::Rotational;
    return near(first, 0) ? Symmetry::Lateral : Symmetry::None;
  }
  if (h.size() == 1) {
    if (!near(first, 0)) return ProfileError{"a single horizontal angle must be 0, found " + format_number(first)};
    return Symmetry::Rotational;
  }
  if (near(first, 0) && near(last, 90)) return Symmetry::Quadrant;
  if (near(first, 0) && near(last, 180)) return Symmetry::Bilateral0To180;
  if (near(first, 90) && near(last, 270)) return Symmetry::Bilateral90To270;
  if (near(first, 0) && near(last, 360)) return Symmetry::Full;
  if (near(first, 0) && last > 180 && last < 360) {
    // A full circle that leaves out the 360 plane: the gap to 360 is one of its own steps.
    double step = 0;
    for (std::size_t k = 1; k < h.size(); ++k) step = std::max(step, h[k] - h[k - 1]);
    if (360 - last <= step + kAngleEps) return Symmetry::Full;
  }
  return ProfileError{"horizontal angles " + format_number(first) + " to " + format_number(last) +
                      ": expected a single 0, 0 to 90, 0 to 180, 90 to 270 or 0 to 360"};
}

namespace {

struct Range {
  double lo, hi;
};
Range vertical_range(PhotometricType t) {
  if (t == PhotometricType::C) return {0, 180};
  if (t == PhotometricType::B) return {-180, 180};
  return {-90, 90};
}
Range horizontal_range(PhotometricType t) {
  if (t == PhotometricType::C) return {0, 360};
  if (t == PhotometricType::B) return {-90, 90};
  return {-180, 180};
}

std::string check_angles(const std::vector<double>& a, const char* what, Range r) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!std::isfinite(a[k])) return std::string(what) + " angle " + std::to_string(k + 1) + " is not a number";
    if (a[k] < r.lo - kAngleEps || a[k] > r.hi + kAngleEps)
      return std::string(what) + " angle " + format_number(a[k]) + " is outside " + format_number(r.lo) + " to " +
             format_number(r.hi);
    if (k > 0 && !(a[k] > a[k - 1]))
      return std::string(what) + " angles must rise: " + format_number(a[k]) + " follows " + format_number(a[k - 1]);
  }
  return "";
}

bool symmetry_fits(Symmetry s, PhotometricType t, const std::vector<double>& h) {
  auto implied = symmetry_from_angles(t, h);
  if (implied && implied.value() == s) return true;
  // EULUMDAT Isym 0 is a full circle whatever its last plane.
  return t == PhotometricType::C && s == Symmetry::Full && near(h.front(), 0) && h.back() < 360 + kAngleEps;
}

// The horizontal nodes that cover the whole distribution, each naming the stored plane that
// holds its values. Type C: sorted in [0, 360) plus a closing node at first + 360.
struct UnfoldedPlanes {
  std::vector<double> angle;
  std::vector<std::size_t> plane;
  bool periodic = true;
};

UnfoldedPlanes unfold(const PhotometricData& d) {
  UnfoldedPlanes u;
  const auto& h = d.horizontal_angles;
  if (d.type != PhotometricType::C) {
    u.periodic = false;
    if (d.symmetry == Symmetry::Rotational) {
      Range r = horizontal_range(d.type);
      u.angle = {r.lo, r.hi};
      u.plane = {0, 0};
    } else if (d.symmetry == Symmetry::Lateral) {
      for (std::size_t k = h.size(); k-- > 1;) {
        u.angle.push_back(-h[k]);
        u.plane.push_back(k);
      }
      for (std::size_t k = 0; k < h.size(); ++k) {
        u.angle.push_back(h[k]);
        u.plane.push_back(k);
      }
    } else {
      u.angle = h;
      for (std::size_t k = 0; k < h.size(); ++k) u.plane.push_back(k);
    }
    return u;
  }
  // Type C: every image of every stored plane under the symmetry's mirrors, on the circle.
  std::vector<std::pair<double, std::size_t>> images;
  auto add = [&](double a, std::size_t k) {
    a = std::fmod(a, 360.0);
    if (a < 0) a += 360;
    if (a > 360 - kAngleEps) a = 0;
    images.emplace_back(a, k);
  };
  for (std::size_t k = 0; k < h.size(); ++k) {
    add(h[k], k);
    switch (d.symmetry) {
      case Symmetry::Quadrant: add(180 - h[k], k); add(180 + h[k], k); add(360 - h[k], k); break;
      case Symmetry::Bilateral0To180: add(360 - h[k], k); break;
      case Symmetry::Bilateral90To270: add(180 - h[k], k); break;
      default: break;
    }
  }
  // Stable: where images coincide (the mirror planes themselves) the file's own plane comes first.
  std::stable_sort(images.begin(), images.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (auto& [a, k] : images) {
    if (!u.angle.empty() && near(a, u.angle.back())) continue;
    u.angle.push_back(a);
    u.plane.push_back(k);
  }
  u.angle.push_back(u.angle.front() + 360);
  u.plane.push_back(u.plane.front());
  return u;
}

enum class Weight { One, Sin, Cos };

// Integral over the axis of each node's hat function times the weight, in radians, so that a
// function linear between the nodes integrates exactly.
std::vector<double> hat_integrals(const std::vector<double>& deg, Weight w) {
  std::vector<double> out(deg.size(), 0.0);
  for (std::size_t k = 0; k + 1 < deg.size(); ++k) {
    double a = deg[k] * kDeg, b = deg[k + 1] * kDeg, len = b - a;
    double total, rising;  // ∫ w over the step, and ∫ w · (x - a) / len
    switch (w) {
      case Weight::One: total = len; rising = len / 2; break;
      case Weight::Sin:
        total = std::cos(a) - std::cos(b);
        rising = (-len * std::cos(b) + std::sin(b) - std::sin(a)) / len;
        break;
      case Weight::Cos:
      default:
        total = std::sin(b) - std::sin(a);
        rising = (len * std::sin(b) + std::cos(b) - std::cos(a)) / len;
        break;
    }
    out[k] += total - rising;
    out[k + 1] += rising;
  }
  return out;
}

}  // namespace

std::string check_distribution(const PhotometricData& d) {
  const std::size_t nv = d.vertical_angles.size(), nh = d.horizontal_angles.size();
  if (nv < 2 || nv > kMaxAngles) return "expected 2 to " + std::to_string(kMaxAngles) + " vertical angles, found " + std::to_string(nv);
  if (nh < 1 || nh > kMaxAngles) return "expected 1 to " + std::to_string(kMaxAngles) + " horizontal angles, found " + std::to_string(nh);
  if (d.candela.size() != nv * nh)
    return "expected " + std::to_string(nv * nh) + " candela values, found " + std::to_string(d.candela.size());
  std::string e = check_angles(d.vertical_angles, "vertical", vertical_range(d.type));
  if (e.empty()) e = check_angles(d.horizontal_angles, "horizontal", horizontal_range(d.type));
  if (!e.empty()) return e;
  auto implied = symmetry_from_angles(d.type, d.horizontal_angles);
  if (!implied && d.symmetry != Symmetry::Full) return implied.error().message;
  if (!symmetry_fits(d.symmetry, d.type, d.horizontal_angles))
    return std::string("symmetry ") + to_string(d.symmetry) + " does not fit horizontal angles " +
           format_number(d.horizontal_angles.front()) + " to " + format_number(d.horizontal_angles.back());
  double peak = 0;
  for (double c : d.candela) {
    if (!std::isfinite(c)) return "a candela value is not a finite number";
    if (std::fabs(c) > kMaxCandela)
      return "a candela value of " + format_number(c) + " is beyond the limit of " + format_number(kMaxCandela) + " cd";
    peak = std::max(peak, c);
  }
  if (!(peak > 0)) return "every candela value is 0: the light would be dark";
  return "";
}

double luminous_flux(const PhotometricData& d) {
  UnfoldedPlanes u = unfold(d);
  // Solid angle: type C sin(gamma) dgamma dC; type A cos(V) dV dH; type B cos(H) dH dV.
  Weight wv = d.type == PhotometricType::C ? Weight::Sin : d.type == PhotometricType::A ? Weight::Cos : Weight::One;
  Weight wh = d.type == PhotometricType::B ? Weight::Cos : Weight::One;
  std::vector<double> iv = hat_integrals(d.vertical_angles, wv), ih = hat_integrals(u.angle, wh);
  double flux = 0;
  for (std::size_t k = 0; k < u.angle.size(); ++k) {
    double plane = 0;
    for (std::size_t i = 0; i < iv.size(); ++i) plane += iv[i] * std::max(0.0, d.value(u.plane[k], i));
    flux += ih[k] * plane;
  }
  return flux;
}

namespace detail {
std::string finish_distribution(PhotometricData& d) {
  std::string e = check_distribution(d);
  if (!e.empty()) return e;
  d.peak_candela = *std::max_element(d.candela.begin(), d.candela.end());
  d.lamp_lumens = d.lumens_per_lamp > 0 ? d.lamp_count * d.lumens_per_lamp : -1;
  d.luminaire_lumens = luminous_flux(d);
  return "";
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Reading files.

ProfileFormat detect_format(std::string_view text) noexcept {
  text = detail::strip_bom(text);
  std::vector<std::string_view> lines = detail::split_lines(text);
  auto starts_with_ci = [](std::string_view s, std::string_view p) {
    if (s.size() < p.size()) return false;
    for (std::size_t k = 0; k < p.size(); ++k)
      if (std::toupper(static_cast<unsigned char>(s[k])) != p[k]) return false;
    return true;
  };
  if (!lines.empty()) {
    std::string_view first = detail::trim(lines[0]);
    if (starts_with_ci(first, "IESNA") || starts_with_ci(first, "IES:")) return ProfileFormat::Ies;
  }
  for (std::string_view l : lines) {
    std::string_view t = detail::trim(l);
    if (starts_with_ci(t, "TILT")) {
      std::string_view rest = detail::trim(t.substr(4));
      if (!rest.empty() && rest.front() == '=') return ProfileFormat::Ies;
    }
  }
  // EULUMDAT: Ityp 0..3, Isym 0..4, Mc, Dc, Ng, Dg on lines 2 to 7.
  if (lines.size() >= 7) {
    double v[6];
    for (int k = 0; k < 6; ++k) {
      std::string t(detail::trim(lines[k + 1]));
      std::replace(t.begin(), t.end(), ',', '.');
      if (!detail::parse_number(t, v[k])) return ProfileFormat::Unknown;
    }
    if (v[0] >= 0 && v[0] <= 3 && v[1] >= 0 && v[1] <= 4 && v[2] >= 1 && v[4] >= 1) return ProfileFormat::Eulumdat;
  }
  return ProfileFormat::Unknown;
}

ProfileResult<PhotometricData> read_photometric_file(const std::string& path, ProfileFormat format) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return ProfileError{path + ": cannot read: no such file"};
  if (!fs::is_regular_file(st)) return ProfileError{path + ": cannot read: not a regular file"};
  auto size = fs::file_size(path, ec);
  if (ec) return ProfileError{path + ": cannot read: " + ec.message()};
  if (size > kMaxFileBytes)
    return ProfileError{path + ": " + std::to_string(size) + " bytes is too large for a photometric file (limit " +
                        std::to_string(kMaxFileBytes) + ")"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return ProfileError{path + ": cannot read: " + std::strerror(errno)};
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (format == ProfileFormat::Unknown) format = detect_format(text);
  switch (format) {
    case ProfileFormat::Ies: return parse_ies(text, path);
    case ProfileFormat::Eulumdat: return parse_eulumdat(text, path);
    case ProfileFormat::Unknown: break;
  }
  if (detail::trim(text).empty()) return ProfileError{path + ":1: expected an IES or EULUMDAT file, found an empty file"};
  return ProfileError{path + ":1: expected an IES file (a version line or a TILT= line) or an EULUMDAT file "
                             "(counts on lines 2 to 7), found neither"};
}

// ---------------------------------------------------------------------------------------------
// The sampled table.

namespace {

// Monotone cubic tangents: zero at a local extremum, else the weighted harmonic mean of the two
// secants (Fritsch-Carlson / Fritsch-Butland), which keeps each step monotone: no ringing at a
// beam edge and never below the smaller of its two values, so never negative.
double interior_tangent(double h0, double d0, double h1, double d1) {
  if (d0 * d1 <= 0) return 0;
  double w1 = 2 * h1 + h0, w2 = h1 + 2 * h0;
  return (w1 + w2) / (w1 / d0 + w2 / d1);
}

// Tangent at the end node of a range, from the end step (h0, d0) and the one next to it
// (h1, d1): the one-sided three-point estimate, limited so that the end step stays monotone.
double end_tangent(double h0, double d0, double h1, double d1) {
  double m = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
  if (m * d0 <= 0) return 0;
  if (d0 * d1 <= 0 && std::fabs(m) > 3 * std::fabs(d0)) return 3 * d0;
  return m;
}

double hermite(double y0, double y1, double m0, double m1, double len, double t) {
  double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * len * m0 + (-2 * t3 + 3 * t2) * y1 + (t3 - t2) * len * m1;
}

bool evenly_spaced(const std::vector<double>& a) {
  if (a.size() < 3) return true;
  double step = (a.back() - a.front()) / static_cast<double>(a.size() - 1);
  for (std::size_t k = 1; k < a.size(); ++k)
    if (std::fabs(a[k] - a[k - 1] - step) > 1e-9 * std::max(1.0, std::fabs(step))) return false;
  return true;
}

// Index i with a[i] <= x <= a[i + 1], for x already inside [a.front(), a.back()].
std::size_t interval(const std::vector<double>& a, double x, bool even) noexcept {
  const std::size_t last = a.size() - 2;
  std::size_t i;
  if (even) {
    double f = (x - a.front()) / (a[1] - a.front());
    i = f <= 0 ? 0 : static_cast<std::size_t>(f);
    // Rounding can land one node off either way.
    if (i > last) i = last;
    if (i > 0 && x < a[i]) --i;
    if (i < last && x > a[i + 1]) ++i;
  } else {
    i = static_cast<std::size_t>(std::upper_bound(a.begin(), a.end(), x) - a.begin());
    i = i == 0 ? 0 : i - 1;
    if (i > last) i = last;
  }
  return i;
}

}  // namespace

double ProfileTable::along_vertical(std::size_t plane, std::size_t i, double v) const noexcept {
  const std::size_t nv = v_.size();
  const double* p = &values_[plane * nv];
  double len = v_[i + 1] - v_[i], t = (v - v_[i]) / len;
  if (!options_.hermite) return p[i] + (p[i + 1] - p[i]) * t;
  const double* m = &v_tangents_[plane * nv];
  return hermite(p[i], p[i + 1], m[i], m[i + 1], len, t);
}

double ProfileTable::evaluate(double v, double h) const noexcept {
  // A hair of slack at the ends: atan2 of an axis direction lands a rounding step beyond 90.
  constexpr double kSlack = 1e-9;
  if (!(v >= v_.front() - kSlack && v <= v_.back() + kSlack)) return 0;
  v = std::clamp(v, v_.front(), v_.back());
  const std::size_t nh = h_.size();
  std::size_t i = interval(v_, v, v_even_), j = interval(h_, h, h_even_);
  double len = h_[j + 1] - h_[j], t = (h - h_[j]) / len;
  double f0 = along_vertical(j, i, v), f1 = along_vertical(j + 1, i, v);
  if (!options_.hermite) return std::max(0.0, f0 + (f1 - f0) * t);
  // Neighbouring planes for the horizontal tangents: across the seam on a circle, none at the
  // ends of an open range.
  double d = (f1 - f0) / len, m0 = d, m1 = d;
  bool has_prev = j > 0 || periodic_, has_next = j + 2 < nh || periodic_;
  double hp = 0, dp = 0, hn = 0, dn = 0;  // step lengths and secants beside this one
  if (has_prev) {
    std::size_t k = j > 0 ? j - 1 : nh - 2;
    hp = h_[j] - (j > 0 ? h_[k] : h_[k] - 360);
    dp = (f0 - along_vertical(k, i, v)) / hp;
  }
  if (has_next) {
    std::size_t k = j + 2 < nh ? j + 2 : 1;
    hn = (j + 2 < nh ? h_[k] : h_[k] + 360) - h_[j + 1];
    dn = (along_vertical(k, i, v) - f1) / hn;
  }
  if (has_prev) m0 = interior_tangent(hp, dp, len, d);
  else if (has_next) m0 = end_tangent(len, d, hn, dn);
  if (has_next) m1 = interior_tangent(len, d, hn, dn);
  else if (has_prev) m1 = end_tangent(len, d, hp, dp);
  return std::max(0.0, hermite(f0, f1, m0, m1, len, t));
}

double ProfileTable::fold_horizontal(double h) const noexcept {
  if (periodic_) {
    double r = std::fmod(h - h_.front(), 360.0);
    if (r < 0) r += 360;
    return std::min(h_.front() + r, h_.back());
  }
  double r = std::fmod(h + 180.0, 360.0);
  if (r < 0) r += 360;
  h = r - 180;
  if (h < h_.front() - 1e-9 || h > h_.back() + 1e-9) {
    // -180 and 180 are one direction.
    if (near(h, -180) && h_.back() >= 180 - 1e-9) return h_.back();
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::clamp(h, h_.front(), h_.back());
}

float ProfileTable::relative_at(double vertical_deg, double horizontal_deg) const noexcept {
  if (!std::isfinite(vertical_deg) || !std::isfinite(horizontal_deg)) return 0;
  double h = fold_horizontal(horizontal_deg);
  if (std::isnan(h)) return 0;
  return static_cast<float>(std::min(1.0, evaluate(vertical_deg, h) * inv_peak_));
}

double ProfileTable::candela_at(double vertical_deg, double horizontal_deg) const noexcept {
  if (!std::isfinite(vertical_deg) || !std::isfinite(horizontal_deg)) return 0;
  double h = fold_horizontal(horizontal_deg);
  if (std::isnan(h)) return 0;
  return evaluate(vertical_deg, h);
}

float ProfileTable::relative(double x, double y, double z) const noexcept {
  double len2 = x * x + y * y + z * z;
  if (!(len2 > 0) || !std::isfinite(len2)) return 0;
  double v, h;
  switch (type_) {
    case PhotometricType::C:
      v = std::atan2(std::hypot(x, y), z) / kDeg;
      h = (x == 0 && y == 0) ? 0 : std::atan2(y, x) / kDeg;
      break;
    case PhotometricType::B:
      h = std::atan2(x, std::hypot(y, z)) / kDeg;
      v = (y == 0 && z == 0) ? 0 : std::atan2(y, z) / kDeg;
      break;
    case PhotometricType::A:
    default:
      v = std::atan2(y, std::hypot(x, z)) / kDeg;
      h = (x == 0 && z == 0) ? 0 : std::atan2(x, z) / kDeg;
      break;
  }
  if (options_.clockwise) h = -h;
  return relative_at(v, h);
}

ProfileResult<ProfileTable> ProfileTable::build(const PhotometricData& data, const ProfileTableOptions& options) {
  const std::string where = data.path.empty() ? std::string("profile") : data.path;
  std::string e = check_distribution(data);
  if (!e.empty()) return ProfileError{where + ": " + e};
  const bool periodic = data.type == PhotometricType::C;
  const long max_angles = static_cast<long>(kMaxAngles);
  if (options.quality < 0) return ProfileError{where + ": quality must be 0 or more, found " + std::to_string(options.quality)};
  if (options.vertical_resolution < 0 || options.vertical_resolution == 1 || options.vertical_resolution > max_angles)
    return ProfileError{where + ": vertical resolution (nv_angle) must be 0 or 2 to " + std::to_string(kMaxAngles) +
                        ", found " + std::to_string(options.vertical_resolution)};
  const int h_min = periodic ? 1 : 2;
  if (options.horizontal_resolution < 0 || (options.horizontal_resolution > 0 && options.horizontal_resolution < h_min) ||
      options.horizontal_resolution > max_angles)
    return ProfileError{where + ": horizontal resolution (nh_angle) must be 0 or " + std::to_string(h_min) + " to " +
                        std::to_string(kMaxAngles) + ", found " + std::to_string(options.horizontal_resolution)};

  ProfileTable t;
  t.type_ = data.type;
  t.options_ = options;
  t.periodic_ = periodic;
  UnfoldedPlanes u = unfold(data);
  t.v_ = data.vertical_angles;
  t.h_ = u.angle;
  const std::size_t nv = t.v_.size();
  t.values_.resize(t.h_.size() * nv);
  for (std::size_t k = 0; k < t.h_.size(); ++k)
    for (std::size_t i = 0; i < nv; ++i) t.values_[k * nv + i] = std::max(0.0, data.value(u.plane[k], i));
  t.peak_ = *std::max_element(t.values_.begin(), t.values_.end());
  t.inv_peak_ = 1.0 / t.peak_;

  auto compute_tangents = [](ProfileTable& tab) {
    const std::size_t n = tab.v_.size();
    tab.v_tangents_.assign(tab.values_.size(), 0.0);
    for (std::size_t k = 0; k * n < tab.values_.size(); ++k) {
      const double* p = &tab.values_[k * n];
      double* m = &tab.v_tangents_[k * n];
      for (std::size_t i = 0; i < n; ++i) {
        if (n == 2) {
          m[i] = (p[1] - p[0]) / (tab.v_[1] - tab.v_[0]);
        } else if (i == 0) {
          double h0 = tab.v_[1] - tab.v_[0], h1 = tab.v_[2] - tab.v_[1];
          m[i] = end_tangent(h0, (p[1] - p[0]) / h0, h1, (p[2] - p[1]) / h1);
        } else if (i + 1 == n) {
          double h0 = tab.v_[i] - tab.v_[i - 1], h1 = tab.v_[i - 1] - tab.v_[i - 2];
          m[i] = end_tangent(h0, (p[i] - p[i - 1]) / h0, h1, (p[i - 1] - p[i - 2]) / h1);
        } else {
          double h0 = tab.v_[i] - tab.v_[i - 1], h1 = tab.v_[i + 1] - tab.v_[i];
          m[i] = interior_tangent(h0, (p[i] - p[i - 1]) / h0, h1, (p[i + 1] - p[i]) / h1);
        }
      }
    }
  };
  t.v_even_ = evenly_spaced(t.v_);
  t.h_even_ = evenly_spaced(t.h_);
  compute_tangents(t);

  // Resampling: the target node counts, 0 meaning "keep".
  std::size_t nv_new = static_cast<std::size_t>(options.vertical_resolution);
  std::size_t nh_new = static_cast<std::size_t>(options.horizontal_resolution);  // distinct nodes
  if (options.quality >= 2) {
    auto q = static_cast<std::size_t>(options.quality);
    if (nv_new == 0) nv_new = std::min(q * (nv - 1) + 1, kMaxAngles);
    if (nh_new == 0) nh_new = std::min(periodic ? q * (t.h_.size() - 1) : q * (t.h_.size() - 1) + 1, kMaxAngles);
  }
  if (nv_new == 0 && nh_new == 0) return t;

  std::vector<double> v_nodes = t.v_, h_nodes = t.h_;
  if (nv_new != 0) {
    v_nodes.resize(nv_new);
    double a = t.v_.front(), b = t.v_.back();
    for (std::size_t i = 0; i < nv_new; ++i) v_nodes[i] = a + (b - a) * static_cast<double>(i) / static_cast<double>(nv_new - 1);
  }
  if (nh_new != 0) {
    double a = t.h_.front(), b = t.h_.back();
    std::size_t intervals = periodic ? nh_new : nh_new - 1;
    h_nodes.resize(intervals + 1);
    for (std::size_t k = 0; k <= intervals; ++k)
      h_nodes[k] = a + (b - a) * static_cast<double>(k) / static_cast<double>(intervals);
  }
  if (v_nodes.size() * h_nodes.size() > kMaxCandelaValues)
    return ProfileError{where + ": resampled table of " + std::to_string(h_nodes.size()) + " × " +
                        std::to_string(v_nodes.size()) + " angles is larger than " + std::to_string(kMaxCandelaValues)};
  ProfileTable r;
  r.type_ = t.type_;
  r.options_ = options;
  r.periodic_ = periodic;
  r.v_ = v_nodes;
  r.h_ = h_nodes;
  r.values_.resize(r.v_.size() * r.h_.size());
  for (std::size_t k = 0; k < r.h_.size(); ++k)
    for (std::size_t i = 0; i < r.v_.size(); ++i) r.values_[k * r.v_.size() + i] = t.evaluate(r.v_[i], std::min(r.h_[k], t.h_.back()));
  if (periodic)  // the closing node is the first one, exactly
    std::copy_n(r.values_.begin(), r.v_.size(), r.values_.end() - static_cast<std::ptrdiff_t>(r.v_.size()));
  r.v_even_ = evenly_spaced(r.v_);
  r.h_even_ = evenly_spaced(r.h_);
  compute_tangents(r);
  // Relative values stay against the file's peak, which a coarse grid may step over.
  r.peak_ = t.peak_;
  r.inv_peak_ = t.inv_peak_;
  return r;
}

}  // namespace renderer
