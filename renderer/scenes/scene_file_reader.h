#pragma once

// Private to the scene file's reader (scene_file*.cpp): the fault it
// throws, JSON paths, and the reader whose parts those files define.

#include "renderer/scenes/scene_file.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace renderer::scene_file_detail {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The image of a view that asks for no aspect ratio of its own: 640 x 400.
constexpr int kDefaultWidth = 640;
constexpr double kDefaultAspect = 1.6;

// Thrown inside the reader only and caught at its entry: the input is invalid.
struct Invalid {
  Error error;
};
[[noreturn]] inline void invalid(const std::string& file, std::string message, int line = 0) {
  throw Invalid{Error{file, line, std::move(message)}};  // caught in parse_scene
}

inline std::string member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}
inline std::string element(const std::string& path, size_t index) { return fmt::format("{}[{}]", path, index); }

// Parses with a callback that rejects duplicate keys (the library would
// silently keep the last one) and names their place (scene_file_json.cpp).
json parse_json(const std::string& text, const std::string& name);

class SceneReader {
 public:
  SceneReader(std::string name, fs::path folder, SceneOptions options)
      : name_(std::move(name)), folder_(std::move(folder)), options_(std::move(options)) {}

  Scene read(const json& root);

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

  // The JSON values, checked and read as their types (scene_file_json.cpp).
  void expect_object(const json& v, const std::string& path) const;
  void expect_array(const json& v, const std::string& path) const;
  void allow_keys(const json& obj, const std::string& path, std::initializer_list<std::string_view> keys) const;
  static const json* find(const json& obj, const char* key) {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }
  const json& require(const json& obj, const std::string& path, const char* key) const;
  double number(const json& v, const std::string& path) const;
  // Parameters of the setup shader are 32-bit floats.
  float scalar(const json& v, const std::string& path) const;
  int integer(const json& v, const std::string& path) const;
  bool boolean(const json& v, const std::string& path) const;
  std::string string(const json& v, const std::string& path) const;
  // Coordinates, lengths and vector components: far beyond any scene, and small enough that
  // differences, squared lengths and the intersection tests stay finite (a camera 1e308 from
  // its target would otherwise get NaN rays, a direction of 1e200 normalise to zero).
  static constexpr double kMaxCoordinate = 1e15;
  double coordinate(const json& v, const std::string& path) const;
  Vec3 vec3(const json& v, const std::string& path) const;
  Vec3 nonzero_vec3(const json& v, const std::string& path) const;
  fs::path path_value(const json& v, const std::string& path) const;

  // The document's image, camera and objects (scene_file.cpp).
  // The image size from `image` (none: not given) and the view's aspect ratio (width / height).
  void size_image(const json* v, const std::string& path, double aspect, Scene& scene) const;
  Camera read_camera(const json& v, const std::string& path, int width, int height) const;
  Vec3 albedo(const json& obj, const std::string& path) const;
  void read_object(const json& v, const std::string& path, Geometry& geometry) const;
  template <class Primitive>
  void add(Geometry& geometry, const Primitive& primitive, const std::string& path) const {
    // The checks above should leave nothing to this.
    if (Expected<void> added = geometry.add(primitive); !added) fail(path, "{}", added.error().message);
  }

  // A "name" that is not empty and not one of `others`' (the lights, the grids).
  template <class Named>
  std::string unique_name(const json& v, const std::string& path, const std::vector<Named>& others,
                          const char* kind) const {
    std::string name = string(require(v, path, "name"), member(path, "name"));
    if (name.empty()) fail(member(path, "name"), "must not be empty");
    for (const Named& other : others)
      if (other.name == name) fail(member(path, "name"), "duplicate {} name \"{}\"", kind, name);
    return name;
  }

  // scene_file_lights.cpp
  SceneLight read_light(const json& v, const std::string& path, const Scene& scene) const;
  DirectionalLight read_directional_light(const json& v, const std::string& path) const;

  // scene_file_grids.cpp
  SceneGrid read_grid(const json& v, const std::string& path, const Scene& scene) const;

  // Setup entries (scene_file_setup.cpp).
  SceneSetup read_setup(const json& v, const std::string& path, const Scene& scene) const;
  // The light shader takes any value; these would give negative light, or a falloff
  // that never lets light through, or be the same as 1 without saying so.
  void check_setup(const SetupRun& run, const std::string& path) const;
  // With "intensity" the alpha comes from the profile; a second alpha would be ignored.
  miColor color(const json& c, const std::string& path, bool with_intensity) const;
  std::vector<size_t> light_indices(const json& names, const std::string& path, const Scene& scene) const;
  // "candela" | {"candela": N} | {"lumens": N}: the colour's alpha from the profile file.
  // `entry`: the setup entry's path, whose "file" is blamed when the profile cannot be read.
  float intensity_value(const json& v, const std::string& entry, const SetupRun& run) const;

  std::string name_;
  fs::path folder_;
  SceneOptions options_;
};

}  // namespace renderer::scene_file_detail
