// Rendered images: linear float RGB in memory, written as PFM (the exact
// values) or PNG (tone mapped, or a false-colour map with a legend).
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace renderer {

// Limits of an image side and of its pixel count, so a size from a scene
// or a file can never ask for more than ~800 MB of floats.
constexpr int kMaxImageSide = 16384;
constexpr long long kMaxImagePixels = 1LL << 26;

// A failed read or write; the message starts with the file's path.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Image {
 public:
  Image() = default;  // 0x0
  // Black. Throws std::invalid_argument when a side is <= 0 or the size
  // is above the limits.
  Image(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // The three floats (r, g, b) of pixel (x, y); row 0 is the top row.
  float* pixel(int x, int y) { return &data_[(static_cast<size_t>(y) * width_ + x) * 3]; }
  const float* pixel(int x, int y) const { return &data_[(static_cast<size_t>(y) * width_ + x) * 3]; }
  // Row-major from the top row, 3 floats per pixel.
  const std::vector<float>& data() const { return data_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<float> data_;
};

struct WriteOptions {
  // PNG: each linear value is multiplied by 2^exposure before the sRGB
  // transfer; values beyond 1 clip.
  double exposure = 0;
  // PNG: when set (> 0), a false-colour map instead: each pixel's
  // luminance Y = 0.2126 R + 0.7152 G + 0.0722 B mapped to a colour scale
  // from 0 to this value (above it: white), with a legend in a margin at
  // the right. With the library's light colours Y is albedo x illuminance,
  // so on a surface of albedo 1 it reads as lux.
  std::optional<double> false_color_max;
  std::string legend_title = "lux";
};

// Chooses the format by extension (.pfm, .png; case-insensitive). Writes a
// temporary file in the target's folder and renames it into place, so a
// failure leaves the target as it was and no temporary file behind.
// PFM ignores the options. Throws ImageError (unknown extension, I/O
// failure) and std::invalid_argument (bad options, empty image).
void write_image(const Image& image, const std::filesystem::path& path, const WriteOptions& options = {});

// Reads a colour PFM ("PF", either byte order). Throws ImageError.
Image read_pfm(const std::filesystem::path& path);

// The colour of the false-colour scale at t in [0, 1] (above 1: white),
// as 8-bit sRGB.
void false_color(double t, unsigned char rgb[3]);

}  // namespace renderer
