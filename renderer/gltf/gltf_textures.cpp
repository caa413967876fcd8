// Base-colour textures: image bytes from a bufferView, data URI or file,
// sized and checked before decoding, then decoded to linear RGB and alpha,
// with their sampler's wrap modes.

#include "renderer/gltf/gltf_reader.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace renderer::gltf {

namespace {

// The pixel size from a PNG or JPEG header, before anything is decoded.
bool image_size(const unsigned char* p, std::size_t n, int& width, int& height) {
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 24 bytes is the least that covers both sizes: the signature (0-7), the chunk length (8-11),
  // "IHDR" (12-15), the width (16-19) and the height (20-23).
  if (n >= 24 && std::memcmp(p, png, 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
    auto be32 = [&](std::size_t i) {
      return static_cast<std::uint32_t>(p[i]) << 24 | static_cast<std::uint32_t>(p[i + 1]) << 16 |
             static_cast<std::uint32_t>(p[i + 2]) << 8 | p[i + 3];
    };
    const std::uint32_t w = be32(16), h = be32(20);
    // A larger value would turn negative as an int. The caller then reports that the image is
    // neither PNG nor JPEG.
    if (w > 0x7fffffff || h > 0x7fffffff) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
  }
  if (n >= 4 && p[0] == 0xff && p[1] == 0xd8) {
    // Walk the markers to the first start-of-frame.
    std::size_t i = 2;
    // Four bytes must remain so that the marker and the two length bytes after it can be read.
    while (i + 4 <= n) {
      if (p[i] != 0xff) return false;
      const unsigned marker = p[i + 1];
      // A run of 0xff bytes may pad a marker: move one byte and look again.
      if (marker == 0xff) { ++i; continue; }
      // These markers stand alone, with no length field, so only their two bytes are skipped.
      if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { i += 2; continue; }
      const std::size_t length = static_cast<std::size_t>(p[i + 2]) << 8 | p[i + 3];
      // The length counts its own two bytes, so anything below 2 is malformed.
      if (length < 2) return false;
      // 0xc0 to 0xcf start a frame, except 0xc4 (Huffman tables), 0xc8 (reserved) and 0xcc
      // (arithmetic coding conditions).
      const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
      if (sof) {
        if (i + 9 > n) return false;
        // After the marker, the length and one precision byte come height, then width, high byte
        // first: 0x04 0x38 gives 1080.
        height = static_cast<int>(p[i + 5]) << 8 | p[i + 6];
        width = static_cast<int>(p[i + 7]) << 8 | p[i + 8];
        return true;
      }
      // The length leaves out the two marker bytes: a segment of length 16 moves i by 18.
      i += 2 + length;
    }
  }
  return false;
}

double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

Wrap wrap_mode(int mode, const std::string& where) {
  switch (mode) {
    case TINYGLTF_TEXTURE_WRAP_REPEAT: return Wrap::repeat;
    case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return Wrap::clamp;
    case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return Wrap::mirror;
    default: break;
  }
  fault(where, "{} is not a wrap mode (10497 REPEAT, 33071 CLAMP_TO_EDGE, 33648 MIRRORED_REPEAT)", mode);
}

}  // namespace

// Decoded textures are kept by texture index, so materials sharing one get the same object. Two
// textures that name the same image are decoded separately, because their samplers may differ.
std::shared_ptr<const Texture> Reader::texture(int index, const std::string& where) {
  if (index < 0 || static_cast<std::size_t>(index) >= model_.textures.size())
    fault(where, "no texture {}", index);
  if (auto it = textures_.find(index); it != textures_.end()) return it->second;
  const tinygltf::Texture& tex = model_.textures[index];
  const std::string tw = fmt::format("textures[{}]", index);
  if (tex.source < 0 || static_cast<std::size_t>(tex.source) >= model_.images.size())
    fault(at(tw, "source"), "no image {}", tex.source);
  const tinygltf::Image& image = model_.images[tex.source];
  const std::string iw = fmt::format("images[{}]", tex.source);

  // Holds the bytes of a data URI or file. `bytes` points into it, so it has to stay alive and
  // unchanged until the decoder has run.
  std::string owned;
  const unsigned char* bytes = nullptr;
  std::size_t length = 0;
  if (image.bufferView >= 0) {
    std::tie(bytes, length) = view_bytes(image.bufferView, at(iw, "bufferView"), -1);
  } else {
    if (auto data = data_uri(image.uri, at(iw, "uri"))) {
      owned = std::move(*data);
    } else {
      if (!limits_.external_files) fault(at(iw, "uri"), "external files are not read here");
      // Decoded before the folder check, so that the check sees the path that will be opened, not
      // its escaped spelling.
      const fs::path file = inside(folder_, percent_decode(image.uri));
      if (file.empty()) fault(at(iw, "uri"), "\"{}\" leaves the scene's folder", image.uri);
      owned = read_file_bytes(file, limits_.file_bytes, at(iw, "uri"), image.uri);
    }
    bytes = reinterpret_cast<const unsigned char*>(owned.data());
    length = owned.size();
  }
  int width = 0, height = 0;
  if (!image_size(bytes, length, width, height)) fault(iw, "not a PNG or JPEG image");
  // Judged from the header, so a small file that claims a huge picture is refused before its
  // pixels are allocated. With the default limits 16384 x 1024 passes (exactly 2^24 pixels) and
  // 16384 x 1025 does not. A JPEG height of 0 also ends here.
  if (width <= 0 || height <= 0 || width > limits_.image_side || height > limits_.image_side ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > limits_.image_pixels)
    fault(iw, "{} x {} pixels, more than the limit of {} a side and {} in all", width, height, limits_.image_side,
          limits_.image_pixels);
  if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) fault(iw, "too large");

  tinygltf::Image decoded;
  std::string err, warn;
  // Called directly because the loader's own image callback, defer_image, decodes nothing.
  if (!tinygltf::LoadImageData(&decoded, tex.source, &err, &warn, 0, 0, bytes, static_cast<int>(length), nullptr))
    fault(iw, "cannot decode the image");
  const int comp = decoded.component;
  const std::size_t channel = decoded.bits == 16 ? 2 : 1;
  // The limits were checked against the header, so the decoder must agree with it. The exact byte
  // count also keeps the unchecked indexing below in range: 2 x 2 RGBA at 16 bits must be 32
  // bytes.
  if (decoded.width != width || decoded.height != height || comp < 1 || comp > 4 ||
      (decoded.bits != 8 && decoded.bits != 16) ||
      decoded.image.size() != static_cast<std::size_t>(width) * height * comp * channel)
    fault(iw, "cannot decode the image");

  auto out = std::make_shared<Texture>();
  out->width = width;
  out->height = height;
  // Without a sampler the Texture keeps its default wrap modes.
  if (tex.sampler >= 0) {
    if (static_cast<std::size_t>(tex.sampler) >= model_.samplers.size()) fault(at(tw, "sampler"), "no sampler {}", tex.sampler);
    const tinygltf::Sampler& sampler = model_.samplers[tex.sampler];
    const std::string sw = fmt::format("samplers[{}]", tex.sampler);
    out->wrap_u = wrap_mode(sampler.wrapS, at(sw, "wrapS"));
    out->wrap_v = wrap_mode(sampler.wrapT, at(sw, "wrapT"));
  }
  out->rgb.resize(static_cast<std::size_t>(width) * height * 3);
  // sRGB to linear: a table for 8-bit images, the formula for 16-bit.
  std::array<float, 256> table;
  for (int i = 0; i < 256; ++i) table[i] = static_cast<float>(srgb_to_linear(i / 255.0));
  // `sample` counts channel values, not bytes. A 16-bit value lies low byte first: 0x34 0x12 reads
  // as 0x1234.
  auto value = [&](std::size_t sample) -> float {
    if (channel == 1) return table[decoded.image[sample]];
    const unsigned v = decoded.image[2 * sample] | static_cast<unsigned>(decoded.image[2 * sample + 1]) << 8;
    return static_cast<float>(srgb_to_linear(v / 65535.0));
  };
  const std::size_t texels = static_cast<std::size_t>(width) * height;
  for (std::size_t px = 0; px < texels; ++px) {
    const std::size_t s = px * comp;
    const bool grey = comp < 3;  // grey or grey + alpha
    out->rgb[px * 3] = value(s);
    out->rgb[px * 3 + 1] = value(grey ? s : s + 1);
    out->rgb[px * 3 + 2] = value(grey ? s : s + 2);
  }
  // Alpha is linear coverage, kept only where some texel is not fully there.
  if (comp == 2 || comp == 4) {
    out->alpha.resize(texels);
    bool opaque = true;
    for (std::size_t px = 0; px < texels; ++px) {
      // Alpha is the last channel of its texel: with comp 4, texel 10 starts at sample 40 and has
      // its alpha at 43.
      const std::size_t a = px * comp + comp - 1;
      const double v = channel == 1 ? decoded.image[a] / 255.0
                                    : (decoded.image[2 * a] | static_cast<unsigned>(decoded.image[2 * a + 1]) << 8) / 65535.0;
      out->alpha[px] = static_cast<float>(v);
      // 255 / 255.0 is exactly 1, so a single texel of 254 is enough to keep the alpha plane.
      opaque = opaque && v >= 1;
    }
    if (opaque) out->alpha.clear();
  }
  // Stored only once complete; a fault on the way leaves no entry behind.
  textures_[index] = out;
  return out;
}

}  // namespace renderer::gltf
