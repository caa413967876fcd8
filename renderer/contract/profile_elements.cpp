// Light profile elements: the sampled table made from a profile's file, as
// the light profile record asks for it, and its sampling (mi_lightprofile_sample).

#include "renderer/contract/profile_elements.h"

#include "mi_host_functions.h"
#include "renderer/contract/session.h"
#include "renderer/contract/shading.h"
#include "renderer/photometry/profile_table.h"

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

Expected<std::shared_ptr<const ProfileSampler>> make_profile_sampler(const miLight_profile& record,
                                                                     const std::string& file) {
  auto data = read_photometric_file(file, format_of(record.format));
  if (!data) return tl::unexpected(data.error());
  ProfileTableOptions options;
  options.hermite = record.base == miLP_BASIS_HERMITE;
  options.quality = record.quality;
  options.horizontal_resolution = record.n_horz_angles;
  options.vertical_resolution = record.n_vert_angles;
  options.clockwise = (record.flags & miLP_FLAG_CLOCKWISE) != 0;
  auto table = ProfileTable::build(data.value(), options);
  if (!table) return tl::unexpected(table.error());
  return std::make_shared<TableSampler>(std::move(table).value());
}

}  // namespace renderer

extern "C" miScalar mi_lightprofile_sample(miState* state, miTag profile, miBoolean relative) {
  const auto* context = state ? static_cast<const renderer::SampleContext*>(state->renderer) : nullptr;
  const renderer::Element* element =
      renderer::Session::current().database().find(profile, renderer::ElementKind::LightProfile);
  if (!context || !context->instance || !context->instance->light || !element || !element->profile.sampler)
    return 0;
  const miLight& light = *context->instance->light;
  // From the light towards the point, in the light's frame.
  const double x = -state->dir.x, y = -state->dir.y, z = -state->dir.z;
  const miVector& a = light.axis;
  const miVector& c = light.c0;
  // C90 = c0 x axis: counter-clockwise from C0 seen looking against the
  // axis (from above a downlight), as IES and EULUMDAT count C angles.
  const double bx = c.y * a.z - c.z * a.y, by = c.z * a.x - c.x * a.z, bz = c.x * a.y - c.y * a.x;
  const double local_x = x * c.x + y * c.y + z * c.z;
  const double local_y = x * bx + y * by + z * bz;
  const double local_z = x * a.x + y * a.y + z * a.z;
  const float value = element->profile.sampler->relative(local_x, local_y, local_z);
  return relative ? value : static_cast<float>(value * element->profile.sampler->peak_candela());
}
