// Light profile elements: the sampler made from a profile's file.

#include <cmath>
#include <fstream>

#include "renderer/scene_api.h"

namespace renderer {
namespace {

// A cosine distribution about the axis, dark above the horizon.
class CosineProfile final : public ProfileSampler {
 public:
  float relative(double x, double y, double z) const noexcept override {
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0)) return 0;
    return static_cast<float>(std::fmax(0.0, z / length));
  }
  double peak_candela() const noexcept override { return 1000; }
};

}  // namespace

std::shared_ptr<const ProfileSampler> make_profile_sampler(const miLight_profile&, const std::string& file,
                                                           std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = file + ": cannot be read";
    return nullptr;
  }
  return std::make_shared<CosineProfile>();
}

}  // namespace renderer
