#include "renderer/scenes/gltf_import.h"

#include "photometry/photometric_data.h"
#include "photometry/profile_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace renderer {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
// "No cut-off": stop must be positive for the library's inverse-square falloff.
constexpr float kNoRange = 1e30f;

// The peak candela as the renderer's table of the profile will have it
// (the table the setup run makes: hermite, quality 1, the file's angles).
Expected<double> peak_candela(const GltfProfile& profile, const std::string& data, const std::string& file_name) {
  const photometry::ProfileFormat format = profile.format == 2 ? photometry::ProfileFormat::Eulumdat : photometry::ProfileFormat::Ies;
  Expected<photometry::PhotometricData> read = profile.file ? photometry::read_photometric_file(profile.file->string(), format)
                                   : format == photometry::ProfileFormat::Eulumdat ? photometry::parse_eulumdat(data, profile.name)
                                                                       : photometry::parse_ies(data, profile.name);
  if (!read) return fail(file_name, 0, "{}: {}", profile.where, read.error().text());
  photometry::ProfileTableOptions options;
  options.hermite = true;
  options.quality = 1;
  auto table = photometry::ProfileTable::build(*read, options);
  if (!table) return fail(file_name, 0, "{}: {}", profile.where, table.error().text());
  return table->peak_candela();
}

std::string unique_name(const Scene& scene, const std::string& base) {
  auto taken = [&](const std::string& name) {
    return std::any_of(scene.lights.begin(), scene.lights.end(), [&](const SceneLight& l) { return l.name == name; });
  };
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    const std::string name = fmt::format("{} ({})", base, n);
    if (!taken(name)) return name;
  }
}

}  // namespace

std::string punctual_profile(const GltfLight& light) {
  std::vector<double> angles, candela;
  if (light.kind == GltfLightKind::spot) {
    // The cone's edge as glTF viewers draw it: the square of a linear ramp
    // in cos(angle) from the outer cone (0) to the inner cone (1).
    const double ci = std::cos(light.inner_cone), co = std::cos(light.outer_cone);
    const double outer = light.outer_cone * 180 / kPi;
    constexpr int kSteps = 360;
    for (int i = 0; i <= kSteps; ++i) {
      const double a = outer * i / kSteps;
      const double t = std::clamp((std::cos(a * kPi / 180) - co) / std::max(1e-9, ci - co), 0.0, 1.0);
      angles.push_back(a);
      candela.push_back(t * t);
    }
    if (outer < 180) {
      angles.push_back(180);
      candela.push_back(0);
    }
  } else {
    angles = {0, 180};
    candela = {1, 1};
  }
  std::string text = "IESNA:LM-63-2002\n[TEST] glTF punctual light\nTILT=NONE\n";
  text += fmt::format("1 -1 1 {} 1 1 2 0 0 0\n1 1 0\n", angles.size());
  for (double a : angles) text += fmt::format("{:.9g}\n", a);
  text += "0\n";
  for (double c : candela) text += fmt::format("{:.9g}\n", c);
  return text;
}

Expected<GltfImport> import_gltf(Scene& scene, const fs::path& file, const std::string& camera_choice,
                                 const GltfLimits& limits) {
  auto read = read_gltf(file, limits);
  if (!read) return tl::unexpected(read.error());
  GltfScene& g = *read;
  const std::string name = file.string();

  GltfImport import;
  auto camera = choose_camera(g, camera_choice, name);
  if (!camera) return tl::unexpected(camera.error());
  import.camera = *camera;
  import.has_meshes = !g.meshes.empty() || !g.instances.empty();
  import.bounds_min = g.bounds_min;
  import.bounds_max = g.bounds_max;
  for (const std::string& warning : g.warnings) import.warnings.push_back(fmt::format("{}: {}", name, warning));
  for (TriangleMesh& mesh : g.meshes)
    if (Expected<void> added = scene.geometry.add(std::move(mesh)); !added)
      return fail(name, 0, "{}", added.error().message);
  for (MeshInstances& set : g.instances)
    if (Expected<void> added = scene.geometry.add(std::move(set)); !added)
      return fail(name, 0, "{}", added.error().message);

  // Runs keyed by what one run can carry: the profile, the colour and the range.
  using Key = std::tuple<std::string, double, double, double, double, float>;
  std::map<Key, std::size_t> runs;
  std::vector<double> peaks(g.profiles.size(), -1);
  for (const GltfLight& light : g.lights) {
    if (light.kind == GltfLightKind::directional) {
      // No luminaire, so no shader of the library's: the renderer lights it (lux x colour).
      const Vec3 lux = light.color * light.intensity;
      if (!is_finite(lux)) return fail(name, 0, "{}: the light's illuminance is not finite", light.where);
      scene.directional_lights.push_back({light.direction, lux});
      continue;
    }
    const std::size_t index = scene.lights.size();
    scene.lights.push_back(SceneLight{unique_name(scene, light.name), light.position, light.direction, light.c0, 2});
    scene.lights.back().tilt_from_direction = true;
    scene.lights.back().housing = light.node;

    SceneSetup entry;
    SetupRun& run = entry.run;
    std::string profile_id;
    double alpha = 0;
    run.start = 0;
    run.stop = light.range > 0 ? static_cast<float>(light.range) : kNoRange;
    run.shadow = true;
    run.factor = 0;
    if (light.kind == GltfLightKind::profile) {
      const GltfProfile& profile = g.profiles[light.profile];
      if (peaks[light.profile] < 0) {
        auto peak = peak_candela(profile, profile.data, name);
        if (!peak) return tl::unexpected(peak.error());
        peaks[light.profile] = *peak;
      }
      alpha = light.multiplier * peaks[light.profile];
      run.format = profile.format;
      if (profile.file) run.file = profile.file->string();
      else entry.embedded = profile.data;
      entry.embedded_name = profile.name;
      profile_id = fmt::format("profile {}", light.profile);
    } else {
      alpha = light.intensity;  // the generated profile's peak is 1
      run.format = 1;
      entry.embedded = punctual_profile(light);
      entry.embedded_name = light.where;
      profile_id = entry.embedded;
    }
    run.color = {static_cast<float>(light.color.x), static_cast<float>(light.color.y),
                 static_cast<float>(light.color.z), static_cast<float>(alpha)};
    if (!std::isfinite(run.color.a))
      return fail(name, 0, "{}: the light's candela ({} x the profile's peak) is not finite", light.where, light.multiplier);
    const Key key{profile_id, light.color.x, light.color.y, light.color.z, alpha, run.stop};
    auto [it, added] = runs.emplace(key, import.setup.size());
    if (added) import.setup.push_back(std::move(entry));
    import.setup[it->second].lights.push_back(index);
  }
  return import;
}

void add_gltf_setup(Scene& scene, const GltfImport& import) {
  std::set<std::size_t> named;
  for (const SceneSetup& entry : scene.setup) named.insert(entry.lights.begin(), entry.lights.end());
  std::vector<SceneSetup> runs;
  for (SceneSetup run : import.setup) {
    run.lights.erase(std::remove_if(run.lights.begin(), run.lights.end(), [&](std::size_t l) { return named.count(l); }),
                     run.lights.end());
    if (!run.lights.empty()) runs.push_back(std::move(run));
  }
  // Before the scene's own entries, which may refine what the file set.
  scene.setup.insert(scene.setup.begin(), runs.begin(), runs.end());
}

double camera_aspect(const GltfCamera& camera, double otherwise) {
  double aspect = otherwise;
  if (camera.projection == Projection::perspective && camera.aspect > 0) aspect = camera.aspect;
  if (camera.projection == Projection::orthographic) aspect = camera.xmag / camera.ymag;
  return std::clamp(aspect, 1.0 / 16, 16.0);
}

CameraSettings framing_settings(const Vec3& lo, const Vec3& hi, int width, int height) {
  constexpr double kSpare = 0.95;
  CameraSettings s;
  s.fov = 50;
  const Vec3 centre = (lo + hi) * 0.5;
  const Vec3 forward = normalize(Vec3{0, -0.25, -1.1});
  const Vec3 right = normalize(cross(forward, s.up));
  const Vec3 up = cross(right, forward);
  const double tan_x = kSpare * std::tan(s.fov * kPi / 360);
  const double tan_y = tan_x * height / std::max(width, 1);
  // The eye at centre - distance * forward sees a corner at depth z + distance; the corner is
  // inside the field when |x| <= tan_x * depth and |y| <= tan_y * depth. A box that is a point
  // still needs the eye off it.
  const double least = 1e-6 * (1 + length(centre));
  double distance = least;
  for (int k = 0; k < 8; ++k) {
    const Vec3 corner{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
    const Vec3 q = corner - centre;
    const double x = dot(q, right), y = dot(q, up), z = dot(q, forward);
    distance = std::max({distance, std::abs(x) / tan_x - z, std::abs(y) / tan_y - z, least - z});
  }
  s.position = centre - forward * distance;
  s.look_at = centre;
  return s;
}

Expected<Camera> import_camera(const GltfImport& import, int width, int height) {
  if (import.camera) return Camera::make(camera_settings(*import.camera, width, height), width, height);
  const Vec3 lo = import.has_meshes ? import.bounds_min : Vec3{-1, -1, -1};
  const Vec3 hi = import.has_meshes ? import.bounds_max : Vec3{1, 1, 1};
  return Camera::make(framing_settings(lo, hi, width, height), width, height);
}

Expected<MemoryFile> MemoryFile::create(const std::string& bytes, const std::string& name) {
  const int fd = ::memfd_create("jupo_profile", MFD_CLOEXEC);
  if (fd < 0) return fail(name, 0, "cannot make an in-memory file: {}", std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      return fail(name, 0, "cannot write an in-memory file: {}", std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  return MemoryFile(fd, fmt::format("/proc/self/fd/{}", fd));
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace renderer
