// lightprofile info / sample / plot: a photometric file read and sampled by the same code the
// stand-in renderer uses for its light profiles.
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "commands.h"
#include "renderer/images/atomic_file.h"
#include "renderer/photometry/photometric_data.h"

namespace cli {
namespace {

using renderer::PhotometricData;
using renderer::PhotometricType;
using renderer::ProfileFormat;
using renderer::ProfileTable;

constexpr double kPi = 3.14159265358979323846;

struct ProfileArguments {
  std::string file;
  std::string format = "auto";
  bool json = false;
  double vertical = 0, horizontal = 0;
  bool linear = false;
  std::string output;
};

CLI::Option* add_format_option(CLI::App* cmd, ProfileArguments& args) {
  return cmd->add_option("--format", args.format, "File format: auto (from the contents), ies or ldt")
      ->check(CLI::IsMember({"auto", "ies", "ldt", "eulumdat"}))
      ->capture_default_str();
}

// The file read, or its reader's message on standard error.
std::optional<PhotometricData> read_profile(const ProfileArguments& args) {
  ProfileFormat format = args.format == "ies"   ? ProfileFormat::Ies
                         : args.format == "auto" ? ProfileFormat::Unknown
                                                 : ProfileFormat::Eulumdat;
  auto r = renderer::read_photometric_file(args.file, format);
  if (!r) {
    std::cerr << "lightprofile: " << r.error().message << "\n";
    return std::nullopt;
  }
  return std::move(r).value();
}

std::optional<ProfileTable> build_table(const PhotometricData& data, bool linear) {
  renderer::ProfileTableOptions options;
  options.hermite = !linear;
  auto t = ProfileTable::build(data, options);
  if (!t) {
    std::cerr << "lightprofile: " << t.error().message << "\n";
    return std::nullopt;
  }
  return std::move(t).value();
}

std::string standard_name(const PhotometricData& d) {
  if (d.format == ProfileFormat::Eulumdat) return "EULUMDAT";
  if (d.standard_year == 0) return "LM-63 (unknown year)";
  return "LM-63-" + std::to_string(d.standard_year);
}

const char* units_name(int units) {
  switch (units) {
    case 0: return "millimetres";
    case 1: return "feet";
    case 2: return "metres";
    default: return "unknown";
  }
}

const char* tilt_name(renderer::TiltKind k) {
  switch (k) {
    case renderer::TiltKind::None: return "none";
    case renderer::TiltKind::Include: return "include";
    case renderer::TiltKind::File: return "file";
  }
  return "?";
}

bool evenly_spaced(const std::vector<double>& a) {
  for (std::size_t k = 2; k < a.size(); ++k)
    if (std::fabs((a[k] - a[k - 1]) - (a[1] - a[0])) > 1e-6) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// info

nlohmann::json info_json(const PhotometricData& d) {
  using nlohmann::json;
  json keywords = json::array();
  for (const auto& k : d.keywords) keywords.push_back({{"name", k.name}, {"value", k.value}, {"line", k.line}});
  json j = {
      {"file", d.path},
      {"format", renderer::to_string(d.format)},
      {"version", d.version},
      {"standard", standard_name(d)},
      {"photometric_type", renderer::to_string(d.type)},
      {"vertical_angles", d.vertical_angles},
      {"horizontal_angles", d.horizontal_angles},
      {"symmetry", renderer::to_string(d.symmetry)},
      {"tilt",
       {{"kind", tilt_name(d.tilt.kind)},
        {"file", d.tilt.file},
        {"lamp_geometry", d.tilt.lamp_geometry},
        {"angles", d.tilt.angles},
        {"factors", d.tilt.factors}}},
      {"lamp_count", d.lamp_count},
      {"lumens_per_lamp", d.lumens_per_lamp},
      {"absolute_photometry", d.lamp_lumens < 0},
      {"lamp_lumens", d.lamp_lumens < 0 ? json(nullptr) : json(d.lamp_lumens)},
      {"candela_multiplier", d.candela_multiplier},
      {"ballast_factor", d.ballast_factor},
      {"ballast_lamp_factor", d.ballast_lamp_factor},
      {"ballast_lamp_factor_applied", d.ballast_lamp_factor_applied},
      {"units", units_name(d.units_type)},
      {"width", d.width},
      {"length", d.length},
      {"height", d.height},
      {"input_watts", d.input_watts},
      {"peak_candela", d.peak_candela},
      {"luminaire_lumens", d.luminaire_lumens},
      {"keywords", keywords},
  };
  if (d.format == ProfileFormat::Eulumdat) {
    json sets = json::array();
    for (const auto& s : d.lamp_sets)
      sets.push_back({{"count", s.count}, {"type", s.type}, {"lumens", s.lumens}, {"colour", s.colour},
                      {"colour_rendering", s.colour_rendering}, {"watts", s.watts}});
    j["eulumdat"] = {{"type_indicator", d.eulumdat_type},
                     {"symmetry_indicator", d.eulumdat_symmetry},
                     {"c_plane_angles", d.c_plane_angles},
                     {"conversion_factor", d.conversion_factor},
                     {"light_output_ratio", d.light_output_ratio},
                     {"downward_flux_fraction", d.downward_flux_fraction},
                     {"lamp_sets", sets}};
  }
  return j;
}

std::string angle_summary(const std::vector<double>& a) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%zu, %g to %g%s", a.size(), a.front(), a.back(),
                a.size() < 3 ? "" : evenly_spaced(a) ? "" : " (uneven steps)");
  return buf;
}

void print_info(const PhotometricData& d) {
  auto row = [](const char* name, const std::string& value) { std::printf("%-22s %s\n", name, value.c_str()); };
  auto num = [](double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  row("file", d.path);
  row("format", std::string(renderer::to_string(d.format)) + ", " + standard_name(d) +
                    (d.version.empty() ? "" : " (version line \"" + d.version + "\")"));
  row("photometric type", renderer::to_string(d.type));
  row("vertical angles", angle_summary(d.vertical_angles));
  row("horizontal angles", angle_summary(d.horizontal_angles));
  row("symmetry", renderer::to_string(d.symmetry));
  std::string tilt = tilt_name(d.tilt.kind);
  if (d.tilt.kind == renderer::TiltKind::File) tilt += " " + d.tilt.file;
  if (d.tilt.kind != renderer::TiltKind::None)
    tilt += ", lamp geometry " + std::to_string(d.tilt.lamp_geometry) + ", " + std::to_string(d.tilt.angles.size()) + " angles";
  row("tilt", tilt);
  if (d.format == ProfileFormat::Ies) {
    row("candela multiplier", num(d.candela_multiplier));
    row("ballast factor", num(d.ballast_factor));
    row("ballast-lamp factor", num(d.ballast_lamp_factor) + (d.ballast_lamp_factor_applied ? " (applied)" : " (not a multiplier in this version)"));
  } else {
    row("Isym", std::to_string(d.eulumdat_symmetry) + ", " + std::to_string(d.c_plane_angles.size()) + " C planes in all");
    row("conversion factor", num(d.conversion_factor));
    row("light output ratio", num(d.light_output_ratio) + " %");
    row("lamp sets", std::to_string(d.lamp_sets.size()));
  }
  row("lamps", d.lamp_lumens < 0 ? std::to_string(d.lamp_count) + ", absolute photometry"
                                 : std::to_string(d.lamp_count) + " x " + num(d.lumens_per_lamp) + " lm");
  row("lamp lumens", d.lamp_lumens < 0 ? "(absolute photometry)" : num(d.lamp_lumens));
  row("units", std::string(units_name(d.units_type)) + ": width " + num(d.width) + ", length " + num(d.length) +
                   ", height " + num(d.height));
  row("input watts", num(d.input_watts));
  row("peak candela", num(d.peak_candela));
  std::string lumens = num(d.luminaire_lumens) + " (integrated from the distribution)";
  if (d.lamp_lumens > 0) lumens += ", " + num(std::round(1000 * d.luminaire_lumens / d.lamp_lumens) / 10) + " % of the lamps";
  row("luminaire lumens", lumens);
  for (const auto& k : d.keywords)
    row(k.name.empty() ? "(text)" : ("[" + k.name + "]").c_str(), k.value.substr(0, k.value.find('\n')) +
                                                                   (k.value.find('\n') != std::string::npos ? " ..." : ""));
}

// ---------------------------------------------------------------------------------------------
// plot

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

int plot(const ProfileArguments& args) {
  std::string ext = args.output.size() >= 4 ? args.output.substr(args.output.size() - 4) : "";
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (ext != ".svg" && ext != ".png") {
    std::cerr << "lightprofile: plot: the output must end in .svg or .png, found " << args.output << "\n";
    return kBadInput;
  }
  auto data = read_profile(args);
  if (!data) return kBadInput;
  auto table = build_table(*data, false);
  if (!table) return kBadInput;
  const double size = 640;
  using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
  using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
  try {
    // Written beside the target and renamed into place: a failure leaves no half-written diagram.
    renderer::AtomicFile file(args.output);
    auto write = [](void* closure, const unsigned char* bytes, unsigned int length) {
      try {
        static_cast<renderer::AtomicFile*>(closure)->write(bytes, length);
        return CAIRO_STATUS_SUCCESS;
      } catch (const renderer::FileWriteError&) {
        return CAIRO_STATUS_WRITE_ERROR;
      }
    };
    Surface surface(ext == ".svg" ? cairo_svg_surface_create_for_stream(write, &file, size, size)
                                  : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size),
                                                               static_cast<int>(size)),
                    &cairo_surface_destroy);
    {
      Context cr(cairo_create(surface.get()), &cairo_destroy);
      draw_diagram(cr.get(), size, *data, *table);
    }
    cairo_status_t status = ext == ".png" ? cairo_surface_write_to_png_stream(surface.get(), write, &file)
                                          : (cairo_surface_finish(surface.get()), cairo_surface_status(surface.get()));
    if (status != CAIRO_STATUS_SUCCESS) {
      std::cerr << "lightprofile: plot: cannot write " << args.output << ": " << cairo_status_to_string(status) << "\n";
      return kFailed;
    }
    file.commit();
  } catch (const renderer::FileWriteError& e) {
    std::cerr << "lightprofile: plot: " << e.what() << "\n";
    return kFailed;
  }
  return kOk;
}

// ---------------------------------------------------------------------------------------------

int info(const ProfileArguments& args) {
  auto data = read_profile(args);
  if (!data) return kBadInput;
  if (args.json) {
    // Keyword text may be Latin-1 or broken UTF-8: replace what is not UTF-8 rather than fail.
    std::cout << info_json(*data).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    print_info(*data);
  }
  return kOk;
}

int sample(const ProfileArguments& args) {
  auto data = read_profile(args);
  if (!data) return kBadInput;
  auto table = build_table(*data, args.linear);
  if (!table) return kBadInput;
  double cd = table->candela_at(args.vertical, args.horizontal);
  double rel = table->relative_at(args.vertical, args.horizontal);
  if (args.json) {
    nlohmann::json j = {{"vertical", args.vertical}, {"horizontal", args.horizontal}, {"candela", cd}, {"relative", rel}};
    std::cout << j.dump(2) << "\n";
  } else {
    std::printf("candela  %.6g\nrelative %.6g\n", cd, rel);
  }
  return kOk;
}

const bool registered = register_commands([](CLI::App& app, int& status) {
  auto args = std::make_shared<ProfileArguments>();

  CLI::App* info_cmd = app.add_subcommand("info", "Describe a photometric file (IES LM-63 or EULUMDAT)");
  info_cmd->add_option("file", args->file, "Photometric file (.ies, .ldt)")->required();
  info_cmd->add_flag("--json", args->json, "Print JSON instead of text");
  add_format_option(info_cmd, *args);
  info_cmd->callback([args, &status] { status = info(*args); });

  CLI::App* sample_cmd = app.add_subcommand(
      "sample", "Candela and relative intensity at a direction given by the file's own angles");
  sample_cmd->add_option("file", args->file, "Photometric file (.ies, .ldt)")->required();
  sample_cmd->add_option("--vertical", args->vertical, "Vertical angle in degrees (gamma for type C and EULUMDAT)")
      ->required();
  sample_cmd->add_option("--horizontal", args->horizontal,
                         "Horizontal angle in degrees (the C plane for type C), any value: unfolded by the symmetry")
      ->required();
  sample_cmd->add_flag("--linear", args->linear, "Interpolate linearly instead of by monotone cubic");
  sample_cmd->add_flag("--json", args->json, "Print JSON instead of text");
  add_format_option(sample_cmd, *args);
  sample_cmd->callback([args, &status] { status = sample(*args); });

  CLI::App* plot_cmd = app.add_subcommand(
      "plot", "Draw the polar intensity diagram (C0-C180 and C90-C270 planes, rings in candela)");
  plot_cmd->add_option("file", args->file, "Photometric file (.ies, .ldt)")->required();
  plot_cmd->add_option("-o,--output", args->output, "Diagram to write: .svg or .png")->required();
  add_format_option(plot_cmd, *args);
  plot_cmd->callback([args, &status] { status = plot(*args); });
});

}  // namespace
}  // namespace cli
