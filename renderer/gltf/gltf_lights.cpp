// glTF lights: KHR_lights_punctual point, spot and directional lights,
// EXT_lights_ies and node-extras profiled lights, and the profiles they refer to.

#include "renderer/gltf/gltf_reader.h"

#include "common/file_extension.h"

#include <algorithm>
#include <cmath>

namespace renderer::gltf {

namespace {

// Negative, infinite or non-numeric components are refused in either mode; `clamp` only caps large
// ones. With it, [2, 0.5, 0] becomes {1, 0.5, 0}.
Vec3 read_color(const tinygltf::Value& v, const std::string& where, bool clamp) {
  if (!v.IsArray() || v.ArrayLen() != 3) fault(where, "not 3 numbers");
  double c[3];
  for (int i = 0; i < 3; ++i) {
    const tinygltf::Value& e = v.Get(i);
    // The finite test is needed beside the sign test: NaN < 0 is false, so NaN would pass the
    // latter alone.
    if (!e.IsNumber() || !std::isfinite(e.GetNumberAsDouble()) || e.GetNumberAsDouble() < 0)
      fault(where, "not 3 numbers >= 0");
    c[i] = clamp ? std::min(1.0, e.GetNumberAsDouble()) : e.GetNumberAsDouble();
  }
  return {c[0], c[1], c[2]};
}

// Only an absent key yields `fallback`; a key that is present but not a finite number is a fault.
// The sign is left to the caller.
double read_number(const tinygltf::Value& object, const char* key, double fallback, const std::string& where) {
  if (!object.Has(key)) return fallback;
  const tinygltf::Value& v = object.Get(key);
  if (!v.IsNumber() || !std::isfinite(v.GetNumberAsDouble())) fault(at(where, key), "not a number");
  return v.GetNumberAsDouble();
}

// Unlike read_number, the key is mandatory. The result is never negative, so callers may cast it
// to size_t, but they must still compare it with the size of their own array.
int read_index(const tinygltf::Value& object, const char* key, const std::string& where) {
  if (!object.Has(key)) fault(where, "no \"{}\"", key);
  const tinygltf::Value& v = object.Get(key);
  // A whole number written as a real is accepted: 3.0 gives 3, while 3.5 differs from its floor
  // and is refused.
  if (!v.IsInt() && !(v.IsNumber() && v.GetNumberAsDouble() == std::floor(v.GetNumberAsDouble())))
    fault(at(where, key), "not an index");
  const double d = v.GetNumberAsDouble();
  // The upper bound keeps the cast to int defined. It also stops infinity, which equals its own
  // floor and so gets past the test above.
  if (d < 0 || d > 1e9) fault(at(where, key), "not an index");
  return static_cast<int>(d);
}

// Every extension but .ldt gets 1, the format ies_profile also assigns.
int profile_format(const std::string& file) { return jupo::lowercase_extension(file) == ".ldt" ? 2 : 1; }

}  // namespace

// Registers the file and returns its index in scene_.profiles; the contents are not read here,
// only the path is kept. An index stays valid when the vector grows, where a pointer would not.
std::size_t Reader::profile_from_file(const std::string& uri, const std::string& where, const std::string& name,
                                      int format) {
  if (!limits_.external_files) fault(where, "external files are not read here");
  const fs::path file = inside(folder_, percent_decode(uri));
  if (file.empty()) fault(where, "\"{}\" leaves the scene's folder", uri);
  std::error_code ec;
  // With the error_code overload a failed lookup returns false instead of throwing, so it ends in
  // the same fault as a missing file.
  if (!fs::is_regular_file(file, ec)) fault(where, "no profile file \"{}\"", uri);
  // One entry per resolved path: later references share it, and the name, location and format
  // given by the first one stay.
  if (auto it = file_profiles_.find(file); it != file_profiles_.end()) return it->second;
  GltfProfile profile;
  profile.where = where;
  profile.name = !name.empty() ? name : fs::path(uri).filename().string();
  profile.format = format;
  profile.file = file;
  scene_.profiles.push_back(std::move(profile));
  return file_profiles_[file] = scene_.profiles.size() - 1;
}

// Resolves a light of the top-level extension once, however many nodes refer to it. Definitions
// naming the same external file also end up sharing a profile, through profile_from_file's own
// map.
std::size_t Reader::ies_profile(int index, const std::string& node_where) {
  if (auto it = ies_profiles_.find(index); it != ies_profiles_.end()) return it->second;
  const auto ext = model_.extensions.find("EXT_lights_ies");
  const tinygltf::Value* lights = nullptr;
  if (ext != model_.extensions.end() && ext->second.Has("lights") && ext->second.Get("lights").IsArray())
    lights = &ext->second.Get("lights");
  if (!lights || static_cast<std::size_t>(index) >= lights->ArrayLen())
    fault(at(node_where, "light"), "no EXT_lights_ies light {}", index);
  const tinygltf::Value& def = lights->Get(index);
  const std::string where = fmt::format("extensions.EXT_lights_ies.lights[{}]", index);
  if (!def.IsObject()) fault(where, "not an object");
  std::string name;
  if (def.Has("name") && def.Get("name").IsString()) name = def.Get("name").Get<std::string>();
  std::size_t result;
  // When a definition has both, "uri" wins and "bufferView" is not looked at.
  if (def.Has("uri")) {
    if (!def.Get("uri").IsString()) fault(at(where, "uri"), "not a string");
    const std::string uri = def.Get("uri").Get<std::string>();
    // A URI that yields no embedded data is taken as a file path.
    if (auto bytes = data_uri(uri, at(where, "uri"))) {
      GltfProfile profile;
      profile.where = where;
      profile.name = !name.empty() ? name : where;
      profile.format = 1;
      profile.data = std::move(*bytes);
      scene_.profiles.push_back(std::move(profile));
      result = scene_.profiles.size() - 1;
    } else {
      result = profile_from_file(uri, at(where, "uri"), name, 1);
    }
  } else if (def.Has("bufferView")) {
    const int view = read_index(def, "bufferView", where);
    // The type is demanded only for a buffer view; the "uri" branch does not check it.
    if (!def.Has("mimeType") || !def.Get("mimeType").IsString() ||
        def.Get("mimeType").Get<std::string>() != "application/x-ies-lm-63")
      fault(at(where, "mimeType"), "not \"application/x-ies-lm-63\"");
    const auto [bytes, length] = view_bytes(view, at(where, "bufferView"), -1);
    GltfProfile profile;
    profile.where = where;
    profile.name = !name.empty() ? name : where;
    profile.format = 1;
    // Copied by length, so zero bytes survive and the profile owns its data apart from the model's
    // buffers.
    profile.data.assign(reinterpret_cast<const char*>(bytes), length);
    scene_.profiles.push_back(std::move(profile));
    result = scene_.profiles.size() - 1;
  } else {
    fault(where, "neither \"uri\" nor \"bufferView\"");
  }
  return ies_profiles_[index] = result;
}

// The three sources are independent: a node carrying all of them adds three lights, in the order
// of the blocks below.
void Reader::read_lights(const tinygltf::Node& node, int index, const Mat4& world) {
  const std::string where = fmt::format("nodes[{}]", index);
  // Called only once a light is found, so frame() is not run for nodes without one, and `w` lets
  // it name the extension concerned.
  auto base = [&](const std::string& w) {
    const Frame f = frame(world, w);
    GltfLight light;
    light.name = !node.name.empty() ? node.name : fmt::format("node {}", index);
    light.where = where;
    light.node = index;
    light.position = f.origin;
    light.direction = f.forward;
    light.c0 = f.right;
    return light;
  };
  if (const auto ext = node.extensions.find("EXT_lights_ies"); ext != node.extensions.end()) {
    const std::string w = at(where, "extensions.EXT_lights_ies");
    if (!ext->second.IsObject()) fault(w, "not an object");
    GltfLight light = base(w);
    light.kind = GltfLightKind::profile;
    light.profile = ies_profile(read_index(ext->second, "light", w), w);
    light.multiplier = read_number(ext->second, "multiplier", 1, w);
    // read_number has already refused NaN and infinity, which leaves the sign to check.
    if (!(light.multiplier >= 0)) fault(at(w, "multiplier"), "negative");
    if (ext->second.Has("color")) light.color = read_color(ext->second.Get("color"), at(w, "color"), true);
    scene_.lights.push_back(light);
  }
  if (const auto ext = node.extensions.find("KHR_lights_punctual"); ext != node.extensions.end()) {
    const std::string w = at(where, "extensions.KHR_lights_punctual");
    if (!ext->second.IsObject()) fault(w, "not an object");
    const int li = read_index(ext->second, "light", w);
    if (static_cast<std::size_t>(li) >= model_.lights.size()) fault(at(w, "light"), "no KHR_lights_punctual light {}", li);
    const tinygltf::Light& def = model_.lights[li];
    const std::string dw = fmt::format("extensions.KHR_lights_punctual.lights[{}]", li);
    GltfLight light = base(w);
    if (def.type == "point") {
      light.kind = GltfLightKind::point;
    } else if (def.type == "spot") {
      light.kind = GltfLightKind::spot;
      light.inner_cone = def.spot.innerConeAngle;
      light.outer_cone = def.spot.outerConeAngle;
      // Stated as a negated condition so that NaN angles fail too. Inner 0 with outer 0.8 passes;
      // equal angles are refused.
      if (!(light.inner_cone >= 0 && light.inner_cone < light.outer_cone && light.outer_cone <= kPi / 2))
        fault(at(dw, "spot"), "cone angles not 0 <= inner < outer <= pi/2");
    } else if (def.type == "directional") {
      light.kind = GltfLightKind::directional;
    } else {
      fault(at(dw, "type"), "unknown light type \"{}\"", def.type);
    }
    // The definition's name replaces the node's, so nodes sharing a definition give lights of the
    // same name.
    if (!def.name.empty()) light.name = def.name;
    light.intensity = def.intensity;
    if (!(light.intensity >= 0 && std::isfinite(light.intensity))) fault(at(dw, "intensity"), "not a number >= 0");
    light.range = def.range;
    // Zero passes, because tinygltf leaves the range at 0 when the file gives none.
    if (!(light.range >= 0 && std::isfinite(light.range))) fault(at(dw, "range"), "not a number > 0");
    // An empty vector means the file gave no color, and the light keeps its default. Components
    // above 1 are kept here, whereas profiled lights have theirs capped.
    if (!def.color.empty()) {
      if (def.color.size() != 3) fault(at(dw, "color"), "not 3 numbers");
      for (double c : def.color)
        if (!(c >= 0 && std::isfinite(c))) fault(at(dw, "color"), "not 3 numbers >= 0");
      light.color = {def.color[0], def.color[1], def.color[2]};
    }
    scene_.lights.push_back(light);
  }
  // Extras of another shape are ignored as the application's own, but once "lightprofile" is there
  // it must be well formed.
  if (node.extras.IsObject() && node.extras.Has("lightprofile")) {
    const std::string w = at(where, "extras.lightprofile");
    const tinygltf::Value& v = node.extras.Get("lightprofile");
    if (!v.IsObject()) fault(w, "not an object");
    if (!v.Has("file") || !v.Get("file").IsString()) fault(at(w, "file"), "missing, or not a string");
    const std::string file = v.Get("file").Get<std::string>();
    GltfLight light = base(w);
    light.kind = GltfLightKind::profile;
    // The empty name makes the profile take its file's name, and the format follows the extension.
    light.profile = profile_from_file(file, at(w, "file"), "", profile_format(file));
    light.multiplier = read_number(v, "multiplier", 1, w);
    if (!(light.multiplier >= 0)) fault(at(w, "multiplier"), "negative");
    if (v.Has("color")) light.color = read_color(v.Get("color"), at(w, "color"), true);
    scene_.lights.push_back(light);
  }
}

}  // namespace renderer::gltf
