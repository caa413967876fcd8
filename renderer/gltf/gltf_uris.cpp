// Uris in a glTF file: data URIs (base64 or percent-encoded), relative paths
// kept inside the scene's folder, and files read within a size limit.

#include "renderer/gltf/gltf_reader.h"

#include <cctype>
#include <fstream>
#include <system_error>

namespace renderer::gltf {

namespace {

// Base64 (RFC 4648), whitespace skipped, stopping at the padding; false
// on any other character.
bool base64_decode(const std::string& in, std::string& out) {
  out.clear();
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=') break;
    else if (std::isspace(c)) continue;
    else return false;
    bits = (bits << 6 | static_cast<unsigned>(v)) & 0xffffff;
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8 & 0xff);
      out += static_cast<char>(bits & 0xff);
      count = 0;
    }
  }
  if (count == 2) out += static_cast<char>(bits >> 4 & 0xff);
  if (count == 3) {
    out += static_cast<char>(bits >> 10 & 0xff);
    out += static_cast<char>(bits >> 2 & 0xff);
  }
  return count != 1;
}

}  // namespace

std::optional<std::string> data_uri(const std::string& uri, const std::string& where) {
  if (uri.compare(0, 5, "data:") != 0) return std::nullopt;
  const std::size_t comma = uri.find(',');
  if (comma == std::string::npos) fault(where, "a data URI without a comma");
  const std::string header = uri.substr(5, comma - 5);
  const std::string payload = uri.substr(comma + 1);
  std::string bytes;
  if (header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0) {
    if (!base64_decode(payload, bytes)) fault(where, "a data URI that is not valid base64");
    return bytes;
  }
  return percent_decode(payload);
}

std::string percent_decode(const std::string& uri) {
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

fs::path inside(const fs::path& folder, const std::string& relative) {
  const fs::path rel(relative);
  if (relative.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return {};
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return {};
  const fs::path full = fs::weakly_canonical(base / rel, ec);
  if (ec) return {};
  const fs::path back = full.lexically_relative(base);
  if (back.empty() || *back.begin() == "..") return {};
  return full;
}

std::uint64_t readable_file(const fs::path& file, std::uint64_t limit, const std::string& where,
                            const std::string& uri) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (!fs::exists(status)) fault(where, "cannot read \"{}\": no such file", uri);
  if (!fs::is_regular_file(status)) fault(where, "cannot read \"{}\": not a file", uri);
  const auto size = fs::file_size(file, ec);
  if (ec) fault(where, "cannot read \"{}\": {}", uri, ec.message());
  if (size > limit) fault(where, "\"{}\" has {} bytes, more than the limit of {}", uri, size, limit);
  return size;
}

std::string read_file_bytes(const fs::path& file, std::uint64_t limit, const std::string& where,
                            const std::string& uri) {
  const std::uint64_t size = readable_file(file, limit, where, uri);
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
    fault(where, "cannot read \"{}\"", uri);
  return bytes;
}

}  // namespace renderer::gltf
