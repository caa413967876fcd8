// The polar intensity diagram: two planes through the photometric axis, rings at round candela
// values, spokes every 15 degrees.
#include "polar_diagram.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "renderer/images/atomic_file.h"

namespace cli {
namespace {

using renderer::PhotometricData;
using renderer::PhotometricType;
using renderer::ProfileTable;

constexpr double kPi = 3.14159265358979323846;

// A round ring step for a scale reaching `peak`: 1, 2 or 5 times a power of ten, 3 to 6 rings.
double ring_step(double peak) {
  double raw = peak / 4;
  double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

struct Curve {
  std::string label;
  std::vector<std::pair<double, double>> right, left;  // (gamma, candela), gamma 0..180
};

// Two planes through the axis: x-z (C0 right, C180 left) and y-z (C90 right, C270 left). For
// types A and B these are the horizontal (V = 0) and vertical (H = 0) planes through the beam.
std::vector<Curve> plane_curves(const PhotometricData& d, const ProfileTable& t) {
  bool c = d.type == PhotometricType::C;
  std::vector<Curve> curves = {{c ? "C0 \u2013 C180" : "horizontal plane (V = 0)", {}, {}},
                               {c ? "C90 \u2013 C270" : "vertical plane (H = 0)", {}, {}}};
  for (int step = 0; step <= 720; ++step) {
    double g = step * 0.25, s = std::sin(g * kPi / 180), co = std::cos(g * kPi / 180);
    curves[0].right.emplace_back(g, t.relative(s, 0, co) * t.peak_candela());
    curves[0].left.emplace_back(g, t.relative(-s, 0, co) * t.peak_candela());
    curves[1].right.emplace_back(g, t.relative(0, s, co) * t.peak_candela());
    curves[1].left.emplace_back(g, t.relative(0, -s, co) * t.peak_candela());
  }
  return curves;
}

std::string format_cd(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

void draw_diagram(cairo_t* cr, double size, const PhotometricData& d, const ProfileTable& t) {
  const double cx = size / 2, cy = size / 2 + 10, radius = size * 0.36;
  std::vector<Curve> curves = plane_curves(d, t);
  double peak = 0;
  for (const auto& c : curves)
    for (const auto* side : {&c.right, &c.left})
      for (const auto& p : *side) peak = std::max(peak, p.second);
  if (!(peak > 0)) peak = t.peak_candela();
  const double step = ring_step(peak);
  const int rings = static_cast<int>(std::ceil(peak / step - 1e-9));
  const double scale = radius / (rings * step);

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  // Rings, labelled in candela along the upward axis.
  cairo_set_line_width(cr, 0.6);
  cairo_set_font_size(cr, size * 0.018);
  for (int k = 1; k <= rings; ++k) {
    double r = k * step * scale;
    cairo_set_source_rgb(cr, 0.78, 0.78, 0.78);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    std::string label = format_cd(k * step);
    cairo_move_to(cr, cx + 3, cy - r - 3);
    cairo_show_text(cr, label.c_str());
  }
  // Spokes every 15 degrees, labelled every 30 (0 at the bottom: the photometric axis points down).
  for (int a = 0; a < 360; a += 15) {
    double th = a * kPi / 180, x = std::sin(th), y = std::cos(th);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx + x * radius, cy + y * radius);
    cairo_stroke(cr);
    if (a % 30 == 0) {
      int shown = a <= 180 ? a : 360 - a;
      std::string label = std::to_string(shown) + "\xC2\xB0";
      cairo_text_extents_t e;
      cairo_text_extents(cr, label.c_str(), &e);
      double lx = cx + x * (radius + 22) - e.width / 2, ly = cy + y * (radius + 22) + e.height / 2;
      cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
      cairo_move_to(cr, lx, ly);
      cairo_show_text(cr, label.c_str());
    }
  }
  // The two planes: solid red and dashed blue.
  const double colours[2][3] = {{0.80, 0.10, 0.10}, {0.10, 0.25, 0.80}};
  const double dash[] = {6, 4};
  for (std::size_t k = 0; k < curves.size(); ++k) {
    cairo_set_source_rgb(cr, colours[k][0], colours[k][1], colours[k][2]);
    cairo_set_line_width(cr, 1.8);
    cairo_set_dash(cr, dash, k == 1 ? 2 : 0, 0);
    cairo_new_path(cr);
    const auto& c = curves[k];
    // Right side from nadir up, then the left side back down: one closed outline.
    for (const auto& [g, cd] : c.right) {
      double th = g * kPi / 180;
      cairo_line_to(cr, cx + std::sin(th) * cd * scale, cy + std::cos(th) * cd * scale);
    }
    for (auto it = c.left.rbegin(); it != c.left.rend(); ++it) {
      double th = it->first * kPi / 180;
      cairo_line_to(cr, cx - std::sin(th) * it->second * scale, cy + std::cos(th) * it->second * scale);
    }
    cairo_close_path(cr);
    cairo_stroke(cr);
    // Legend.
    double ly = size - 40 + 18 * static_cast<double>(k);
    cairo_move_to(cr, 20, ly);
    cairo_line_to(cr, 50, ly);
    cairo_stroke(cr);
    cairo_set_dash(cr, dash, 0, 0);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_font_size(cr, size * 0.022);
    cairo_move_to(cr, 58, ly + 4);
    cairo_show_text(cr, c.label.c_str());
  }
  // Title.
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_font_size(cr, size * 0.026);
  std::string name = d.path.substr(d.path.find_last_of('/') == std::string::npos ? 0 : d.path.find_last_of('/') + 1);
  cairo_move_to(cr, 20, 30);
  cairo_show_text(cr, name.c_str());
  cairo_set_font_size(cr, size * 0.02);
  std::string sub = std::string(renderer::to_string(d.format)) + ", type " + renderer::to_string(d.type) +
                    ", peak " + format_cd(std::round(d.peak_candela * 10) / 10) + " cd; rings in candela";
  cairo_move_to(cr, 20, 50);
  cairo_show_text(cr, sub.c_str());
}

}  // namespace

renderer::Expected<void> write_polar_diagram(const PhotometricData& data, const ProfileTable& table,
                                             const std::string& output, DiagramFormat format) {
  const double size = 640;
  using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
  using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
  try {
    // Written beside the target and renamed into place: a failure leaves no half-written diagram.
    renderer::AtomicFile file(output);
    auto write = [](void* closure, const unsigned char* bytes, unsigned int length) {
      try {
        static_cast<renderer::AtomicFile*>(closure)->write(bytes, length);
        return CAIRO_STATUS_SUCCESS;
      } catch (const renderer::FileWriteError&) {
        return CAIRO_STATUS_WRITE_ERROR;
      }
    };
    Surface surface(format == DiagramFormat::Svg ? cairo_svg_surface_create_for_stream(write, &file, size, size)
                                  : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size),
                                                               static_cast<int>(size)),
                    &cairo_surface_destroy);
    {
      Context cr(cairo_create(surface.get()), &cairo_destroy);
      draw_diagram(cr.get(), size, data, table);
    }
    cairo_status_t status = format == DiagramFormat::Png ? cairo_surface_write_to_png_stream(surface.get(), write, &file)
                                          : (cairo_surface_finish(surface.get()), cairo_surface_status(surface.get()));
    if (status != CAIRO_STATUS_SUCCESS) {
      return renderer::fail("", 0, "cannot write {}: {}", output, cairo_status_to_string(status));
    }
    file.commit();
  } catch (const renderer::FileWriteError& e) {
    return renderer::fail("", 0, "{}", e.what());
  }
  return {};
}

}  // namespace cli
