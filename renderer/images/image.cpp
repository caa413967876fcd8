#include "renderer/images/image.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <half.h>
#include <cairo.h>
#include <png.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>

#include "renderer/error.h"
#include "renderer/images/atomic_file.h"

namespace renderer {
namespace fs = std::filesystem;

Image::Image(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<long long>(width) * height > kMaxImagePixels)
    throw std::invalid_argument("image size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is out of range");
  width_ = width;
  height_ = height;
  data_.assign(static_cast<size_t>(width) * height * 3, 0.0f);
}

namespace {

// Inside this file a failure unwinds to the public function, which returns it.
struct ImageFault {
  Error error;
};

std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

void put_le32(std::uint32_t v, unsigned char* out) {
  for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(v >> (8 * b));
}

void write_pfm(const Image& image, AtomicFile& file) {
  const std::string header =
      "PF\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n-1.0\n";
  file.write(header.data(), header.size());
  std::vector<unsigned char> row(static_cast<size_t>(image.width()) * 12);
  // PFM stores the bottom row first.
  for (int y = image.height() - 1; y >= 0; --y) {
    const float* p = image.pixel(0, y);
    for (size_t k = 0; k < static_cast<size_t>(image.width()) * 3; ++k) {
      std::uint32_t bits;
      std::memcpy(&bits, &p[k], 4);
      put_le32(bits, &row[k * 4]);
    }
    file.write(row.data(), row.size());
  }
}

unsigned char encode_srgb(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 1) return 255;
  const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<unsigned char>(std::lround(s * 255));
}

void write_png(int width, int height, const std::vector<unsigned char>& rgb, AtomicFile& file) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  const int ok = png_image_write_to_stdio(&png, file.get(), 0, rgb.data(), 0, nullptr);
  const std::string message = png.message;
  png_image_free(&png);
  if (!ok) throw ImageFault{{file.target().string(), 0, "cannot write PNG: " + message}};
}

double luminance(const float* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

// OpenEXR writes through a stream it can seek in (it goes back to fill in
// the offset table): here the temporary file of the atomic write.
class AtomicFileStream final : public Imf::OStream {
 public:
  explicit AtomicFileStream(AtomicFile& file) : Imf::OStream(file.target().c_str()), file_(file) {}
  void write(const char c[], int n) override { file_.write(c, static_cast<std::size_t>(n)); }
  std::uint64_t tellp() override {
    const off_t at = ::ftello(file_.get());
    if (at < 0) throw FileWriteError({file_.target().string(), 0, "cannot tell the position: " + errno_text(errno)});
    return static_cast<std::uint64_t>(at);
  }
  void seekp(std::uint64_t pos) override {
    if (::fseeko(file_.get(), static_cast<off_t>(pos), SEEK_SET) != 0)
      throw FileWriteError({file_.target().string(), 0, "cannot seek: " + errno_text(errno)});
  }

 private:
  AtomicFile& file_;
};

struct ExrLayer {
  std::string prefix;  // "" for the main R, G, B; else "name."
  const Image* image;
  bool half;
};

void write_exr(const std::vector<ExrLayer>& layers, AtomicFile& file) {
  const Image& first = *layers.front().image;
  Imf::Header header(first.width(), first.height());
  header.compression() = Imf::ZIP_COMPRESSION;
  Imf::FrameBuffer frame;
  const std::size_t width = static_cast<std::size_t>(first.width());
  // The output file takes no other pixel type than its channel's: halves
  // are converted here, one copy per half layer.
  std::vector<std::vector<Imath::half>> halves;
  halves.reserve(layers.size());
  for (const ExrLayer& layer : layers) {
    const std::vector<float>& data = layer.image->data();
    char* base;
    std::size_t size;
    if (layer.half) {
      halves.emplace_back(data.begin(), data.end());
      base = reinterpret_cast<char*>(halves.back().data());
      size = sizeof(Imath::half);
    } else {
      // The frame buffer takes a writable pointer but only reads it here.
      base = reinterpret_cast<char*>(const_cast<float*>(data.data()));
      size = sizeof(float);
    }
    const Imf::PixelType type = layer.half ? Imf::HALF : Imf::FLOAT;
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
      const std::string name = layer.prefix + names[c];
      header.channels().insert(name, Imf::Channel(type));
      frame.insert(name, Imf::Slice(type, base + c * size, 3 * size, 3 * size * width));
    }
  }
  AtomicFileStream stream(file);
  try {
    Imf::OutputFile out(stream, header, 1);
    out.setFrameBuffer(frame);
    out.writePixels(first.height());
  } catch (const FileWriteError&) {
    throw;
  } catch (const std::exception& e) {
    throw ImageFault{{file.target().string(), 0, std::string("cannot write OpenEXR: ") + e.what()}};
  }
}


std::string tick_label(double value) {
  std::ostringstream out;
  out.precision(4);
  out << value;
  return out.str();
}

struct CairoSurface {
  cairo_surface_t* p;
  ~CairoSurface() { cairo_surface_destroy(p); }
};
struct CairoContext {
  cairo_t* p;
  ~CairoContext() { cairo_destroy(p); }
};

void set_rgb(cairo_t* cr, const unsigned char rgb[3]) {
  cairo_set_source_rgb(cr, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
}

// The false-colour map with the legend in a margin at the right:
// title, a white patch for values above the maximum, the colour bar from
// the maximum (top) to 0 (bottom) with five labelled ticks.
std::vector<unsigned char> false_color_picture(const Image& image, double max, const std::string& title,
                                               int& out_width, int& out_height) {
  const double font = std::clamp(image.height() / 30.0, 10.0, 16.0);
  const int pad = 8, bar = 16, tick = 5;
  const std::string over = "> " + tick_label(max);
  std::vector<std::string> labels;
  for (int k = 0; k <= 4; ++k) labels.push_back(tick_label(max * k / 4));

  // Measure the labels to size the margin.
  double text_width = 0;
  {
    CairoSurface probe{cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1)};
    CairoContext cr{cairo_create(probe.p)};
    cairo_select_font_face(cr.p, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr.p, font);
    labels.push_back(over);
    for (const std::string& label : labels) {
      cairo_text_extents_t e;
      cairo_text_extents(cr.p, label.c_str(), &e);
      text_width = std::max(text_width, e.x_advance);
    }
    labels.pop_back();
    cairo_text_extents_t e;
    cairo_text_extents(cr.p, title.c_str(), &e);
    text_width = std::max(text_width, e.x_advance - bar - tick - 4);
  }
  const int margin = pad + bar + tick + 4 + static_cast<int>(std::ceil(text_width)) + pad;
  out_width = image.width() + margin;
  out_height = std::max(image.height(), 160);

  CairoSurface surface{cairo_image_surface_create(CAIRO_FORMAT_RGB24, out_width, out_height)};
  if (cairo_surface_status(surface.p) != CAIRO_STATUS_SUCCESS)
    throw ImageFault{{"", 0, std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(surface.p))}};
  CairoContext cr{cairo_create(surface.p)};
  cairo_set_source_rgb(cr.p, 0.12, 0.12, 0.12);
  cairo_paint(cr.p);
  cairo_surface_flush(surface.p);

  // The map itself, pixel by pixel into the surface's memory.
  unsigned char* base = cairo_image_surface_get_data(surface.p);
  const int stride = cairo_image_surface_get_stride(surface.p);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<size_t>(y) * stride);
    for (int x = 0; x < image.width(); ++x) {
      const double yv = luminance(image.pixel(x, y));
      unsigned char c[3];
      false_color(yv > 0 ? yv / max : 0, c);
      row[x] = std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
    }
  }
  cairo_surface_mark_dirty(surface.p);

  cairo_select_font_face(cr.p, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr.p, font);
  const double x0 = image.width() + pad;
  const double label_x = x0 + bar + tick + 4;
  double y = pad + font;
  cairo_set_source_rgb(cr.p, 1, 1, 1);
  cairo_move_to(cr.p, x0, y);
  cairo_show_text(cr.p, title.c_str());

  // Over-range patch.
  y += font * 0.6;
  const unsigned char white[3] = {255, 255, 255};
  set_rgb(cr.p, white);
  cairo_rectangle(cr.p, x0, y, bar, bar);
  cairo_fill(cr.p);
  cairo_move_to(cr.p, label_x, y + bar / 2.0 + font * 0.35);
  cairo_show_text(cr.p, over.c_str());

  const double top = y + bar + font;
  const double bottom = out_height - pad - font / 2;
  const int rows = std::max(1, static_cast<int>(bottom - top));
  for (int r = 0; r < rows; ++r) {
    unsigned char c[3];
    false_color(1.0 - (r + 0.5) / rows, c);
    set_rgb(cr.p, c);
    cairo_rectangle(cr.p, x0, top + r, bar, 1);
    cairo_fill(cr.p);
  }
  cairo_set_source_rgb(cr.p, 1, 1, 1);
  cairo_set_line_width(cr.p, 1);
  for (int k = 0; k <= 4; ++k) {
    const double ty = std::round(bottom - (bottom - top) * k / 4) + 0.5;
    cairo_move_to(cr.p, x0 + bar, ty);
    cairo_line_to(cr.p, x0 + bar + tick, ty);
    cairo_stroke(cr.p);
    cairo_move_to(cr.p, label_x, ty + font * 0.35);
    cairo_show_text(cr.p, labels[static_cast<size_t>(k)].c_str());
  }
  cairo_surface_flush(surface.p);
  if (cairo_status(cr.p) != CAIRO_STATUS_SUCCESS)
    throw ImageFault{{"", 0, std::string("cairo: ") + cairo_status_to_string(cairo_status(cr.p))}};

  std::vector<unsigned char> rgb(static_cast<size_t>(out_width) * out_height * 3);
  for (int py = 0; py < out_height; ++py) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(base + static_cast<size_t>(py) * stride);
    for (int px = 0; px < out_width; ++px) {
      unsigned char* o = &rgb[(static_cast<size_t>(py) * out_width + px) * 3];
      o[0] = static_cast<unsigned char>(row[px] >> 16);
      o[1] = static_cast<unsigned char>(row[px] >> 8);
      o[2] = static_cast<unsigned char>(row[px]);
    }
  }
  return rgb;
}

}  // namespace

void false_color(double t, unsigned char rgb[3]) {
  // Dark to bright through blue, cyan, green, yellow and orange to red;
  // black at 0 so unlit areas stay black.
  struct Stop { double t; unsigned char r, g, b; };
  static const Stop stops[] = {{0.00, 0, 0, 0},      {0.15, 40, 0, 120},   {0.30, 0, 60, 220},
                               {0.45, 0, 170, 200},  {0.60, 40, 200, 40},  {0.75, 240, 230, 0},
                               {0.88, 255, 130, 0},  {1.00, 220, 0, 0}};
  if (t > 1) {
    rgb[0] = rgb[1] = rgb[2] = 255;
    return;
  }
  if (!(t > 0)) t = 0;
  size_t k = 1;
  while (k + 1 < std::size(stops) && stops[k].t < t) ++k;
  const Stop& a = stops[k - 1];
  const Stop& b = stops[k];
  const double f = (t - a.t) / (b.t - a.t);
  rgb[0] = static_cast<unsigned char>(std::lround(a.r + (b.r - a.r) * f));
  rgb[1] = static_cast<unsigned char>(std::lround(a.g + (b.g - a.g) * f));
  rgb[2] = static_cast<unsigned char>(std::lround(a.b + (b.b - a.b) * f));
}

double auto_exposure_scale(const Image& image) {
  double log_sum = 0;
  std::size_t count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const double v = luminance(image.pixel(x, y));
      if (v > 0 && std::isfinite(v)) {
        log_sum += std::log(v);
        ++count;
      }
    }
  if (count == 0) return 1;
  return kExposureKey / std::exp(log_sum / static_cast<double>(count));
}

double highlight_rolloff(double v) {
  if (!(v > kRolloffKnee)) return v;  // also NaN, which encodes as black
  // A rational shoulder: slope 1 at the knee, and highlights several stops
  // above it still differ in 8 bits (an exponential one saturates at once).
  constexpr double room = 1 - kRolloffKnee;
  const double t = (v - kRolloffKnee) / room;
  if (std::isinf(t)) return 1;
  return kRolloffKnee + room * (t / (1 + t));
}

namespace {

enum class Format { pfm, png, exr };

Expected<Format> format_of(const fs::path& path) {
  const std::string ext = lower_extension(path);
  if (ext == ".pfm") return Format::pfm;
  if (ext == ".png") return Format::png;
  if (ext == ".exr") return Format::exr;
  return fail(path.string(), 0, "unknown image format \"{}\" (expected .pfm, .png or .exr)",
              path.extension().string());
}

Expected<void> check_png_options(const fs::path& path, const WriteOptions& options) {
  if (!std::isfinite(options.exposure)) return fail(path.string(), 0, "the exposure must be finite");
  if (options.false_color_max && !(*options.false_color_max > 0 && std::isfinite(*options.false_color_max)))
    return fail(path.string(), 0, "the false-colour maximum must be positive");
  return {};
}

std::vector<unsigned char> tone_mapped(const Image& image, const WriteOptions& options) {
  const bool automatic = options.tone == Tone::automatic;
  const double scale = std::exp2(options.exposure) * (automatic ? auto_exposure_scale(image) : 1.0);
  std::vector<unsigned char> rgb(image.data().size());
  for (std::size_t k = 0; k < rgb.size(); ++k) {
    const double v = image.data()[k] * scale;
    rgb[k] = encode_srgb(automatic ? highlight_rolloff(v) : v);
  }
  return rgb;
}

template <class Write>
Expected<void> write_atomically(const fs::path& path, Write&& write) {
  try {
    AtomicFile file(path);
    write(file);
    file.commit();
  } catch (const FileWriteError& e) {
    return tl::unexpected(e.error);
  } catch (const ImageFault& e) {
    return tl::unexpected(e.error);
  }
  return {};
}

}  // namespace

Expected<void> check_output(const fs::path& path, const WriteOptions& options) {
  const Expected<Format> format = format_of(path);
  if (!format) return tl::unexpected(format.error());
  if (*format == Format::png) return check_png_options(path, options);
  return {};
}

Expected<void> write_image(const Image& image, const fs::path& path, const WriteOptions& options) {
  if (image.width() == 0) throw std::invalid_argument("write_image: empty image");
  const Expected<Format> format = format_of(path);
  if (!format) return tl::unexpected(format.error());
  if (*format == Format::pfm) return write_atomically(path, [&](AtomicFile& file) { write_pfm(image, file); });
  if (*format == Format::exr)
    return write_atomically(path, [&](AtomicFile& file) { write_exr({{"", &image, options.exr_half}}, file); });

  if (Expected<void> checked = check_png_options(path, options); !checked) return checked;
  // The picture is made before the file, so a failure there leaves nothing.
  int width = image.width(), height = image.height();
  std::vector<unsigned char> rgb;
  try {
    rgb = options.false_color_max
              ? false_color_picture(image, *options.false_color_max, options.legend_title, width, height)
              : tone_mapped(image, options);
  } catch (ImageFault& e) {
    e.error.path = path.string();
    return tl::unexpected(e.error);
  }
  return write_atomically(path, [&](AtomicFile& file) { write_png(width, height, rgb, file); });
}

Expected<void> write_passes(const Passes& passes, const fs::path& path, const WriteOptions& options) {
  const Image* all[] = {&passes.luminance, &passes.illuminance, &passes.albedo};
  for (const Image* image : all) {
    if (image->width() == 0) throw std::invalid_argument("write_passes: empty image");
    if (image->width() != passes.luminance.width() || image->height() != passes.luminance.height())
      throw std::invalid_argument("write_passes: the passes differ in size");
  }
  const Expected<Format> format = format_of(path);
  if (!format) return tl::unexpected(format.error());
  if (*format == Format::exr)
    return write_atomically(path, [&](AtomicFile& file) {
      write_exr({{"", &passes.luminance, options.exr_half},
                 {"illuminance.", &passes.illuminance, false},
                 {"albedo.", &passes.albedo, options.exr_half}},
                file);
    });
  WriteOptions chosen = options;
  if (*format == Format::png && options.false_color_max) chosen.pass = Pass::illuminance;
  if (chosen.pass == Pass::albedo) chosen.tone = Tone::linear;
  const Image& image = chosen.pass == Pass::luminance     ? passes.luminance
                       : chosen.pass == Pass::illuminance ? passes.illuminance
                                                          : passes.albedo;
  return write_image(image, path, chosen);
}

namespace {

Image read_pfm_or_throw(const fs::path& path) {
  auto fail = [&](const std::string& what) { return ImageFault{{path.string(), 0, what}}; };
  std::ifstream in(path, std::ios::binary);
  if (!in) throw fail("cannot open: " + errno_text(errno));
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw fail("cannot read");

  size_t pos = 0;
  auto skip_space = [&] {
    while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
  };
  auto token = [&](const char* what) {
    skip_space();
    const size_t start = pos;
    while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    if (start == pos) throw fail(std::string("missing ") + what);
    return bytes.substr(start, pos - start);
  };
  if (token("format") != "PF") throw fail("not a colour PFM file (expected \"PF\")");
  long width = 0, height = 0;
  double scale = 0;
  try {
    size_t used = 0;
    std::string t = token("width");
    width = std::stol(t, &used);
    if (used != t.size()) throw std::invalid_argument(t);
    t = token("height");
    height = std::stol(t, &used);
    if (used != t.size()) throw std::invalid_argument(t);
    t = token("scale");
    scale = std::stod(t, &used);
    if (used != t.size()) throw std::invalid_argument(t);
  } catch (const std::logic_error&) {
    throw fail("bad header");
  }
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      width * height > kMaxImagePixels)
    throw fail("image size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range");
  if (scale == 0 || !std::isfinite(scale)) throw fail("bad scale");
  // Exactly one whitespace character ends the header.
  if (pos >= bytes.size() || !std::isspace(static_cast<unsigned char>(bytes[pos]))) throw fail("bad header");
  ++pos;
  const size_t expected = static_cast<size_t>(width) * height * 12;
  if (bytes.size() - pos != expected)
    throw fail("expected " + std::to_string(expected) + " bytes of pixels, found " +
               std::to_string(bytes.size() - pos));

  Image image(static_cast<int>(width), static_cast<int>(height));
  const bool little = scale < 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
  for (int y = 0; y < height; ++y) {
    float* row = image.pixel(0, static_cast<int>(height) - 1 - y);
    for (long k = 0; k < width * 3; ++k) {
      const unsigned char* b = data + (static_cast<size_t>(y) * width * 3 + k) * 4;
      const std::uint32_t bits = little ? (std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                           std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24)
                                        : (std::uint32_t{b[3]} | std::uint32_t{b[2]} << 8 |
                                           std::uint32_t{b[1]} << 16 | std::uint32_t{b[0]} << 24);
      std::memcpy(&row[k], &bits, 4);
    }
  }
  return image;
}

}  // namespace

Expected<Image> read_pfm(const fs::path& path) {
  try {
    return read_pfm_or_throw(path);
  } catch (const ImageFault& e) {
    return tl::unexpected(e.error);
  }
}

}  // namespace renderer
