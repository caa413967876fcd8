// Compressed geometry decoded into the model before the reader walks it:
// KHR_draco_mesh_compression primitives (Draco) and EXT_meshopt_compression
// bufferViews (meshoptimizer). Each decoded array becomes a buffer of its
// own, and the accessors or bufferViews that named the compressed data
// point at it, so everything after reads decoded data only.

#include "renderer/gltf/gltf_reader.h"

#include <draco/compression/decode.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace renderer::gltf {

namespace {

// Decoded bytes are held to what is left of the limit on all buffers together.
class Budget {
 public:
  Budget(const tinygltf::Model& model, const GltfLimits& limits) : limits_(limits) {
    for (const auto& b : model.buffers) used_ += b.data.size();
  }
  void take(std::size_t count, std::size_t element, const std::string& where) {
    const std::uint64_t left = limits_.buffer_bytes > used_ ? limits_.buffer_bytes - used_ : 0;
    if (element == 0 || count > left / element)
      fault(where, "{} elements of {} bytes decoded, more than the limit of {} bytes in all buffers", count, element,
            limits_.buffer_bytes);
    used_ += count * element;
  }

 private:
  const GltfLimits& limits_;
  std::uint64_t used_ = 0;
};

// A whole number in [0, 2^32) from an extension's object.
std::size_t read_count(const tinygltf::Value& object, const char* key, const std::string& where,
                       std::optional<std::size_t> fallback = std::nullopt) {
  if (!object.Has(key)) {
    if (fallback) return *fallback;
    fault(where, "no \"{}\"", key);
  }
  const tinygltf::Value& v = object.Get(key);
  const double d = v.IsNumber() ? v.GetNumberAsDouble() : -1;
  if (!(d >= 0 && d < 4294967296.0 && d == std::floor(d))) fault(at(where, key), "not a whole number >= 0");
  return static_cast<std::size_t>(d);
}

std::string read_string(const tinygltf::Value& object, const char* key, const std::string& where,
                        const char* fallback = nullptr) {
  if (!object.Has(key)) {
    if (fallback) return fallback;
    fault(where, "no \"{}\"", key);
  }
  if (!object.Get(key).IsString()) fault(at(where, key), "not a string");
  return object.Get(key).Get<std::string>();
}

// Appends a buffer and a bufferView over all of it; returns the view.
int add_view(tinygltf::Model& model, std::vector<unsigned char> data) {
  tinygltf::BufferView view;
  view.buffer = static_cast<int>(model.buffers.size());
  view.byteOffset = 0;
  view.byteLength = data.size();
  model.buffers.emplace_back();
  model.buffers.back().data = std::move(data);
  model.bufferViews.push_back(view);
  return static_cast<int>(model.bufferViews.size()) - 1;
}

int components(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    default: return 0;
  }
}

// One Draco attribute written as the accessor declares it.
template <class T>
bool write_values(const draco::PointAttribute& attribute, std::size_t points, int n, unsigned char* out) {
  T value[4];
  for (std::size_t i = 0; i < points; ++i) {
    const draco::AttributeValueIndex avi = attribute.mapped_index(draco::PointIndex(static_cast<std::uint32_t>(i)));
    if (avi.value() >= attribute.size() || !attribute.ConvertValue<T>(avi, static_cast<std::int8_t>(n), value))
      return false;
    std::memcpy(out + i * n * sizeof(T), value, n * sizeof(T));
  }
  return true;
}

// What the file itself holds: a view index from its JSON is checked against
// this, not against the views decoding adds.
struct Original {
  std::size_t views;
};

void decode_draco(tinygltf::Model& model, int m, int p, const Original& original, Budget& budget) {
  tinygltf::Primitive& primitive = model.meshes[m].primitives[p];
  const std::string pw = at(at(fmt::format("meshes[{}]", m), "primitives"), p);
  const std::string where = at(pw, "extensions.KHR_draco_mesh_compression");
  const tinygltf::Value& ext = primitive.extensions.at("KHR_draco_mesh_compression");
  if (!ext.IsObject()) fault(where, "not an object");
  const std::size_t view_index = read_count(ext, "bufferView", where);
  if (view_index >= original.views) fault(at(where, "bufferView"), "no bufferView {}", view_index);
  const tinygltf::BufferView& view = model.bufferViews[view_index];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
    fault(at(where, "bufferView"), "bufferView {} refers to no buffer {}", view_index, view.buffer);
  const std::vector<unsigned char>& data = model.buffers[view.buffer].data;
  if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
    fault(at(where, "bufferView"), "bufferView {} reads past buffer {}", view_index, view.buffer);
  if (!ext.Has("attributes") || !ext.Get("attributes").IsObject()) fault(at(where, "attributes"), "not an object");
  const tinygltf::Value& ids = ext.Get("attributes");

  draco::DecoderBuffer in;
  in.Init(reinterpret_cast<const char*>(data.data() + view.byteOffset), view.byteLength);
  draco::Decoder decoder;
  auto decoded = decoder.DecodeMeshFromBuffer(&in);
  if (!decoded.ok() || !decoded.value())
    fault(where, "the Draco data cannot be decoded{}{}", decoded.ok() ? "" : ": ",
          decoded.ok() ? "" : decoded.status().error_msg_string());
  const draco::Mesh& mesh = *decoded.value();
  const std::size_t points = mesh.num_points();
  // From here buffers and views are added: `view` and `data` are not used again.

  for (const auto& [name, accessor_index] : primitive.attributes) {
    if (!ids.Has(name)) continue;  // stored uncompressed
    const std::string aw = at(at(where, "attributes"), name);
    const std::size_t id = read_count(ids, name.c_str(), at(where, "attributes"));
    const draco::PointAttribute* attribute = mesh.GetAttributeByUniqueId(static_cast<std::uint32_t>(id));
    if (!attribute) fault(aw, "the Draco data has no attribute {}", id);
    if (accessor_index < 0 || static_cast<std::size_t>(accessor_index) >= model.accessors.size())
      fault(at(at(pw, "attributes"), name), "no accessor {}", accessor_index);
    tinygltf::Accessor& accessor = model.accessors[accessor_index];
    if (accessor.count != points)
      fault(aw, "accessor {} has {} elements, the Draco data {} points", accessor_index, accessor.count, points);
    const int n = components(accessor.type);
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
    if (n == 0 || size <= 0) fault(aw, "accessor {} is neither a scalar nor a vector", accessor_index);
    budget.take(points, static_cast<std::size_t>(n * size), aw);
    std::vector<unsigned char> out(points * n * size);
    bool ok = false;
    switch (accessor.componentType) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: ok = write_values<float>(*attribute, points, n, out.data()); break;
      case TINYGLTF_COMPONENT_TYPE_BYTE: ok = write_values<std::int8_t>(*attribute, points, n, out.data()); break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: ok = write_values<std::uint8_t>(*attribute, points, n, out.data()); break;
      case TINYGLTF_COMPONENT_TYPE_SHORT: ok = write_values<std::int16_t>(*attribute, points, n, out.data()); break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: ok = write_values<std::uint16_t>(*attribute, points, n, out.data()); break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: ok = write_values<std::uint32_t>(*attribute, points, n, out.data()); break;
      default: break;
    }
    if (!ok) fault(aw, "the Draco attribute {} does not fit accessor {}'s component type {}", id, accessor_index,
                   accessor.componentType);
    accessor.bufferView = add_view(model, std::move(out));
    accessor.byteOffset = 0;
  }

  // The triangles, into the primitive's indices accessor (one is made when it has none).
  const std::size_t corners = static_cast<std::size_t>(mesh.num_faces()) * 3;
  if (primitive.indices < 0) {
    tinygltf::Accessor accessor;
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = corners;
    model.accessors.push_back(accessor);
    primitive.indices = static_cast<int>(model.accessors.size()) - 1;
  }
  const std::string iw = at(pw, "indices");
  if (static_cast<std::size_t>(primitive.indices) >= model.accessors.size()) fault(iw, "no accessor {}", primitive.indices);
  tinygltf::Accessor& accessor = model.accessors[primitive.indices];
  if (accessor.count != corners)
    fault(iw, "accessor {} has {} elements, the Draco data {} triangles", primitive.indices, accessor.count, corners / 3);
  int size = 0;
  std::uint64_t largest = 0;
  switch (accessor.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: size = 1, largest = 0xff; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: size = 2, largest = 0xffff; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: size = 4, largest = 0xffffffff; break;
    default: fault(iw, "accessor {} has component type {}, which is not allowed here", primitive.indices, accessor.componentType);
  }
  if (points > 0 && points - 1 > largest)
    fault(iw, "accessor {}: {} points do not fit its component type", primitive.indices, points);
  budget.take(corners, static_cast<std::size_t>(size), iw);
  std::vector<unsigned char> out(corners * size);
  for (draco::FaceIndex f(0); f < mesh.num_faces(); ++f)
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t index = mesh.face(f)[k].value();
      if (index >= points) fault(where, "the Draco data's triangle {} names point {} of {}", f.value(), index, points);
      std::memcpy(out.data() + (f.value() * 3 + k) * size, &index, size);  // little-endian: the low bytes
    }
  accessor.bufferView = add_view(model, std::move(out));
  accessor.byteOffset = 0;
}

void decode_meshopt(tinygltf::Model& model, std::size_t v, const std::vector<bool>& placeholder, Budget& budget) {
  tinygltf::BufferView& view = model.bufferViews[v];
  const std::string where = fmt::format("bufferViews[{}].extensions.EXT_meshopt_compression", v);
  const tinygltf::Value& ext = view.extensions.at("EXT_meshopt_compression");
  if (!ext.IsObject()) fault(where, "not an object");
  const std::size_t source = read_count(ext, "buffer", where);
  const std::size_t offset = read_count(ext, "byteOffset", where, 0);
  const std::size_t length = read_count(ext, "byteLength", where);
  const std::size_t stride = read_count(ext, "byteStride", where);
  const std::size_t count = read_count(ext, "count", where);
  const std::string mode = read_string(ext, "mode", where);
  const std::string filter = read_string(ext, "filter", where, "NONE");
  if (source >= placeholder.size()) fault(at(where, "buffer"), "no buffer {}", source);
  if (placeholder[source]) fault(at(where, "buffer"), "buffer {} is a fallback buffer, which holds no data", source);
  const std::vector<unsigned char>& data = model.buffers[source].data;
  if (offset > data.size() || length > data.size() - offset) fault(where, "reads past buffer {}", source);
  if (view.byteStride != 0 && view.byteStride != stride)
    fault(at(where, "byteStride"), "{}, but the bufferView's byteStride is {}", stride, view.byteStride);

  if (mode == "ATTRIBUTES") {
    if (stride == 0 || stride % 4 != 0 || stride > 256) fault(at(where, "byteStride"), "{} is not a multiple of 4 up to 256", stride);
  } else if (mode == "TRIANGLES" || mode == "INDICES") {
    if (stride != 2 && stride != 4) fault(at(where, "byteStride"), "{}, not 2 or 4 for {}", stride, mode);
    if (mode == "TRIANGLES" && count % 3 != 0) fault(at(where, "count"), "{} indices do not make whole triangles", count);
    if (filter != "NONE") fault(at(where, "filter"), "\"{}\" with mode {}, which takes none", filter, mode);
  } else {
    fault(at(where, "mode"), "\"{}\" is none of ATTRIBUTES, TRIANGLES and INDICES", mode);
  }
  if (filter == "OCTAHEDRAL") {
    if (stride != 4 && stride != 8) fault(at(where, "byteStride"), "{}, not 4 or 8 for the OCTAHEDRAL filter", stride);
  } else if (filter == "QUATERNION") {
    if (stride != 8) fault(at(where, "byteStride"), "{}, not 8 for the QUATERNION filter", stride);
  } else if (filter != "NONE" && filter != "EXPONENTIAL") {
    fault(at(where, "filter"), "\"{}\" is none of NONE, OCTAHEDRAL, QUATERNION and EXPONENTIAL", filter);
  }
  budget.take(count, stride, where);
  if (count * stride != view.byteLength)
    fault(where, "count x byteStride is {} bytes, the bufferView's byteLength {}", count * stride, view.byteLength);

  std::vector<unsigned char> out(count * stride);
  const unsigned char* in = data.data() + offset;
  int rc = 0;
  if (mode == "ATTRIBUTES") rc = meshopt_decodeVertexBuffer(out.data(), count, stride, in, length);
  else if (mode == "TRIANGLES") rc = meshopt_decodeIndexBuffer(out.data(), count, stride, in, length);
  else rc = meshopt_decodeIndexSequence(out.data(), count, stride, in, length);
  if (rc != 0) fault(where, "the compressed data cannot be decoded (meshoptimizer error {})", rc);
  if (filter == "OCTAHEDRAL") meshopt_decodeFilterOct(out.data(), count, stride);
  else if (filter == "QUATERNION") meshopt_decodeFilterQuat(out.data(), count, stride);
  else if (filter == "EXPONENTIAL") meshopt_decodeFilterExp(out.data(), count, stride);

  const int decoded = add_view(model, std::move(out));
  // `view` may have moved with the vector: by index from here.
  model.bufferViews[v].buffer = model.bufferViews[decoded].buffer;
  model.bufferViews[v].byteOffset = 0;
}

}  // namespace

void decompress(tinygltf::Model& model, const Prelude& prelude, const GltfLimits& limits) {
  std::vector<bool> placeholder(model.buffers.size(), false);
  for (int b : prelude.placeholders) {
    if (static_cast<std::size_t>(b) >= model.buffers.size()) continue;
    placeholder[b] = true;
    model.buffers[b].data.clear();
  }
  Budget budget(model, limits);
  const Original original{model.bufferViews.size()};
  // Meshopt first: a Draco primitive's data could sit in a compressed view.
  const std::size_t views = model.bufferViews.size();
  for (std::size_t v = 0; v < views; ++v)
    if (model.bufferViews[v].extensions.count("EXT_meshopt_compression")) decode_meshopt(model, v, placeholder, budget);
  for (const auto& [m, p, indices] : prelude.draco_indices)
    if (static_cast<std::size_t>(m) < model.meshes.size() && static_cast<std::size_t>(p) < model.meshes[m].primitives.size())
      model.meshes[m].primitives[p].indices = indices;
  for (std::size_t m = 0; m < model.meshes.size(); ++m)
    for (std::size_t p = 0; p < model.meshes[m].primitives.size(); ++p)
      if (model.meshes[m].primitives[p].extensions.count("KHR_draco_mesh_compression"))
        decode_draco(model, static_cast<int>(m), static_cast<int>(p), original, budget);
}

}  // namespace renderer::gltf
