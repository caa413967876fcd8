// Loading a glTF file: tinygltf with file access kept inside the scene's
// folder and the limits, then the Reader; its faults become Errors.

#include "renderer/gltf/gltf_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <system_error>

namespace renderer {
namespace {

using namespace gltf;

// ---- files ------------------------------------------------------------------

// tinygltf's file access, kept inside the scene's folder and the limits.
struct FileAccess {
  fs::path folder;
  const GltfLimits* limits;
  std::string refused;  // why a file was refused, for the message
};

bool file_exists(const std::string& path, void* user) {
  auto* access = static_cast<FileAccess*>(user);
  if (!access->limits->external_files) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::path(path), ec);
}

std::string expand_path(const std::string& path, void*) { return path; }

bool read_whole_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  auto* access = static_cast<FileAccess*>(user);
  auto refuse = [&](std::string why) {
    access->refused = why;
    if (err) *err += why + "\n";
    return false;
  };
  if (!access->limits->external_files) return refuse("external files are not read here");
  // tinygltf joins the folder and the uri; the uri is the part past the folder.
  const fs::path full(path);
  const fs::path rel = full.lexically_relative(access->folder);
  if (rel.empty() || inside(access->folder, rel.string()).empty())
    return refuse(fmt::format("\"{}\" leaves the scene's folder", path));
  std::error_code ec;
  const auto size = fs::file_size(full, ec);
  if (ec) return refuse(fmt::format("cannot read \"{}\": {}", rel.string(), ec.message()));
  if (size > access->limits->file_bytes)
    return refuse(fmt::format("\"{}\" has {} bytes, more than the limit of {}", rel.string(), size, access->limits->file_bytes));
  std::ifstream in(full, std::ios::binary);
  out->resize(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size)))
    return refuse(fmt::format("cannot read \"{}\"", rel.string()));
  return true;
}

bool write_whole_file(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing is not allowed\n";
  return false;
}

// Images are decoded later, from checked bytes and within the limits.
bool defer_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  return true;
}

// The deepest nesting of arrays and objects in JSON text (strings skipped).
// tinygltf converts extras and extensions recursively: a deep enough nest
// would overflow the stack before it could refuse the file.
int json_depth(const char* p, std::size_t n) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

constexpr int kMaxJsonDepth = 128;

std::string first_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  return text;
}

}  // namespace

Expected<GltfScene> parse_gltf(const std::string& bytes, const std::string& name, const fs::path& folder,
                               const GltfLimits& limits) {
  if (bytes.size() > limits.file_bytes)
    return fail(name, 0, "{} bytes, more than the limit of {}", bytes.size(), limits.file_bytes);
  std::error_code ec;
  FileAccess access{fs::weakly_canonical(folder.empty() ? fs::path(".") : folder, ec), &limits, {}};
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(defer_image, nullptr);
  loader.SetFsCallbacks(tinygltf::FsCallbacks{file_exists, expand_path, read_whole_file, write_whole_file, &access});
  tinygltf::Model model;
  std::string err, warn;
  bool ok = false;
  const bool binary = bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0;
  // The JSON: all of a .gltf, the first chunk of a .glb (its length at byte 12).
  std::size_t begin = 0, length = bytes.size();
  if (binary && bytes.size() >= 20) {
    std::uint32_t chunk = 0;
    for (int k = 3; k >= 0; --k) chunk = chunk << 8 | static_cast<unsigned char>(bytes[12 + k]);
    begin = 20;
    length = std::min<std::size_t>(chunk, bytes.size() - 20);
  }
  if (json_depth(bytes.data() + begin, length) > kMaxJsonDepth)
    return fail(name, 0, "JSON nested more than {} levels deep", kMaxJsonDepth);
  auto faulted = [&](const Fault& f) {
    if (f.where.empty()) return fail(name, 0, "{}", f.what);
    return fail(name, 0, "{}: {}", f.where, f.what);
  };
  Prelude prepared;
  try {
    prepared = prelude(bytes, binary, begin, length, access.folder, limits);
  } catch (const Fault& f) {
    return faulted(f);
  } catch (const std::bad_alloc&) {
    return fail(name, 0, "out of memory");
  } catch (const std::exception& e) {
    return fail(name, 0, "not a readable glTF file: {}", e.what());
  }
  const std::string& loaded = prepared.rewritten ? *prepared.rewritten : bytes;
  try {
    const std::string base = access.folder.string();
    if (binary)
      ok = loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(loaded.data()),
                                       static_cast<unsigned>(loaded.size()), base);
    else
      ok = loader.LoadASCIIFromString(&model, &err, &warn, loaded.data(), static_cast<unsigned>(loaded.size()), base);
  } catch (const std::exception& e) {
    return fail(name, 0, "not a readable glTF file: {}", e.what());
  }
  if (!ok) {
    if (!access.refused.empty()) return fail(name, 0, "buffers or images: {}", access.refused);
    return fail(name, 0, "not a readable glTF file: {}", err.empty() ? "unknown fault" : first_line(err));
  }
  try {
    decompress(model, prepared, limits);
    GltfScene scene = Reader(model, access.folder, limits).read();
    // The ignored extensions first, then what the reader read with a reservation.
    scene.warnings.insert(scene.warnings.begin(), prepared.warnings.begin(), prepared.warnings.end());
    return scene;
  } catch (const Fault& f) {
    return faulted(f);
  } catch (const std::bad_alloc&) {
    return fail(name, 0, "out of memory");
  }
}

Expected<GltfScene> read_gltf(const fs::path& path, const GltfLimits& limits) {
  const std::string name = path.string();
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return fail(name, 0, "cannot read: {}", ec.message());
  if (size > limits.file_bytes) return fail(name, 0, "{} bytes, more than the limit of {}", size, limits.file_bytes);
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return fail(name, 0, "cannot read");
  return parse_gltf(bytes, name, path.parent_path(), limits);
}

}  // namespace renderer
