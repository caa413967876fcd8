// Tone mapping for 8-bit output: automatic exposure, highlight roll-off and
// sRGB encoding.

#include "renderer/images/image_files.h"

#include <cmath>
#include <cstddef>

namespace renderer {

using image_detail::luminance;

namespace {

unsigned char encode_srgb(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 1) return 255;
  const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<unsigned char>(std::lround(s * 255));
}

}  // namespace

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

namespace image_detail {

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

}  // namespace image_detail

}  // namespace renderer
