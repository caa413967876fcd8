// The raw JSON of a glTF file, looked at before tinygltf loads it: what the
// file requires, the buffer files it names, the extensions the reader
// ignores, and the rewriting that lets tinygltf load compressed geometry.

#include "renderer/gltf/gltf_extensions.h"
#include "renderer/gltf/gltf_reader.h"

#include <nlohmann/json.hpp>

#include <set>

namespace renderer::gltf {

namespace {

using nlohmann::json;

// Which objects carry an extension: kind (a top-level key such as
// "materials", or "" for the top level itself) -> their indices.
using Carriers = std::map<std::string, std::set<long>>;

// Every "extensions" object under `value`, credited to the top-level
// object `index` of `kind`. Extras are the application's own: not looked into.
void find_extensions(const json& value, const std::string& kind, long index, std::map<std::string, Carriers>& found) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key == "extras") continue;
      if (key == "extensions" && member.is_object())
        for (const auto& [name, _] : member.items()) found[name][kind].insert(index);
      find_extensions(member, kind, index, found);
    }
  } else if (value.is_array()) {
    for (const json& element : value) find_extensions(element, kind, index, found);
  }
}

// "3 materials", "1 mesh".
std::string objects(std::size_t count, const std::string& kind) {
  static const std::map<std::string, std::string> singular{
      {"accessors", "accessor"}, {"animations", "animation"}, {"bufferViews", "bufferView"}, {"buffers", "buffer"},
      {"cameras", "camera"},     {"images", "image"},         {"materials", "material"},     {"meshes", "mesh"},
      {"nodes", "node"},         {"samplers", "sampler"},     {"scenes", "scene"},           {"skins", "skin"},
      {"textures", "texture"}};
  const auto it = singular.find(kind);
  return fmt::format("{} {}", count, count == 1 && it != singular.end() ? it->second : kind);
}

std::vector<std::string> ignored_extensions(const json& root) {
  std::map<std::string, Carriers> found;
  for (const auto& [key, member] : root.items()) {
    if (key == "extras") continue;
    if (key == "extensions" && member.is_object()) {
      for (const auto& [name, value] : member.items()) {
        found[name][""].insert(-1);
        find_extensions(value, "", -1, found);
      }
    } else if (member.is_array()) {
      for (std::size_t i = 0; i < member.size(); ++i) find_extensions(member[i], key, static_cast<long>(i), found);
    } else {
      find_extensions(member, key, -1, found);
    }
  }
  std::vector<std::string> lines;
  for (const auto& [name, carriers] : found) {
    if (handled_extension(name)) continue;
    for (const auto& [kind, indices] : carriers) {
      if (kind.empty()) lines.push_back(fmt::format("ignored: {} (optional) at the top level", name));
      else if (*indices.begin() < 0) lines.push_back(fmt::format("ignored: {} (optional) in {}", name, kind));
      else lines.push_back(fmt::format("ignored: {} (optional) on {}", name, objects(indices.size(), kind)));
    }
  }
  return lines;
}

bool uses(const json& root, const char* extension) {
  const auto it = root.find("extensionsUsed");
  if (it == root.end() || !it->is_array()) return false;
  for (const json& name : *it)
    if (name.is_string() && name.get<std::string>() == extension) return true;
  return false;
}

// A buffer's file: there, inside the scene's folder and within the limit.
void check_buffer_file(const std::string& uri, const std::string& where, const fs::path& folder,
                       const GltfLimits& limits) {
  if (!limits.external_files) fault(where, "external files are not read here");
  const fs::path file = inside(folder, percent_decode(uri));
  if (file.empty()) fault(where, "\"{}\" leaves the scene's folder", uri);
  readable_file(file, limits.file_bytes, where, uri);
}

std::string le32(std::size_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff), static_cast<char>(v >> 16 & 0xff),
          static_cast<char>(v >> 24 & 0xff)};
}

}  // namespace

Prelude prelude(const std::string& bytes, bool binary, std::size_t json_begin, std::size_t json_length,
                const fs::path& folder, const GltfLimits& limits) {
  Prelude out;
  json root = json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(json_begin),
                          bytes.begin() + static_cast<std::ptrdiff_t>(json_begin + json_length), nullptr, false);
  if (root.is_discarded() || !root.is_object()) return out;

  if (const auto it = root.find("extensionsRequired"); it != root.end() && it->is_array())
    for (std::size_t i = 0; i < it->size(); ++i)
      if ((*it)[i].is_string() && !handled_extension((*it)[i].get<std::string>()))
        fault(at("extensionsRequired", i), "extension \"{}\" is required but not supported", (*it)[i].get<std::string>());
  out.warnings = ignored_extensions(root);

  bool changed = false;
  const bool meshopt = uses(root, "EXT_meshopt_compression");
  if (const auto it = root.find("buffers"); it != root.end() && it->is_array()) {
    for (std::size_t i = 0; i < it->size(); ++i) {
      json& buffer = (*it)[i];
      if (!buffer.is_object()) continue;
      const std::string where = at("buffers", i);
      const auto uri = buffer.find("uri");
      const bool has_uri = uri != buffer.end() && uri->is_string();
      const json* ext = buffer.contains("extensions") && buffer["extensions"].is_object() &&
                                buffer["extensions"].contains("EXT_meshopt_compression")
                            ? &buffer["extensions"]["EXT_meshopt_compression"]
                            : nullptr;
      const bool fallback = ext && ext->is_object() && ext->contains("fallback") && (*ext)["fallback"].is_boolean() &&
                            (*ext)["fallback"].get<bool>();
      const bool glb_chunk = binary && i == 0 && !has_uri;
      if (fallback || (!has_uri && !glb_chunk && meshopt)) {
        // Only compressed views refer to it: a placeholder of no data that
        // tinygltf loads without a file.
        buffer.erase("uri");
        buffer["byteLength"] = 1;
        buffer["uri"] = "data:application/octet-stream;base64,AA==";
        out.placeholders.push_back(static_cast<int>(i));
        changed = true;
      } else if (!has_uri && !glb_chunk) {
        fault(where, "no \"uri\": only a .glb's first buffer may be without one");
      } else if (has_uri && uri->get<std::string>().compare(0, 5, "data:") != 0) {
        check_buffer_file(uri->get<std::string>(), at(where, "uri"), folder, limits);
      }
    }
  }

  if (const auto it = root.find("meshes"); it != root.end() && it->is_array()) {
    for (std::size_t m = 0; m < it->size(); ++m) {
      json& mesh = (*it)[m];
      if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
      json& primitives = mesh["primitives"];
      for (std::size_t p = 0; p < primitives.size(); ++p) {
        json& primitive = primitives[p];
        if (!primitive.is_object() || !primitive.contains("extensions") || !primitive["extensions"].is_object() ||
            !primitive["extensions"].contains("KHR_draco_mesh_compression"))
          continue;
        const auto indices = primitive.find("indices");
        if (indices == primitive.end() || !indices->is_number_unsigned() || indices->get<std::uint64_t>() > 1'000'000'000)
          continue;  // tinygltf names what is wrong with it
        out.draco_indices.push_back({static_cast<int>(m), static_cast<int>(p), static_cast<int>(indices->get<std::uint64_t>())});
        primitive.erase("indices");
        changed = true;
      }
    }
  }

  if (!changed) return out;
  // Invalid UTF-8 in a string (a name, say) is replaced rather than refused.
  std::string text = root.dump(-1, ' ', false, json::error_handler_t::replace);
  if (!binary) {
    out.rewritten = std::move(text);
    return out;
  }
  // The .glb again: its header, the new JSON chunk, the chunks after the old one as they were.
  while (text.size() % 4) text += ' ';
  const std::string rest = bytes.substr(json_begin + json_length);
  out.rewritten = bytes.substr(0, 8) + le32(12 + 8 + text.size() + rest.size()) + le32(text.size()) + "JSON" + text + rest;
  return out;
}

}  // namespace renderer::gltf
