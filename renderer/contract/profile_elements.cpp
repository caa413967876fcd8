// Light profile elements: the sampled table made from a profile's file, as
// the light profile record asks for it, and its sampling (mi_lightprofile_sample).

#include "renderer/contract/profile_elements.h"

#include "mi_host_functions.h"
#include "renderer/contract/session.h"
#include "renderer/contract/shading.h"
#include "photometry/luminous_opening.h"
#include "photometry/profile_table.h"

#include <optional>
#include <utility>

namespace renderer {
namespace {

class TableSampler final : public ProfileSampler {
 public:
  TableSampler(photometry::ProfileTable table, std::optional<photometry::LuminousOpening> opening)
      : table_(std::move(table)), opening_(std::move(opening)) {}
  float relative(double x, double y, double z) const noexcept override { return table_.relative(x, y, z); }
  double peak_candela() const noexcept override { return table_.peak_candela(); }
  const photometry::ProfileCells* cells() const noexcept override { return &table_.cells(); }
  const photometry::LuminousOpening* opening() const noexcept override { return opening_ ? &*opening_ : nullptr; }

 private:
  photometry::ProfileTable table_;
  std::optional<photometry::LuminousOpening> opening_;
};

// The file's luminous opening in the table's frame; none where the file states none (all
// dimensions 0, other units, a type A or B file).
std::optional<photometry::LuminousOpening> opening_of(const photometry::PhotometricData& data, bool clockwise) {
  Expected<photometry::LuminousOpening> opening = photometry::luminous_opening(data);
  if (!opening) return std::nullopt;
  // Mirrored angles turn C90 into C270.
  if (clockwise) std::swap(opening->side_heights[1], opening->side_heights[3]);
  return std::move(*opening);
}

photometry::ProfileFormat format_of(int code) {
  switch (code) {
    case miLP_FORMAT_IES: return photometry::ProfileFormat::Ies;
    case miLP_FORMAT_EULUMDAT: return photometry::ProfileFormat::Eulumdat;
    default: return photometry::ProfileFormat::Unknown;  // detected from the contents
  }
}

}  // namespace

Expected<std::shared_ptr<const ProfileSampler>> make_profile_sampler(const miLight_profile& record,
                                                                     const std::string& file) {
  auto data = photometry::read_photometric_file(file, format_of(record.format));
  if (!data) return tl::unexpected(data.error());
  photometry::ProfileTableOptions options;
  options.hermite = record.base == miLP_BASIS_HERMITE;
  options.quality = record.quality;
  options.horizontal_resolution = record.n_horz_angles;
  options.vertical_resolution = record.n_vert_angles;
  options.clockwise = (record.flags & miLP_FLAG_CLOCKWISE) != 0;
  auto table = photometry::ProfileTable::build(data.value(), options);
  if (!table) return tl::unexpected(table.error());
  return std::make_shared<TableSampler>(std::move(table).value(), opening_of(*data, options.clockwise));
}

}  // namespace renderer

namespace renderer {

ShaderInstance::Sampling prepare_sampling(const miLight& light, const Database& db, miTag profile) {
  ShaderInstance::Sampling s;
  const miVector& a = light.axis;
  const miVector& c = light.c0;
  const double rows[3][3] = {{c.x, c.y, c.z},
                             {c.y * a.z - c.z * a.y, c.z * a.x - c.x * a.z, c.x * a.y - c.y * a.x},
                             {a.x, a.y, a.z}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) s.frame[r][k] = static_cast<float>(-rows[r][k]);
  s.profile = profile;
  if (const ProfileData* data = db.find_as<ProfileData>(profile)) s.sampler = data->sampler.get();
  if (s.sampler) {
    s.cells = s.sampler->cells();
    s.peak = s.sampler->peak_candela();
  }
  s.ready = true;
  return s;
}

}  // namespace renderer

namespace {

// The sampler's relative value towards a direction in the light's frame; 0 without a sampler.
[[gnu::always_inline]] inline float relative_in_frame(const renderer::ShaderInstance::Sampling& s, float x, float y,
                                                      float z) {
  if (s.cells) return s.cells->toward(x, y, z);
  return s.sampler ? s.sampler->relative(x, y, z) : 0.0f;
}

// The sample by a prepared sampling: from the light towards the point, in the light's frame.
[[gnu::always_inline]] inline miScalar sample_by(const renderer::ShaderInstance::Sampling& s, const miState& state,
                                                 miBoolean relative) {
  const float x = state.dir.x, y = state.dir.y, z = state.dir.z;
  const float(&f)[3][3] = s.frame;
  const float fx = f[0][0] * x + f[0][1] * y + f[0][2] * z;
  const float fy = f[1][0] * x + f[1][1] * y + f[1][2] * z;
  const float fz = f[2][0] * x + f[2][1] * y + f[2][2] * z;
  // Relative, as light shaders ask for it: the kernel's value as it is, by a tail call. Without
  // a sampler the peak is 0 too.
  if (relative) return relative_in_frame(s, fx, fy, fz);
  return static_cast<float>(relative_in_frame(s, fx, fy, fz) * s.peak);
}

// Another profile than the call's, or an instance nobody prepared: prepared now. Kept out of
// line, so that the usual sample does not set up (or zero) a sampling of its own.
[[gnu::noinline]] miScalar sample_the_long_way(const renderer::ShaderInstance& instance, const miState& state,
                                               miTag profile, miBoolean relative) {
  const renderer::ShaderInstance::Sampling made =
      renderer::prepare_sampling(*instance.light, renderer::Session::current().database(), profile);
  return sample_by(made, state, relative);
}

}  // namespace

// [any rendering thread] No look-up, no allocation, no lock when the call samples the profile
// its parameters name: the instance has its sampler and its light's frame.
extern "C" miScalar mi_lightprofile_sample(miState* state, miTag profile, miBoolean relative) {
  const auto* context = state ? static_cast<const renderer::SampleContext*>(state->renderer) : nullptr;
  if (!context || !context->instance) return 0;
  const renderer::ShaderInstance& instance = *context->instance;
  if (instance.sampling.ready && instance.sampling.profile == profile) return sample_by(instance.sampling, *state, relative);
  if (!instance.light) return 0;
  return sample_the_long_way(instance, *state, profile, relative);
}
