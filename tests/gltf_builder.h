// Small glTF files made by the tests: a JSON document and its binary
// buffer, written as .gltf (buffer embedded or beside it) or .glb, into a
// temporary folder that removes itself.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace test {

class TempFolder {
 public:
  explicit TempFolder(const std::string& tag) {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("jupo_gltf_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// A valid file a test wrote, kept for the glTF validator's test when it
// asks for them (JUPO_GLTF_DUMP names a folder); nothing otherwise.
inline void keep_for_validator(const std::string& name, const std::string& bytes) {
  const char* folder = std::getenv("JUPO_GLTF_DUMP");
  if (!folder || !*folder) return;
  std::filesystem::create_directories(folder);
  std::ofstream(std::filesystem::path(folder) / name, std::ios::binary) << bytes;
}

inline std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += digits[v >> (6 * k) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += digits[v >> 18 & 63];
    out += digits[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += digits[v >> 18 & 63];
    out += digits[v >> 12 & 63];
    out += digits[v >> 6 & 63];
    out += '=';
  }
  return out;
}

// An 8-bit PNG, uncompressed (stored deflate blocks), of `channels` per pixel: 1 grey,
// 2 grey and alpha, 3 RGB, 4 RGBA.
inline std::string png(int width, int height, const std::vector<std::uint8_t>& pixels, int channels = 3) {
  auto crc = [](const std::string& s) {
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : s) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
  };
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xff), static_cast<char>(v >> 8 & 0xff),
                       static_cast<char>(v & 0xff)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
  };
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    raw.append(reinterpret_cast<const char*>(&pixels[static_cast<std::size_t>(y) * row]), row);
  }
  std::string z = "\x78\x01";
  for (std::size_t off = 0; off < raw.size() || off == 0; off += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - off);
    z += static_cast<char>(off + n >= raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xff);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xff);
    z += static_cast<char>(~n >> 8 & 0xff);
    z += raw.substr(off, n);
    if (n == 0) break;
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  z += be32(b << 16 | a);
  std::string ihdr = be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height));
  const char color_type = channels == 1 ? 0 : channels == 2 ? 4 : channels == 3 ? 2 : 6;
  ihdr += std::string{8, color_type, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

struct GltfBuilder {
  nlohmann::json doc = {{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"scenes", {{{"nodes", nlohmann::json::array()}}}}};
  std::string bin;
  std::vector<nlohmann::json> more_buffers;  // buffers 1, 2, ... after the one `bin` fills

  // A bufferView over `bytes` appended to the buffer (4-byte aligned).
  int view(const std::string& bytes, std::size_t stride = 0) {
    while (bin.size() % 4) bin += '\0';
    nlohmann::json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
    if (stride) v["byteStride"] = stride;
    bin += bytes;
    doc["bufferViews"].push_back(v);
    return static_cast<int>(doc["bufferViews"].size()) - 1;
  }
  template <class T>
  static std::string bytes_of(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
  }
  int accessor(int view_index, int component_type, std::size_t count, const std::string& type, bool min_max = false,
               const std::vector<float>* values = nullptr) {
    nlohmann::json a = {{"bufferView", view_index}, {"componentType", component_type}, {"count", count}, {"type", type}};
    if (min_max && values) {
      // POSITION needs its bounds.
      std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
      for (std::size_t i = 0; i < values->size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], (*values)[i]);
        hi[i % 3] = std::max(hi[i % 3], (*values)[i]);
      }
      a["min"] = lo;
      a["max"] = hi;
    }
    doc["accessors"].push_back(a);
    return static_cast<int>(doc["accessors"].size()) - 1;
  }
  int positions(const std::vector<float>& xyz) {
    return accessor(view(bytes_of(xyz)), 5126, xyz.size() / 3, "VEC3", true, &xyz);
  }
  int floats(const std::vector<float>& values, const std::string& type, int per) {
    return accessor(view(bytes_of(values)), 5126, values.size() / per, type);
  }
  template <class T>
  int indices(const std::vector<T>& values) {
    const int type = sizeof(T) == 1 ? 5121 : sizeof(T) == 2 ? 5123 : 5125;
    return accessor(view(bytes_of(values)), type, values.size(), "SCALAR");
  }
  // A mesh of one primitive; returns the mesh index.
  int mesh(nlohmann::json primitive) {
    doc["meshes"].push_back({{"primitives", {primitive}}});
    return static_cast<int>(doc["meshes"].size()) - 1;
  }
  int node(nlohmann::json n, bool root = true) {
    doc["nodes"].push_back(n);
    const int index = static_cast<int>(doc["nodes"].size()) - 1;
    if (root) doc["scenes"][0]["nodes"].push_back(index);
    return index;
  }

  // The document with its buffer as a data URI (or `uri` when given).
  std::string gltf(const std::string& uri = "") const {
    nlohmann::json d = doc;
    if (!bin.empty())
      d["buffers"] = {{{"byteLength", bin.size()},
                       {"uri", uri.empty() ? "data:application/octet-stream;base64," + base64(bin) : uri}}};
    for (const nlohmann::json& buffer : more_buffers) d["buffers"].push_back(buffer);
    return d.dump();
  }
  std::string glb() const {
    nlohmann::json d = doc;
    if (!bin.empty()) d["buffers"] = {{{"byteLength", bin.size()}}};
    for (const nlohmann::json& buffer : more_buffers) d["buffers"].push_back(buffer);
    std::string json = d.dump();
    while (json.size() % 4) json += ' ';
    std::string data = bin;
    while (data.size() % 4) data += '\0';
    auto le32 = [](std::uint32_t v) {
      return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff),
                         static_cast<char>(v >> 16 & 0xff), static_cast<char>(v >> 24)};
    };
    const std::size_t total = 12 + 8 + json.size() + (data.empty() ? 0 : 8 + data.size());
    std::string out = "glTF" + le32(2) + le32(static_cast<std::uint32_t>(total));
    out += le32(static_cast<std::uint32_t>(json.size())) + "JSON" + json;
    if (!data.empty()) out += le32(static_cast<std::uint32_t>(data.size())) + std::string("BIN\0", 4) + data;
    return out;
  }
};

}  // namespace test
