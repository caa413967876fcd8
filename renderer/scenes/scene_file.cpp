#include "renderer/scenes/scene_file.h"
#include "renderer/scenes/gltf_import.h"

#include "renderer/images/image.h"
#include "renderer/scenes/profile_intensity.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <set>
#include <string_view>

namespace renderer {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Thrown inside the reader only and caught at its entry: the input is invalid.
struct Invalid {
  Error error;
};
[[noreturn]] void invalid(const std::string& file, std::string message, int line = 0) {
  throw Invalid{Error{file, line, std::move(message)}};
}

std::string member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}
std::string element(const std::string& path, size_t index) { return fmt::format("{}[{}]", path, index); }

// Parses with a callback that rejects duplicate keys (the library would
// silently keep the last one) and names their place.
json parse_json(const std::string& text, const std::string& name) {
  struct Frame {
    bool array;
    std::string key;  // object: the current member
    long index = -1;  // array: the current element
    std::set<std::string> keys;
  };
  std::vector<Frame> frames;
  auto path_of = [&frames] {
    std::string path;
    for (const Frame& f : frames)
      path = f.array ? element(path, static_cast<size_t>(f.index)) : member(path, f.key);
    return path;
  };
  auto callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        if (!frames.empty() && frames.back().array) ++frames.back().index;
        frames.push_back(Frame{event == json::parse_event_t::array_start, {}, -1, {}});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        frames.pop_back();
        break;
      case json::parse_event_t::key: {
        Frame& top = frames.back();
        top.key = parsed.get<std::string>();
        if (!top.keys.insert(top.key).second) invalid(name, fmt::format("{}: duplicate key", path_of()));
        break;
      }
      case json::parse_event_t::value:
        if (!frames.empty() && frames.back().array) ++frames.back().index;
        break;
    }
    return true;
  };
  try {
    return json::parse(text, callback);
  } catch (const json::exception& e) {
    // A syntax error (with line and column) or a number beyond a double.
    // Drop the library's "[json.exception.parse_error.101] " prefix; a
    // syntax error's line becomes the error's.
    std::string what = e.what();
    const size_t end = what.find("] ");
    if (what.rfind("[json.exception.", 0) == 0 && end != std::string::npos) what.erase(0, end + 2);
    std::smatch at;
    if (std::regex_match(what, at, std::regex("parse error at line ([0-9]+), (column [0-9]+: .*)")))
      invalid(name, fmt::format("parse error at {}", at[2].str()), std::stoi(at[1].str()));
    invalid(name, what);
  }
}

class SceneReader {
 public:
  SceneReader(std::string name, fs::path folder, SceneOptions options)
      : name_(std::move(name)), folder_(std::move(folder)), options_(std::move(options)) {}

  Scene read(const json& root) {
    if (!root.is_object()) invalid(name_, "expected a JSON object at the top level");
    allow_keys(root, "", {"library", "gltf", "image", "camera", "lights", "objects", "setup", "grids"});
    Scene scene;
    if (const json* v = find(root, "library")) scene.library = path_value(*v, "library");
    std::optional<GltfImport> imported;
    if (const json* v = find(root, "gltf")) {
      auto read = import_gltf(scene, path_value(*v, "gltf"), options_.camera);
      if (!read) fail("gltf", "{}", read.error().text());
      imported = std::move(*read);
    }
    if (const json* v = find(root, "image")) read_image(*v, "image", scene);
    else if (imported) fit_image(*imported, scene.width, scene.height);
    if (imported && !find(root, "camera")) scene.camera = import_camera(*imported, scene.width, scene.height);
    else scene.camera = read_camera(require(root, "", "camera"), "camera", scene.width, scene.height);
    if (const json* v = find(root, "lights")) {
      expect_array(*v, "lights");
      for (size_t i = 0; i < v->size(); ++i) scene.lights.push_back(read_light((*v)[i], element("lights", i), scene));
    }
    if (const json* v = find(root, "objects")) {
      expect_array(*v, "objects");
      for (size_t i = 0; i < v->size(); ++i) read_object((*v)[i], element("objects", i), scene.geometry);
    }
    if (const json* v = find(root, "setup")) {
      expect_array(*v, "setup");
      for (size_t i = 0; i < v->size(); ++i) scene.setup.push_back(read_setup((*v)[i], element("setup", i), scene));
    }
    if (imported) add_gltf_setup(scene, *imported);
    if (const json* v = find(root, "grids")) {
      expect_array(*v, "grids");
      for (size_t i = 0; i < v->size(); ++i) scene.grids.push_back(read_grid((*v)[i], element("grids", i), scene));
    }
    return scene;
  }

 private:
  // The message starts with the JSON path of the value at fault: as given, or
  // formatted with {fmt} from the arguments.
  [[noreturn]] void fail(const std::string& path, const char* what) const {
    invalid(name_, fmt::format("{}: {}", path, what));
  }
  template <class... Args>
  [[noreturn]] void fail(const std::string& path, fmt::format_string<Args...> format, Args&&... args) const {
    invalid(name_, fmt::format("{}: {}", path, fmt::format(format, std::forward<Args>(args)...)));
  }

  void expect_object(const json& v, const std::string& path) const {
    if (!v.is_object()) fail(path, "expected an object");
  }
  void expect_array(const json& v, const std::string& path) const {
    if (!v.is_array()) fail(path, "expected an array");
  }
  void allow_keys(const json& obj, const std::string& path, std::initializer_list<std::string_view> keys) const {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      bool known = false;
      for (std::string_view k : keys) known = known || it.key() == k;
      if (!known) fail(member(path, it.key()), "unknown key");
    }
  }
  static const json* find(const json& obj, const char* key) {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }
  const json& require(const json& obj, const std::string& path, const char* key) const {
    const json* v = find(obj, key);
    if (!v) fail(member(path, key), "missing");
    return *v;
  }

  double number(const json& v, const std::string& path) const {
    if (!v.is_number()) fail(path, "expected a number");
    const double d = v.get<double>();
    if (!std::isfinite(d)) fail(path, "must be finite");
    return d;
  }
  // Parameters of the setup shader are 32-bit floats.
  float scalar(const json& v, const std::string& path) const {
    const double d = number(v, path);
    if (std::abs(d) > FLT_MAX) fail(path, "out of the range of a float");
    return static_cast<float>(d);
  }
  int integer(const json& v, const std::string& path) const {
    if (!v.is_number_integer()) fail(path, "expected an integer");
    const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT32_MAX
                                             : v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX;
    if (!fits) fail(path, "out of the 32-bit range");
    return static_cast<int>(v.get<std::int64_t>());
  }
  bool boolean(const json& v, const std::string& path) const {
    if (!v.is_boolean()) fail(path, "expected true or false");
    return v.get<bool>();
  }
  std::string string(const json& v, const std::string& path) const {
    if (!v.is_string()) fail(path, "expected a string");
    return v.get<std::string>();
  }
  // Coordinates, lengths and vector components: far beyond any scene, and small enough that
  // differences, squared lengths and the intersection tests stay finite (a camera 1e308 from
  // its target would otherwise get NaN rays, a direction of 1e200 normalise to zero).
  static constexpr double kMaxCoordinate = 1e15;
  double coordinate(const json& v, const std::string& path) const {
    const double d = number(v, path);
    if (std::abs(d) > kMaxCoordinate) fail(path, "must be within -1e15 to 1e15");
    return d;
  }
  Vec3 vec3(const json& v, const std::string& path) const {
    if (!v.is_array() || v.size() != 3) fail(path, "expected an array of 3 numbers");
    return {coordinate(v[0], element(path, 0)), coordinate(v[1], element(path, 1)), coordinate(v[2], element(path, 2))};
  }
  Vec3 nonzero_vec3(const json& v, const std::string& path) const {
    const Vec3 r = vec3(v, path);
    if (length(r) == 0) fail(path, "must not be zero");
    return r;
  }
  fs::path path_value(const json& v, const std::string& path) const {
    const std::string text = string(v, path);
    if (text.empty()) fail(path, "must not be empty");
    const fs::path p(text);
    return p.is_absolute() ? p : (folder_ / p).lexically_normal();
  }

  void read_image(const json& v, const std::string& path, Scene& scene) const {
    expect_object(v, path);
    allow_keys(v, path, {"width", "height"});
    auto side = [&](const char* key, int& out) {
      if (const json* s = find(v, key)) {
        out = integer(*s, member(path, key));
        if (out < 1 || out > kMaxImageSide)
          fail(member(path, key), "must be 1 to {}", kMaxImageSide);
      }
    };
    side("width", scene.width);
    side("height", scene.height);
    if (static_cast<long long>(scene.width) * scene.height > kMaxImagePixels)
      fail(path, "{}x{} is more than {} pixels", scene.width, scene.height, kMaxImagePixels);
  }

  Camera read_camera(const json& v, const std::string& path, int width, int height) const {
    expect_object(v, path);
    CameraSettings settings;
    if (const json* p = find(v, "projection")) {
      const std::string projection = string(*p, member(path, "projection"));
      if (projection == "perspective")
        settings.projection = Projection::perspective;
      else if (projection == "orthographic")
        settings.projection = Projection::orthographic;
      else
        fail(member(path, "projection"), "expected \"perspective\" or \"orthographic\"");
    }
    const bool perspective = settings.projection == Projection::perspective;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "fov" && !perspective) fail(member(path, "fov"), "only for a perspective camera");
      if (it.key() == "width" && perspective) fail(member(path, "width"), "only for an orthographic camera");
    }
    allow_keys(v, path, {"projection", "position", "look_at", "up", "fov", "width"});
    settings.position = vec3(require(v, path, "position"), member(path, "position"));
    settings.look_at = vec3(require(v, path, "look_at"), member(path, "look_at"));
    if (settings.look_at == settings.position) fail(member(path, "look_at"), "equals the position");
    if (const json* u = find(v, "up")) settings.up = nonzero_vec3(*u, member(path, "up"));
    if (length(cross(normalize(settings.look_at - settings.position), normalize(settings.up))) < 1e-9)
      fail(member(path, "up"), "parallel to the viewing direction");
    if (perspective) {
      settings.fov = number(require(v, path, "fov"), member(path, "fov"));
      if (!(settings.fov > 0 && settings.fov < 180)) fail(member(path, "fov"), "must be between 0 and 180 degrees");
    } else {
      settings.width = coordinate(require(v, path, "width"), member(path, "width"));
      if (!(settings.width > 0)) fail(member(path, "width"), "must be positive");
    }
    try {
      return Camera(settings, width, height);
    } catch (const std::invalid_argument& e) {
      fail(path, "{}", e.what());  // the checks above should leave nothing to this
    }
  }

  SceneLight read_light(const json& v, const std::string& path, const Scene& scene) const {
    expect_object(v, path);
    allow_keys(v, path, {"name", "position", "direction", "c0", "decay", "tilt"});
    SceneLight light;
    light.name = string(require(v, path, "name"), member(path, "name"));
    if (light.name.empty()) fail(member(path, "name"), "must not be empty");
    for (const SceneLight& other : scene.lights)
      if (other.name == light.name) fail(member(path, "name"), "duplicate light name \"{}\"", light.name);
    light.position = vec3(require(v, path, "position"), member(path, "position"));
    light.direction = normalize(nonzero_vec3(require(v, path, "direction"), member(path, "direction")));
    const Vec3& d = light.direction;
    Vec3 c0;
    if (const json* c = find(v, "c0")) {
      c0 = normalize(nonzero_vec3(*c, member(path, "c0")));
    } else {
      // The world axis most nearly perpendicular to the axis (x first on ties).
      const double ax = std::abs(d.x), ay = std::abs(d.y), az = std::abs(d.z);
      c0 = ax <= ay && ax <= az ? Vec3{1, 0, 0} : ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    }
    const Vec3 perpendicular = c0 - d * dot(c0, d);
    if (length(perpendicular) < 1e-6) fail(member(path, "c0"), "parallel to direction");
    light.c0 = normalize(perpendicular);
    if (const json* k = find(v, "decay")) light.decay = number(*k, member(path, "decay"));
    if (const json* t = find(v, "tilt")) light.tilt = number(*t, member(path, "tilt"));
    return light;
  }

  SceneGrid read_grid(const json& v, const std::string& path, const Scene& scene) const {
    expect_object(v, path);
    allow_keys(v, path, {"name", "origin", "u", "v", "counts", "normal"});
    SceneGrid grid;
    grid.name = string(require(v, path, "name"), member(path, "name"));
    if (grid.name.empty()) fail(member(path, "name"), "must not be empty");
    for (const SceneGrid& other : scene.grids)
      if (other.name == grid.name) fail(member(path, "name"), "duplicate grid name \"{}\"", grid.name);
    grid.origin = vec3(require(v, path, "origin"), member(path, "origin"));
    grid.u = nonzero_vec3(require(v, path, "u"), member(path, "u"));
    grid.v = nonzero_vec3(require(v, path, "v"), member(path, "v"));
    const Vec3 across = cross(normalize(grid.u), normalize(grid.v));
    if (length(across) < 1e-6) fail(member(path, "v"), "parallel to u");
    const json& counts = require(v, path, "counts");
    const std::string counts_path = member(path, "counts");
    if (!counts.is_array() || counts.size() != 2) fail(counts_path, "expected an array of 2 integers");
    grid.nu = integer(counts[0], element(counts_path, 0));
    grid.nv = integer(counts[1], element(counts_path, 1));
    if (grid.nu < 1) fail(element(counts_path, 0), "must be at least 1");
    if (grid.nv < 1) fail(element(counts_path, 1), "must be at least 1");
    if (static_cast<long long>(grid.nu) * grid.nv > kMaxGridPoints)
      fail(counts_path, "more than {} points", kMaxGridPoints);
    grid.normal = normalize(across);
    if (const json* n = find(v, "normal")) grid.normal = normalize(nonzero_vec3(*n, member(path, "normal")));
    return grid;
  }

  Vec3 albedo(const json& obj, const std::string& path) const {
    const json* a = find(obj, "albedo");
    if (!a) return {0.8, 0.8, 0.8};
    const Vec3 r = vec3(*a, member(path, "albedo"));
    if (r.x < 0 || r.y < 0 || r.z < 0) fail(member(path, "albedo"), "must not be negative");
    return r;
  }

  void read_object(const json& v, const std::string& path, Geometry& geometry) const {
    expect_object(v, path);
    const std::string type = string(require(v, path, "type"), member(path, "type"));
    if (type == "plane") {
      allow_keys(v, path, {"type", "point", "normal", "albedo"});
      Plane p;
      p.point = vec3(require(v, path, "point"), member(path, "point"));
      p.normal = nonzero_vec3(require(v, path, "normal"), member(path, "normal"));
      p.albedo = albedo(v, path);
      add(geometry, p, path);
    } else if (type == "sphere") {
      allow_keys(v, path, {"type", "center", "radius", "albedo"});
      Sphere s;
      s.center = vec3(require(v, path, "center"), member(path, "center"));
      s.radius = coordinate(require(v, path, "radius"), member(path, "radius"));
      if (!(s.radius > 0)) fail(member(path, "radius"), "must be positive");
      s.albedo = albedo(v, path);
      add(geometry, s, path);
    } else if (type == "box") {
      allow_keys(v, path, {"type", "min", "max", "albedo"});
      Box b;
      b.min = vec3(require(v, path, "min"), member(path, "min"));
      b.max = vec3(require(v, path, "max"), member(path, "max"));
      if (!(b.min.x < b.max.x && b.min.y < b.max.y && b.min.z < b.max.z))
        fail(member(path, "max"), "must be above min on every axis");
      b.albedo = albedo(v, path);
      add(geometry, b, path);
    } else {
      fail(member(path, "type"), "unknown object type \"{}\" (expected plane, sphere or box)", type);
    }
  }

  template <class Primitive>
  void add(Geometry& geometry, const Primitive& primitive, const std::string& path) const {
    try {
      geometry.add(primitive);
    } catch (const std::invalid_argument& e) {
      fail(path, "{}", e.what());  // the checks above should leave nothing to this
    }
  }

  SceneSetup read_setup(const json& v, const std::string& path, const Scene& scene) const {
    expect_object(v, path);
    // The keys: the setup shader's parameters, and "intensity", which gives the colour's alpha.
    for (auto it = v.begin(); it != v.end(); ++it) {
      bool known = it.key() == "intensity";
      for (const SetupParameter& p : setup_parameters()) known = known || it.key() == p.name;
      if (!known) fail(member(path, it.key()), "unknown key");
    }
    const json* intensity = find(v, "intensity");
    // Every parameter read as its type; the light names once the values are checked.
    SceneSetup entry;
    SetupRun& run = entry.run;
    for (const SetupParameter& p : setup_parameters()) {
      const std::string key = member(path, p.name);
      const json* given = find(v, p.name);
      if (!given) continue;
      std::visit(Overloaded{
                     [&](bool SetupRun::*field) { run.*field = boolean(*given, key); },
                     [&](int SetupRun::*field) { run.*field = integer(*given, key); },
                     [&](float SetupRun::*field) { run.*field = scalar(*given, key); },
                     [&](miColor SetupRun::*field) { run.*field = color(*given, key, intensity != nullptr); },
                     [&](std::string SetupRun::*field) { run.*field = path_value(*given, key).string(); },
                     [&](std::vector<miTag> SetupRun::*) {},
                 },
                 p.field);
    }
    check_setup(run, path);
    if (intensity) run.color.a = intensity_value(*intensity, member(path, "intensity"), run);
    // Light names now; the renderer's tags once the scene has its lights.
    entry.lights = light_indices(require(v, path, "lights"), member(path, "lights"), scene);
    return entry;
  }

  // The light shader takes any value; these would give negative light, or a falloff
  // that never lets light through, or be the same as 1 without saying so.
  void check_setup(const SetupRun& run, const std::string& path) const {
    if (!(run.factor >= 0 && run.factor <= 1))
      fail(member(path, "factor"), "must be 0 to 1 (the share of light through a full shadow), found {}", run.factor);
    if (run.start < 0) fail(member(path, "start"), "must not be negative, found {}", run.start);
    if (run.stop < 0) fail(member(path, "stop"), "must not be negative, found {}", run.stop);
    if (run.stop > 0 && run.start > run.stop)
      fail(member(path, "start"), "{} is beyond stop {}: no light would arrive", run.start, run.stop);
    if (run.format < 0 || run.format > 2)
      fail(member(path, "format"), "expected 0 (detect), 1 (IES) or 2 (EULUMDAT), found {}", run.format);
    if (!run.file.empty()) {
      const std::string contradiction = format_contradiction(run.file, run.format);
      if (!contradiction.empty()) fail(member(path, "format"), "{}: {}", contradiction, run.file);
    }
    if (run.quality < 0) fail(member(path, "quality"), "must not be negative, found {}", run.quality);
    if (run.nh_angle < 0) fail(member(path, "nh_angle"), "must not be negative, found {}", run.nh_angle);
    if (run.nv_angle < 0 || run.nv_angle == 1)
      fail(member(path, "nv_angle"), "must be 0 (the file's angles) or at least 2, found {}", run.nv_angle);
    if (run.flags != 0 && run.flags != 1)
      fail(member(path, "flags"), "expected 0 or 1 (the file's angles run clockwise), found {}", run.flags);
  }

  // With "intensity" the alpha comes from the profile; a second alpha would be ignored.
  miColor color(const json& c, const std::string& path, bool with_intensity) const {
    const size_t count = with_intensity ? 3 : 4;
    if (!c.is_array() || c.size() != count) {
      if (with_intensity) fail(path, "expected an array of 3 numbers (r, g, b): \"intensity\" gives the alpha");
      fail(path, "expected an array of 4 numbers (r, g, b, a)");
    }
    float rgba[4] = {1, 1, 1, 1};
    for (size_t k = 0; k < count; ++k) {
      rgba[k] = scalar(c[k], element(path, k));
      if (rgba[k] < 0) fail(element(path, k), "must not be negative: it would give negative light");
    }
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
  }

  std::vector<size_t> light_indices(const json& names, const std::string& path, const Scene& scene) const {
    expect_array(names, path);
    std::vector<size_t> indices;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string light = string(names[i], element(path, i));
      size_t index = 0;
      while (index < scene.lights.size() && scene.lights[index].name != light) ++index;
      if (index == scene.lights.size()) fail(element(path, i), "no light named \"{}\"", light);
      indices.push_back(index);
    }
    return indices;
  }

  // "candela" | {"candela": N} | {"lumens": N}: the colour's alpha from the profile file.
  float intensity_value(const json& v, const std::string& path, const SetupRun& run) const {
    Intensity intensity;
    if (v.is_string()) {
      if (v.get<std::string>() != "candela") fail(path, "expected \"candela\", {\"candela\": N} or {\"lumens\": N}");
    } else if (v.is_object() && v.size() == 1 && (v.contains("candela") || v.contains("lumens"))) {
      const bool candela = v.contains("candela");
      const std::string vpath = member(path, candela ? "candela" : "lumens");
      intensity.kind = candela ? Intensity::Kind::Candela : Intensity::Kind::Lumens;
      intensity.value = number(v.begin().value(), vpath);
      if (!(intensity.value > 0 && intensity.value <= FLT_MAX))
        fail(vpath, "must be above 0, found {}", intensity.value);
    } else {
      fail(path, "expected \"candela\", {\"candela\": N} or {\"lumens\": N}");
    }
    if (intensity.kind != Intensity::Kind::Candela && run.file.empty()) fail(path, "needs a profile \"file\"");
    if (intensity.kind == Intensity::Kind::Candela) return static_cast<float>(intensity.value);
    const Expected<double> alpha = intensity_alpha(intensity, run.file, run.format);
    if (!alpha) fail(path, "needs the profile: {}", alpha.error().text());
    if (!(std::abs(*alpha) <= FLT_MAX)) fail(path, "gives {}, beyond a float", *alpha);
    return static_cast<float>(*alpha);
  }

  std::string name_;
  fs::path folder_;
  SceneOptions options_;
};

}  // namespace

std::vector<Vec3> Scene::light_positions() const {
  std::vector<Vec3> positions;
  positions.reserve(lights.size());
  for (const SceneLight& light : lights) positions.push_back(light.position);
  return positions;
}

Expected<Scene> parse_scene(const std::string& text, const std::string& name, const fs::path& folder,
                            const SceneOptions& options) {
  try {
    return SceneReader(name, folder, options).read(parse_json(text, name));
  } catch (const Invalid& e) {
    return tl::unexpected(e.error);
  }
}

Expected<Scene> read_scene_file(const fs::path& path, const SceneOptions& options) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fail(path.string(), 0, "is a folder, not a scene file");
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".gltf" || extension == ".glb") {
    Scene scene;
    scene.path = path;
    auto imported = import_gltf(scene, path, options.camera);
    if (!imported) return tl::unexpected(imported.error());
    fit_image(*imported, scene.width, scene.height);
    scene.camera = import_camera(*imported, scene.width, scene.height);
    add_gltf_setup(scene, *imported);
    return scene;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.string(), 0, "cannot open: {}", errno_text(errno));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(path.string(), 0, "cannot read");
  auto scene = parse_scene(text, path.string(), path.parent_path(), options);
  if (scene) scene->path = path;
  return scene;
}

}  // namespace renderer
