// Light profile elements: the sampled table made from a profile's file, as
// the light profile record asks for it.

#include "renderer/photometry/profile_table.h"
#include "renderer/contract/scene_api.h"

namespace renderer {
namespace {

class TableSampler final : public ProfileSampler {
 public:
  explicit TableSampler(ProfileTable table) : table_(std::move(table)) {}
  float relative(double x, double y, double z) const noexcept override { return table_.relative(x, y, z); }
  double peak_candela() const noexcept override { return table_.peak_candela(); }

 private:
  ProfileTable table_;
};

ProfileFormat format_of(int code) {
  switch (code) {
    case miLP_FORMAT_IES: return ProfileFormat::Ies;
    case miLP_FORMAT_EULUMDAT: return ProfileFormat::Eulumdat;
    default: return ProfileFormat::Unknown;  // detected from the contents
  }
}

}  // namespace

std::shared_ptr<const ProfileSampler> make_profile_sampler(const miLight_profile& record, const std::string& file,
                                                           std::string* error) {
  auto data = read_photometric_file(file, format_of(record.format));
  if (!data) {
    *error = data.error().text();
    return nullptr;
  }
  ProfileTableOptions options;
  options.hermite = record.base == miLP_BASIS_HERMITE;
  options.quality = record.quality;
  options.horizontal_resolution = record.n_horz_angles;
  options.vertical_resolution = record.n_vert_angles;
  options.clockwise = (record.flags & miLP_FLAG_CLOCKWISE) != 0;
  auto table = ProfileTable::build(data.value(), options);
  if (!table) {
    *error = table.error().text();
    return nullptr;
  }
  return std::make_shared<TableSampler>(std::move(table).value());
}

}  // namespace renderer
