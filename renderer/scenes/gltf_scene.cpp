/*
 * Turns the bytes of a .gltf or .glb file into a flat GltfScene in world space, refusing input
 * that breaks a rule or a limit. read_gltf loads the file and passes it to parse_gltf, which
 * checks size and nesting, lets tinygltf build its model through the FileAccess callbacks, and
 * then runs a Reader over that model. The Reader walks the nodes of one scene, multiplies their
 * matrices downwards and appends what each node carries to scene_, where lights refer to profiles
 * by index. A broken rule throws a Fault from any depth, which parse_gltf turns into the returned
 * error. Image pixels are decoded late, in Reader::texture, after the header has been checked.
 * choose_camera and camera_settings then work on the finished scene.
 */
#include "renderer/scenes/gltf_scene.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <tuple>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace renderer {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// A fault of the file, thrown inside the reader and returned as an Error
// at its door: the reader's many nested checks stay readable.
struct Fault {
  std::string where;  // JSON path; empty: the file as a whole
  std::string what;
};

// Being noreturn, it lets callers go on as if the check had passed: ies_profile leaves `result`
// unset in the branch that ends here. The format string is checked against its arguments at
// compile time.
template <class... Args>
[[noreturn]] void fault(std::string where, fmt::format_string<Args...> format, Args&&... args) {
  throw Fault{std::move(where), fmt::format(format, std::forward<Args>(args)...)};
}

// Joins a key to a JSON path without a leading dot when the base is empty: "nodes[3]" and "matrix"
// give "nodes[3].matrix".
std::string at(const std::string& base, const std::string& key) { return base.empty() ? key : base + "." + key; }
// The form for array elements: "extensionsRequired" and 2 give "extensionsRequired[2]".
std::string at(const std::string& base, std::size_t index) { return fmt::format("{}[{}]", base, index); }

// Column-major 4x4, as glTF stores it.
using Mat4 = std::array<double, 16>;

constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// a times b, so b acts first: read_node passes the parent's matrix as a and the node's own as b.
// Element (row, c) lies at c * 4 + row, so r[13] is row 1 of the translation column: a[1]*b[12] +
// a[5]*b[13] + a[9]*b[14] + a[13]*b[15].
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

// Takes the point's fourth coordinate as 1 and ignores the matrix's bottom row, so there is no
// perspective divide. The translation in m[12] to m[14] is added.
Vec3 transform_point(const Mat4& m, const Vec3& p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Leaves the translation out, so a direction does not change with the node's position. The length
// does follow the node's scale; callers normalize.
Vec3 transform_vector(const Mat4& m, const Vec3& v) {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

// The linear part's columns.
Vec3 column(const Mat4& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

// The triple product of the linear part's columns. Negative means that the transform mirrors: a
// scale of (-1, 1, 1) gives -1. Both NormalMatrix and the winding swap in read_primitive go by
// this sign.
double determinant(const Mat4& m) { return dot(column(m, 0), cross(column(m, 1), column(m, 2))); }

// Normals by the inverse transpose: its columns are the cofactors (the
// cross products of the other columns) over the determinant. Its sign is
// kept, its size dropped, so a singular matrix still gives directions.
struct NormalMatrix {
  Vec3 c0, c1, c2;
  explicit NormalMatrix(const Mat4& m) {
    const Vec3 a = column(m, 0), b = column(m, 1), c = column(m, 2);
    // The cofactors carry the determinant's sign, so a mirror would otherwise point normals to the
    // wrong side. With scale (-1, 1, 1), b x c is (1, 0, 0) and becomes (-1, 0, 0), so a normal
    // along +X turns to -X together with its surface. A determinant of zero counts as positive.
    const double sign = determinant(m) < 0 ? -1 : 1;
    c0 = cross(b, c) * sign;
    c1 = cross(c, a) * sign;
    c2 = cross(a, b) * sign;
  }
  // The result is not of unit length. With scale (2, 1, 1) the columns are (1, 0, 0), (0, 2, 0)
  // and (0, 0, 2), so the normal (1, 1, 0) becomes (1, 2, 0), which is still perpendicular to the
  // stretched edge (2, -1, 0).
  Vec3 apply(const Vec3& n) const { return c0 * n.x + c1 * n.y + c2 * n.z; }
};

// Gives the node's transform relative to its parent, from either its matrix or its translation,
// rotation and scale. Each list that is present is checked for finite values first and for its
// length before it is indexed; an empty list means that the property was not given.
Mat4 local_matrix(const tinygltf::Node& node, const std::string& where) {
  for (double v : node.matrix)
    if (!std::isfinite(v)) fault(at(where, "matrix"), "not finite");
  for (double v : node.translation)
    if (!std::isfinite(v)) fault(at(where, "translation"), "not finite");
  for (double v : node.rotation)
    if (!std::isfinite(v)) fault(at(where, "rotation"), "not finite");
  for (double v : node.scale)
    if (!std::isfinite(v)) fault(at(where, "scale"), "not finite");
  // A matrix decides alone: when one is given, translation, rotation and scale are not applied,
  // though their values have still been checked for being finite.
  if (!node.matrix.empty()) {
    if (node.matrix.size() != 16) fault(at(where, "matrix"), "{} numbers, not 16", node.matrix.size());
    Mat4 m;
    std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
    return m;
  }
  Vec3 t, s{1, 1, 1};
  // The identity rotation in x, y, z, w order, and a scale of 1 above, so a property that is not
  // given changes nothing.
  double q[4] = {0, 0, 0, 1};
  if (!node.translation.empty()) {
    if (node.translation.size() != 3) fault(at(where, "translation"), "{} numbers, not 3", node.translation.size());
    t = {node.translation[0], node.translation[1], node.translation[2]};
  }
  if (!node.scale.empty()) {
    if (node.scale.size() != 3) fault(at(where, "scale"), "{} numbers, not 3", node.scale.size());
    s = {node.scale[0], node.scale[1], node.scale[2]};
  }
  if (!node.rotation.empty()) {
    if (node.rotation.size() != 4) fault(at(where, "rotation"), "{} numbers, not 4", node.rotation.size());
    const double len = std::sqrt(node.rotation[0] * node.rotation[0] + node.rotation[1] * node.rotation[1] +
                                 node.rotation[2] * node.rotation[2] + node.rotation[3] * node.rotation[3]);
    // Refuses a length of zero, which cannot be normalized, and one whose squares overflow. A
    // quaternion that is merely off unit length is accepted and divided by its length: (0, 0, 0.7,
    // 0.7) becomes about (0, 0, 0.7071, 0.7071), a quarter turn about Z.
    if (!(len > 0) || !std::isfinite(len)) fault(at(where, "rotation"), "not a unit quaternion");
    for (int i = 0; i < 4; ++i) q[i] = node.rotation[i] / len;
  }
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  // T * R * S, columns of R scaled by S.
  const Vec3 r0{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)};
  // The three vectors are the images of the X, Y and Z axes. For the quarter turn about Z (z = w =
  // 0.7071), r0 is (0, 1, 0) and r1 is (-1, 0, 0): X goes to Y and Y to -X.
  const Vec3 r1{2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)};
  const Vec3 r2{2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
  const Vec3 c0 = r0 * s.x, c1 = r1 * s.y, c2 = r2 * s.z;
  // Each group of four is one column, as Mat4 stores it; the translation is the last.
  return {c0.x, c0.y, c0.z, 0, c1.x, c1.y, c1.z, 0, c2.x, c2.y, c2.z, 0, t.x, t.y, t.z, 1};
}

// ---- accessors ----------------------------------------------------------

int component_bytes(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

int type_components(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

// Serves the error messages alone, which is why the matrix types and unknown values can share one
// wording.
const char* type_name(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return "SCALAR";
    case TINYGLTF_TYPE_VEC2: return "VEC2";
    case TINYGLTF_TYPE_VEC3: return "VEC3";
    case TINYGLTF_TYPE_VEC4: return "VEC4";
    default: return "a matrix";
  }
}

// Widens one stored component to double, which holds each of these types exactly, 32-bit integers
// included, so indices can pass through here too. memcpy is used because p need not be aligned for
// the type it points at.
double read_component(const unsigned char* p, int type, bool normalized) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[0] / 255.0 : p[0];
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const auto v = static_cast<signed char>(p[0]);
      // The signed range has one value more below zero than above: -128 / 127 is about -1.008 and
      // is held at -1.
      return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      // 32-bit integers come back as they are; `normalized` has no effect on them.
      return v;
    }
    case TINYGLTF_COMPONENT_TYPE_INT: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: return 0;
  }
}

// Builds one GltfScene from one model and serves for a single read(), which moves scene_ out. It
// keeps references to the model and the limits, so both must outlive it; parse_gltf uses it as a
// temporary while both are alive.
class Reader {
 public:
  Reader(const tinygltf::Model& model, const std::filesystem::path& folder, const GltfLimits& limits)
      : model_(model), folder_(folder), limits_(limits) {}

  GltfScene read();

 private:
  // An accessor's elements, `components` doubles each, in order.
  std::vector<double> read_accessor(int index, const std::string& where, int type,
                                    std::initializer_list<int> component_types);
  // The bytes [offset, offset + length) of a bufferView, checked.
  std::pair<const unsigned char*, std::size_t> view_bytes(int view_index, const std::string& where, int accessor);

  void read_node(int index, const Mat4& parent);
  void read_primitive(const tinygltf::Primitive& primitive, const std::string& where, const Mat4& world);
  std::shared_ptr<const Texture> texture(int index, const std::string& where);
  void read_camera(const tinygltf::Node& node, int index, const Mat4& world);
  void read_lights(const tinygltf::Node& node, int index, const Mat4& world);
  std::size_t profile_from_file(const std::string& uri, const std::string& where, const std::string& name, int format);
  std::size_t ies_profile(int index, const std::string& where);

  const tinygltf::Model& model_;
  fs::path folder_;
  const GltfLimits& limits_;
  // The result under construction. Profiles are only ever appended, because lights and the two
  // profile maps hold positions in its profile list.
  GltfScene scene_;
  // One flag per node of the model, sized by read() before the walk starts and kept from one root
  // to the next.
  std::vector<bool> visited_;
  // Keyed by texture index and not by image, and filled only after a successful decode. Meshes
  // that use the same texture share one Texture.
  std::map<int, std::shared_ptr<const Texture>> textures_;
  std::map<int, std::size_t> ies_profiles_;          // EXT_lights_ies index -> profile
  std::map<fs::path, std::size_t> file_profiles_;    // resolved file -> profile
};

std::pair<const unsigned char*, std::size_t> Reader::view_bytes(int view_index, const std::string& where,
                                                                 int accessor) {
  // `accessor` is used for the message alone; a negative number stands for a caller that has no
  // accessor to name.
  const std::string who = accessor >= 0 ? fmt::format("accessor {}", accessor) : std::string("image");
  if (view_index < 0 || static_cast<std::size_t>(view_index) >= model_.bufferViews.size())
    fault(where, "{}: no bufferView {}", who, view_index);
  const tinygltf::BufferView& view = model_.bufferViews[view_index];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model_.buffers.size())
    fault(where, "{}: bufferView {} refers to no buffer {}", who, view_index, view.buffer);
  const std::vector<unsigned char>& data = model_.buffers[view.buffer].data;
  // Written as a subtraction so that a huge offset plus length cannot wrap round. The first test
  // makes sure that the subtraction does not go below zero: with 100 bytes of data, offset 90 and
  // length 20, 20 is more than the 10 left and the view is refused.
  if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
    fault(where, "{} reads past buffer {}", who, view.buffer);
  // Points into the model's own buffer without a copy, so it holds as long as the model does.
  return {data.data() + view.byteOffset, view.byteLength};
}

// Lays the values out in three layers: zeros, then the bufferView's elements, then the sparse
// replacements. An accessor without a bufferView keeps the zeros wherever the sparse part does not
// write. The result has count times n values, n being the components of one element, and callers
// rely on that size when they index it.
std::vector<double> Reader::read_accessor(int index, const std::string& where, int type,
                                          std::initializer_list<int> component_types) {
  if (index < 0 || static_cast<std::size_t>(index) >= model_.accessors.size())
    fault(where, "no accessor {}", index);
  const tinygltf::Accessor& a = model_.accessors[index];
  if (a.type != type) fault(where, "accessor {} is {}, not {}", index, type_name(a.type), type_name(type));
  if (std::find(component_types.begin(), component_types.end(), a.componentType) == component_types.end())
    fault(where, "accessor {} has component type {}, which is not allowed here", index, a.componentType);
  const int n = type_components(type);
  const std::size_t element = static_cast<std::size_t>(component_bytes(a.componentType)) * n;
  if (a.count == 0) fault(where, "accessor {} has no elements", index);
  // Must come before the allocation and the size products below, which rely on the bounded count.
  if (a.count > limits_.accessor_elements)
    fault(where, "accessor {} has {} elements, more than the limit of {}", index, a.count, limits_.accessor_elements);

  std::vector<double> out(a.count * n, 0.0);
  if (a.bufferView >= 0) {
    const auto [bytes, length] = view_bytes(a.bufferView, where, index);
    const std::size_t declared = model_.bufferViews[a.bufferView].byteStride;
    // A stride of 0 means tightly packed elements. The last element needs its own bytes but no
    // full stride: four VEC3 floats (12 bytes each) at stride 24 need 3 * 24 + 12 = 84 bytes, not
    // 96.
    const std::size_t stride = declared ? declared : element;
    if (declared && (declared < element || declared > 252))
      fault(where, "accessor {}: bufferView {} has byteStride {}, not {} to 252", index, a.bufferView, declared, element);
    // count <= the element limit, stride <= 252: no overflow.
    if (a.byteOffset > length || (a.count - 1) * stride + element > length - a.byteOffset)
      fault(where, "accessor {} reads past bufferView {}", index, a.bufferView);
    for (std::size_t i = 0; i < a.count; ++i) {
      const unsigned char* p = bytes + a.byteOffset + i * stride;
      for (int c = 0; c < n; ++c)
        out[i * n + c] = read_component(p + c * component_bytes(a.componentType), a.componentType, a.normalized);
    }
  }
  if (a.sparse.isSparse) {
    // The count is signed in tinygltf; a negative one becomes 0 here and is refused with the real
    // number in the message, instead of turning into a huge unsigned value.
    const std::size_t count = a.sparse.count > 0 ? static_cast<std::size_t>(a.sparse.count) : 0;
    if (count == 0 || count > a.count) fault(where, "accessor {}: sparse count {} not in 1..{}", index, a.sparse.count, a.count);
    const int itype = a.sparse.indices.componentType;
    if (itype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && itype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        itype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
      fault(where, "accessor {}: sparse indices have component type {}", index, itype);
    // Tested before the casts to an unsigned type, where a negative offset would become a huge
    // one.
    if (a.sparse.indices.byteOffset < 0 || a.sparse.values.byteOffset < 0)
      fault(where, "accessor {}: negative sparse byteOffset", index);
    const auto [ib, il] = view_bytes(a.sparse.indices.bufferView, where, index);
    const auto [vb, vl] = view_bytes(a.sparse.values.bufferView, where, index);
    const std::size_t isize = component_bytes(itype);
    const auto ioff = static_cast<std::size_t>(a.sparse.indices.byteOffset);
    const auto voff = static_cast<std::size_t>(a.sparse.values.byteOffset);
    if (ioff > il || count * isize > il - ioff)
      fault(where, "accessor {}: sparse indices read past bufferView {}", index, a.sparse.indices.bufferView);
    // The replacement values are taken as packed, one element after another, whatever stride the
    // accessor's own bufferView has.
    if (voff > vl || count * element > vl - voff)
      fault(where, "accessor {}: sparse values read past bufferView {}", index, a.sparse.values.bufferView);
    for (std::size_t k = 0; k < count; ++k) {
      // The target decides where in `out` is written, so it is compared with the element count
      // before the copy. If an index occurs twice, the later entry wins.
      const auto target = static_cast<std::size_t>(read_component(ib + ioff + k * isize, itype, false));
      if (target >= a.count) fault(where, "accessor {}: sparse index {} not below {}", index, target, a.count);
      for (int c = 0; c < n; ++c)
        out[target * n + c] = read_component(vb + voff + k * element + c * component_bytes(a.componentType),
                                             a.componentType, a.normalized);
    }
  }
  // Runs once over the finished result, so callers need not test the numbers they get; they still
  // have to test what they compute from them.
  for (double v : out)
    if (!std::isfinite(v)) fault(where, "accessor {} holds a value that is not finite", index);
  return out;
}

// ---- textures -----------------------------------------------------------

// The pixel size from a PNG or JPEG header, before anything is decoded.
bool image_size(const unsigned char* p, std::size_t n, int& width, int& height) {
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // A PNG has an 8-byte signature, then the first chunk's 4-byte length and its name at byte 12;
  // width and height follow big-endian at bytes 16 and 20, hence the 24 bytes.
  if (n >= 24 && std::memcmp(p, png, 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
    auto be32 = [&](std::size_t i) {
      return static_cast<std::uint32_t>(p[i]) << 24 | static_cast<std::uint32_t>(p[i + 1]) << 16 |
             static_cast<std::uint32_t>(p[i + 2]) << 8 | p[i + 3];
    };
    const std::uint32_t w = be32(16), h = be32(20);
    // A larger value would not fit the int it is returned in.
    if (w > 0x7fffffff || h > 0x7fffffff) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
  }
  if (n >= 4 && p[0] == 0xff && p[1] == 0xd8) {
    // Walk the markers to the first start-of-frame.
    std::size_t i = 2;
    // i stands on the 0xff of a marker, and the four bytes asked for are that marker and the
    // length after it. Each way round the loop moves i forward by at least one byte, so the walk
    // ends.
    while (i + 4 <= n) {
      if (p[i] != 0xff) return false;
      const unsigned marker = p[i + 1];
      // A marker may be preceded by fill bytes of 0xff; step over one at a time until the marker's
      // code is next.
      if (marker == 0xff) { ++i; continue; }
      // These markers stand alone without a length field, so the two bytes after them must not be
      // read as one.
      if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { i += 2; continue; }
      const std::size_t length = static_cast<std::size_t>(p[i + 2]) << 8 | p[i + 3];
      // The length counts its own two bytes, so a smaller number cannot be right.
      if (length < 2) return false;
      // The codes 0xc4, 0xc8 and 0xcc lie in the start-of-frame range but mark other segments,
      // whose bytes would be misread as a size.
      const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
      if (sof) {
        // The frame segment holds the marker (2 bytes), the length (2), the sample precision (1),
        // the height (2) and the width (2), nine bytes in all. The height comes before the width.
        if (i + 9 > n) return false;
        height = static_cast<int>(p[i + 5]) << 8 | p[i + 6];
        width = static_cast<int>(p[i + 7]) << 8 | p[i + 8];
        return true;
      }
      // The marker's two bytes plus the segment: a segment of length 16 that starts at byte 2
      // leads to byte 20.
      i += 2 + length;
    }
  }
  return false;
}

// For c from 0 to 1. Near black the curve is a straight line, above it a power: 0.5 gives about
// 0.214.
double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Declared ahead because data_uri uses it for payloads that are not base64.
std::string percent_decode(const std::string& uri);

// Base64 (RFC 4648), whitespace skipped, stopping at the padding; false
// on any other character.
bool base64_decode(const std::string& in, std::string& out) {
  out.clear();
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : in) {
    int v;
    // Besides "+" and "/", the URL alphabet's "-" and "_" are accepted for the values 62 and 63,
    // and the two may be mixed.
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=') break;
    else if (std::isspace(c)) continue;
    else return false;
    // Keeps the last four 6-bit values, which are 24 bits or three bytes. "TWFu" is 19, 22, 5, 46,
    // which gives 0x4d616e, the text "Man". The mask is what lets the first byte be taken without
    // one.
    bits = (bits << 6 | static_cast<unsigned>(v)) & 0xffffff;
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8 & 0xff);
      out += static_cast<char>(bits & 0xff);
      count = 0;
    }
  }
  // Two characters left over carry 12 bits: one byte and 4 spare bits, which are dropped. "TQ=="
  // is 19 and 16, so 1232 >> 4 = 77, the letter "M". Three characters carry 18 bits, two bytes and
  // 2 spare bits. The 0xff masks also remove what an earlier group left in `bits`.
  if (count == 2) out += static_cast<char>(bits >> 4 & 0xff);
  if (count == 3) {
    out += static_cast<char>(bits >> 10 & 0xff);
    out += static_cast<char>(bits >> 2 & 0xff);
  }
  // One character left over carries 6 bits, too few for a byte, so the text was cut short.
  return count != 1;
}

// A data URI's bytes ("data:<mime>[;base64],<payload>"); nothing when
// the uri is not a data URI.
std::optional<std::string> data_uri(const std::string& uri, const std::string& where) {
  // A uri shorter than five characters compares as different, so it needs no length test of its
  // own. The match is case-sensitive.
  if (uri.compare(0, 5, "data:") != 0) return std::nullopt;
  const std::size_t comma = uri.find(',');
  if (comma == std::string::npos) fault(where, "a data URI without a comma");
  const std::string header = uri.substr(5, comma - 5);
  const std::string payload = uri.substr(comma + 1);
  std::string bytes;
  // The marker counts only at the end of the header. The media type before it is not looked at;
  // callers judge the bytes by their content or their own rules.
  if (header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0) {
    if (!base64_decode(payload, bytes)) fault(where, "a data URI that is not valid base64");
    return bytes;
  }
  return percent_decode(payload);
}

// "%20" and the like in a relative uri.
std::string percent_decode(const std::string& uri) {
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // Both hex digits must be there and valid, otherwise the percent sign is kept as a plain
    // character: "a%20b" becomes "a b" while "100%" stays as it is. Callers decode before they
    // call inside(), so an encoded ".." is seen there in its decoded form.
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

// The file a relative path names inside `folder`; empty when it would
// leave the folder (an absolute path, "..", a link pointing out).
fs::path inside(const fs::path& folder, const std::string& relative) {
  const fs::path rel(relative);
  // Appending a path with a root to the base would replace the base or part of it, so such paths
  // are refused before they are joined.
  if (relative.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return {};
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return {};
  // Resolves links and ".." in the part that exists; the file itself need not exist, and callers
  // find that out when they open it or ask for its type.
  const fs::path full = fs::weakly_canonical(base / rel, ec);
  if (ec) return {};
  const fs::path back = full.lexically_relative(base);
  // Compares the first path component and not the text, so a file called "..notes" is accepted.
  // For the folder /s/room, "tex/../a.png" gives "a.png" and passes, while "../a.png" begins with
  // ".." and is refused.
  if (back.empty() || *back.begin() == "..") return {};
  return full;
}

// Asks for the size first, so the limit is applied before memory is taken. The uri goes into the
// messages as the file wrote it, not as the resolved path.
std::string read_file_bytes(const fs::path& file, std::uint64_t limit, const std::string& where,
                            const std::string& uri) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) fault(where, "cannot read \"{}\": {}", uri, ec.message());
  if (size > limit) fault(where, "\"{}\" has {} bytes, more than the limit of {}", uri, size, limit);
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Also catches a file that could not be opened or has become shorter since its size was read.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
    fault(where, "cannot read \"{}\"", uri);
  return bytes;
}

// Gives the linear RGB texture for a texture index, decoded at the first request and shared
// afterwards. The source bytes come from a bufferView, a data URI or a file in the scene's folder;
// from there on the three are treated alike.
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

  // Holds the bytes when they do not come from the model. `bytes` then points into it, so it must
  // stay unchanged until the decoding is done.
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
      const fs::path file = inside(folder_, percent_decode(image.uri));
      if (file.empty()) fault(at(iw, "uri"), "\"{}\" leaves the scene's folder", image.uri);
      owned = read_file_bytes(file, limits_.file_bytes, at(iw, "uri"), image.uri);
    }
    bytes = reinterpret_cast<const unsigned char*>(owned.data());
    length = owned.size();
  }
  int width = 0, height = 0;
  // The size is taken from the header before decoding because a small compressed file can declare
  // an enormous picture, and the decoder would allocate for it.
  if (!image_size(bytes, length, width, height)) fault(iw, "not a PNG or JPEG image");
  // The product is formed in 64 bits: 50000 x 50000 is 2.5e9, more than an int holds.
  if (width <= 0 || height <= 0 || width > limits_.image_side || height > limits_.image_side ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > limits_.image_pixels)
    fault(iw, "{} x {} pixels, more than the limit of {} a side and {} in all", width, height, limits_.image_side,
          limits_.image_pixels);
  if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) fault(iw, "too large");

  tinygltf::Image decoded;
  std::string err, warn;
  // Calls tinygltf's own decoder directly, since parse_gltf gave the loader defer_image in its
  // place. The two zeros ask for no particular size.
  if (!tinygltf::LoadImageData(&decoded, tex.source, &err, &warn, 0, 0, bytes, static_cast<int>(length), nullptr))
    fault(iw, "cannot decode the image");
  const int comp = decoded.component;
  const std::size_t channel = decoded.bits == 16 ? 2 : 1;
  // The pixel loop below takes its indices from the header's size, the component count and the
  // channel width, so the decoded buffer must match them exactly.
  if (decoded.width != width || decoded.height != height || comp < 1 || comp > 4 ||
      (decoded.bits != 8 && decoded.bits != 16) ||
      decoded.image.size() != static_cast<std::size_t>(width) * height * comp * channel)
    fault(iw, "cannot decode the image");

  auto out = std::make_shared<Texture>();
  out->width = width;
  out->height = height;
  out->rgb.resize(static_cast<std::size_t>(width) * height * 3);
  // sRGB to linear: a table for 8-bit images, the formula for 16-bit.
  std::array<float, 256> table;
  // Saves a call of pow for each sample of an 8-bit image, which has just 256 possible values.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<float>(srgb_to_linear(i / 255.0));
  // `sample` counts channels, not bytes. A 16-bit sample takes two bytes, the low one first: 0x00,
  // 0x80 is 0x8000, about 0.5 before the conversion.
  auto value = [&](std::size_t sample) -> float {
    if (channel == 1) return table[decoded.image[sample]];
    const unsigned v = decoded.image[2 * sample] | static_cast<unsigned>(decoded.image[2 * sample + 1]) << 8;
    return static_cast<float>(srgb_to_linear(v / 65535.0));
  };
  for (std::size_t px = 0; px < static_cast<std::size_t>(width) * height; ++px) {
    const std::size_t s = px * comp;
    // With one or two components the first is copied to red, green and blue; with three or four
    // the first three are used. Alpha is dropped either way.
    const bool grey = comp < 3;  // grey or grey + alpha
    out->rgb[px * 3] = value(s);
    out->rgb[px * 3 + 1] = value(grey ? s : s + 1);
    out->rgb[px * 3 + 2] = value(grey ? s : s + 2);
  }
  textures_[index] = out;
  return out;
}

// ---- meshes ---------------------------------------------------------------

std::string attribute_where(const std::string& where, const std::string& name) {
  return at(at(where, "attributes"), name);
}

// Turns one primitive into a TriangleMesh with the node's transform applied to its vertices, so a
// mesh that two nodes use is stored twice, once in each place. The scene's bounds, triangle count
// and mesh list change at the very end, after the last check has passed.
void Reader::read_primitive(const tinygltf::Primitive& primitive, const std::string& where, const Mat4& world) {
  // tinygltf leaves a negative mode when the file gives none, and glTF's default is triangles.
  const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
  if (mode != TINYGLTF_MODE_TRIANGLES)
    fault(at(where, "mode"), "mode {} is not supported: only triangles (4) are", mode);
  const auto pos = primitive.attributes.find("POSITION");
  if (pos == primitive.attributes.end()) fault(at(where, "attributes"), "no POSITION");

  // The sizes first: nothing is allocated for a scene over the limit.
  auto accessor_count = [&](int index, const std::string& w) -> std::size_t {
    if (index < 0 || static_cast<std::size_t>(index) >= model_.accessors.size()) fault(w, "no accessor {}", index);
    return model_.accessors[index].count;
  };
  const std::size_t vertices = accessor_count(pos->second, attribute_where(where, "POSITION"));
  // A corner is one index, or one vertex when the primitive has no indices.
  const std::size_t corners = primitive.indices >= 0 ? accessor_count(primitive.indices, at(where, "indices")) : vertices;
  if (corners % 3 != 0) fault(primitive.indices >= 0 ? at(where, "indices") : attribute_where(where, "POSITION"),
                              "{} corners do not make whole triangles", corners);
  // The inner min keeps the unsigned subtraction from going below zero. The limit is for the whole
  // scene: with a limit of 1000 and 900 triangles already read, 300 corners (100 triangles) still
  // pass and 303 do not.
  if (corners / 3 > limits_.triangles - std::min(limits_.triangles, scene_.triangles))
    fault(where, "more than the limit of {} triangles in the scene", limits_.triangles);

  TriangleMesh mesh;
  const std::vector<double> p =
      read_accessor(pos->second, attribute_where(where, "POSITION"), TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT});
  mesh.positions.resize(vertices);
  for (std::size_t i = 0; i < vertices; ++i) {
    mesh.positions[i] = transform_point(world, {p[3 * i], p[3 * i + 1], p[3 * i + 2]});
    // The file's numbers and the matrices were finite, but their products can overflow, so the
    // result is tested again.
    if (!is_finite(mesh.positions[i]) || std::abs(mesh.positions[i].x) > 1e15 ||
        std::abs(mesh.positions[i].y) > 1e15 || std::abs(mesh.positions[i].z) > 1e15)
      fault(attribute_where(where, "POSITION"), "vertex {} is not finite in world space (or beyond 1e15)", i);
  }
  if (const auto nor = primitive.attributes.find("NORMAL"); nor != primitive.attributes.end()) {
    const std::string nw = attribute_where(where, "NORMAL");
    const std::vector<double> n = read_accessor(nor->second, nw, TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT});
    // The loop below runs over the vertices, so fewer normals would be read past their end.
    if (n.size() != 3 * vertices) fault(nw, "{} normals for {} positions", n.size() / 3, vertices);
    const NormalMatrix m(world);
    mesh.normals.resize(vertices);
    for (std::size_t i = 0; i < vertices; ++i) {
      const Vec3 v = m.apply({n[3 * i], n[3 * i + 1], n[3 * i + 2]});
      // A normal that is zero in the file, or that the matrix reduces to zero, has no direction to
      // divide by its length for; it is stored as Vec3{}.
      mesh.normals[i] = length(v) > 0 && is_finite(v) ? normalize(v) : Vec3{};
    }
  }

  mesh.triangles.resize(corners / 3);
  if (primitive.indices >= 0) {
    const std::vector<double> idx =
        read_accessor(primitive.indices, at(where, "indices"), TINYGLTF_TYPE_SCALAR,
                      {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                       TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT});
    // Compared as doubles before the conversion to 32 bits, so that the triangles refer only to
    // positions that exist.
    for (std::size_t i = 0; i < idx.size(); ++i)
      if (idx[i] >= static_cast<double>(vertices))
        fault(at(where, "indices"), "index {} (element {}) is not below the {} vertices", idx[i], i, vertices);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      mesh.triangles[t] = {static_cast<std::uint32_t>(idx[3 * t]), static_cast<std::uint32_t>(idx[3 * t + 1]),
                           static_cast<std::uint32_t>(idx[3 * t + 2])};
  } else {
    // Without indices each three vertices in a row form a triangle: the second one is 3, 4, 5.
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      mesh.triangles[t] = {static_cast<std::uint32_t>(3 * t), static_cast<std::uint32_t>(3 * t + 1),
                           static_cast<std::uint32_t>(3 * t + 2)};
  }
  // A mirroring transform turns the triangles inside out; winding kept
  // counter-clockwise as seen from the front.
  if (determinant(world) < 0)
    for (auto& t : mesh.triangles) std::swap(t[1], t[2]);

  // The material.
  mesh.albedo = {1, 1, 1};  // the default material's base colour
  if (primitive.material >= 0) {
    if (static_cast<std::size_t>(primitive.material) >= model_.materials.size())
      fault(at(where, "material"), "no material {}", primitive.material);
    const tinygltf::Material& material = model_.materials[primitive.material];
    const std::string mw = at(fmt::format("materials[{}]", primitive.material), "pbrMetallicRoughness");
    // The fourth number, alpha, must be present and in range like the others but is not used.
    const std::vector<double>& f = material.pbrMetallicRoughness.baseColorFactor;
    if (f.size() != 4) fault(at(mw, "baseColorFactor"), "{} numbers, not 4", f.size());
    for (double v : f)
      if (!(v >= 0 && v <= 1)) fault(at(mw, "baseColorFactor"), "a value outside [0, 1]");
    mesh.albedo = {f[0], f[1], f[2]};
    const tinygltf::TextureInfo& info = material.pbrMetallicRoughness.baseColorTexture;
    if (info.index >= 0) {
      // The material chooses the uv set by number: a texCoord of 1 reads TEXCOORD_1. The primitive
      // must then have that attribute.
      const std::string set = fmt::format("TEXCOORD_{}", info.texCoord);
      const auto uv = primitive.attributes.find(set);
      if (uv == primitive.attributes.end())
        fault(at(mw, "baseColorTexture"), "the primitive {} has no {}", where, set);
      mesh.texture = texture(info.index, at(at(mw, "baseColorTexture"), "index"));
      const std::vector<double> t =
          read_accessor(uv->second, attribute_where(where, set), TINYGLTF_TYPE_VEC2,
                        {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                         TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
      // One uv pair for each vertex, which the loop below takes for granted.
      if (t.size() != 2 * vertices) fault(attribute_where(where, set), "{} uvs for {} positions", t.size() / 2, vertices);
      mesh.uvs.resize(vertices);
      for (std::size_t i = 0; i < vertices; ++i) mesh.uvs[i] = {t[2 * i], t[2 * i + 1]};
    }
  }

  // The first mesh starts the box at one of its own points, so the origin is not included by
  // accident. The test works because the mesh is appended after this step; front() exists because
  // read_accessor refuses an accessor without elements.
  if (scene_.meshes.empty()) scene_.bounds_min = scene_.bounds_max = mesh.positions.front();
  for (const Vec3& v : mesh.positions) {
    scene_.bounds_min = {std::min(scene_.bounds_min.x, v.x), std::min(scene_.bounds_min.y, v.y),
                         std::min(scene_.bounds_min.z, v.z)};
    scene_.bounds_max = {std::max(scene_.bounds_max.x, v.x), std::max(scene_.bounds_max.y, v.y),
                         std::max(scene_.bounds_max.z, v.z)};
  }
  scene_.triangles += mesh.triangles.size();
  scene_.meshes.push_back(std::move(mesh));
}

// ---- cameras and lights ---------------------------------------------------

// The node's frame in the world: origin, -Z and +X (made perpendicular),
// and +Y; scale is dropped.
struct Frame {
  Vec3 origin, forward, right, up;
};

// Derives a perpendicular frame for a camera or a light, both of which look along their node's -Z
// in glTF. It faults when the node's matrix leaves no usable direction, so it is called only for
// nodes that need one.
Frame frame(const Mat4& world, const std::string& where) {
  const Vec3 z = transform_vector(world, {0, 0, -1}), x = transform_vector(world, {1, 0, 0});
  // Written as !(length > 0) so that a NaN fails as well as a zero.
  if (!(length(z) > 0) || !is_finite(z)) fault(where, "the node's transform flattens its -Z axis");
  Frame f;
  f.origin = transform_point(world, {0, 0, 0});
  // The scene file's bound on coordinates: beyond it a unit step is lost in rounding.
  if (!is_finite(f.origin) || std::abs(f.origin.x) > 1e15 || std::abs(f.origin.y) > 1e15 || std::abs(f.origin.z) > 1e15)
    fault(where, "the node's position is not finite or beyond 1e15");
  f.forward = normalize(z);
  // Removes the part of +X that lies along the view, which a sheared matrix can bring in: x = (1,
  // 0, 1) with forward (0, 0, -1) has a dot product of -1 and leaves (1, 0, 0).
  Vec3 r = x - f.forward * dot(x, f.forward);
  // Relative to the length of x, because rounding leaves a tiny remainder even when x is parallel
  // to the view, and normalizing that would give an arbitrary direction.
  if (!(length(r) > 1e-12 * length(x)) || !is_finite(r)) fault(where, "the node's transform flattens its +X axis");
  f.right = normalize(r);
  // For right (1, 0, 0) and forward (0, 0, -1) this is (0, 1, 0). It is built from the other two
  // axes and does not follow a node that mirrors its Y axis.
  f.up = cross(f.right, f.forward);
  return f;
}

// Adds one camera for the node that carries it. Position and directions come from the node, the
// lens from the camera's definition, so two nodes with the same definition give two cameras with
// the same index.
void Reader::read_camera(const tinygltf::Node& node, int index, const Mat4& world) {
  const std::string where = fmt::format("nodes[{}]", index);
  if (node.camera < 0 || static_cast<std::size_t>(node.camera) >= model_.cameras.size())
    fault(at(where, "camera"), "no camera {}", node.camera);
  const tinygltf::Camera& c = model_.cameras[node.camera];
  const std::string cw = fmt::format("cameras[{}]", node.camera);
  GltfCamera camera;
  // The name that choose_camera matches: the camera's own, or the node's when it has none.
  camera.name = !c.name.empty() ? c.name : node.name;
  camera.where = where;
  camera.index = static_cast<std::size_t>(node.camera);
  const Frame f = frame(world, where);
  camera.position = f.origin;
  camera.forward = f.forward;
  // The camera's own +Y, made perpendicular to its view.
  const Vec3 y = transform_vector(world, {0, 1, 0});
  const Vec3 up = y - f.forward * dot(y, f.forward);
  // Taken from the transform and not from f.up, so a node with scale (1, -1, 1) keeps its
  // upside-down view. f.up steps in when the node's +Y is flattened or lies along the view.
  camera.up = length(up) > 0 && is_finite(up) ? normalize(up) : f.up;
  if (c.type == "perspective") {
    camera.projection = Projection::perspective;
    camera.yfov = c.perspective.yfov;
    camera.aspect = c.perspective.aspectRatio;
    if (!(camera.yfov > 0 && camera.yfov < kPi)) fault(at(at(cw, "perspective"), "yfov"), "not in (0, pi)");
    // A ratio of 0 passes: tinygltf leaves it for a camera that gives none.
    if (!(camera.aspect >= 0 && camera.aspect < 1e6)) fault(at(at(cw, "perspective"), "aspectRatio"), "not positive");
  } else if (c.type == "orthographic") {
    camera.projection = Projection::orthographic;
    // The sign of the two sizes is dropped, so a negative value does not mirror the image.
    camera.xmag = std::abs(c.orthographic.xmag);
    camera.ymag = std::abs(c.orthographic.ymag);
    if (!(camera.xmag > 0 && camera.xmag < 1e15)) fault(at(at(cw, "orthographic"), "xmag"), "not a positive size");
    if (!(camera.ymag > 0 && camera.ymag < 1e15)) fault(at(at(cw, "orthographic"), "ymag"), "not a positive size");
  } else {
    fault(at(cw, "type"), "\"{}\" is neither perspective nor orthographic", c.type);
  }
  scene_.cameras.push_back(camera);
}

// Faults on a negative component but, with `clamp`, cuts one above 1: (1.5, 0.5, 0) becomes (1,
// 0.5, 0).
Vec3 read_color(const tinygltf::Value& v, const std::string& where, bool clamp) {
  if (!v.IsArray() || v.ArrayLen() != 3) fault(where, "not 3 numbers");
  double c[3];
  for (int i = 0; i < 3; ++i) {
    const tinygltf::Value& e = v.Get(i);
    if (!e.IsNumber() || !std::isfinite(e.GetNumberAsDouble()) || e.GetNumberAsDouble() < 0)
      fault(where, "not 3 numbers >= 0");
    c[i] = clamp ? std::min(1.0, e.GetNumberAsDouble()) : e.GetNumberAsDouble();
  }
  return {c[0], c[1], c[2]};
}

// The fallback is for a missing key alone; a value that is present but not a finite number is a
// fault.
double read_number(const tinygltf::Value& object, const char* key, double fallback, const std::string& where) {
  if (!object.Has(key)) return fallback;
  const tinygltf::Value& v = object.Get(key);
  if (!v.IsNumber() || !std::isfinite(v.GetNumberAsDouble())) fault(at(where, key), "not a number");
  return v.GetNumberAsDouble();
}

int read_index(const tinygltf::Value& object, const char* key, const std::string& where) {
  if (!object.Has(key)) fault(where, "no \"{}\"", key);
  const tinygltf::Value& v = object.Get(key);
  // JSON writers may store an index as 3.0, so a number without a fraction is accepted as well as
  // an integer.
  if (!v.IsInt() && !(v.IsNumber() && v.GetNumberAsDouble() == std::floor(v.GetNumberAsDouble())))
    fault(at(where, key), "not an index");
  const double d = v.GetNumberAsDouble();
  // Keeps the conversion to int in range; the caller still compares the index with the size of its
  // own list. An infinite value passes the test above and is stopped here.
  if (d < 0 || d > 1e9) fault(at(where, key), "not an index");
  return static_cast<int>(d);
}

// 2 for the extension .ldt in any letter case, 1 for whatever else, including a name without an
// extension.
int profile_format(const std::string& file) {
  std::string ext = fs::path(file).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".ldt" ? 2 : 1;
}

// Records a profile file and returns its position in scene_.profiles. The file's content is not
// read here; the profile keeps the resolved path and its data stays empty.
std::size_t Reader::profile_from_file(const std::string& uri, const std::string& where, const std::string& name,
                                      int format) {
  if (!limits_.external_files) fault(where, "external files are not read here");
  const fs::path file = inside(folder_, percent_decode(uri));
  if (file.empty()) fault(where, "\"{}\" leaves the scene's folder", uri);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) fault(where, "no profile file \"{}\"", uri);
  // Looked up by the resolved path, so "a.ies" and "./a.ies" share one profile. The name, JSON
  // path and format of the first use remain.
  if (auto it = file_profiles_.find(file); it != file_profiles_.end()) return it->second;
  GltfProfile profile;
  profile.where = where;
  profile.name = !name.empty() ? name : fs::path(uri).filename().string();
  profile.format = format;
  profile.file = file;
  scene_.profiles.push_back(std::move(profile));
  return file_profiles_[file] = scene_.profiles.size() - 1;
}

// Gives the profile position for a light definition of EXT_lights_ies, building it at the first
// use so that nodes sharing a definition share a profile. Faults in the definition are reported at
// the definition's own path; a missing one is reported at the node that asked for it.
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
  if (def.Has("uri")) {
    if (!def.Get("uri").IsString()) fault(at(where, "uri"), "not a string");
    const std::string uri = def.Get("uri").Get<std::string>();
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
    if (!def.Has("mimeType") || !def.Get("mimeType").IsString() ||
        def.Get("mimeType").Get<std::string>() != "application/x-ies-lm-63")
      fault(at(where, "mimeType"), "not \"application/x-ies-lm-63\"");
    const auto [bytes, length] = view_bytes(view, at(where, "bufferView"), -1);
    GltfProfile profile;
    profile.where = where;
    profile.name = !name.empty() ? name : where;
    profile.format = 1;
    // Copied, because the profile goes out with the scene while the model's buffers end with
    // parse_gltf. The explicit length keeps bytes of value zero.
    profile.data.assign(reinterpret_cast<const char*>(bytes), length);
    scene_.profiles.push_back(std::move(profile));
    result = scene_.profiles.size() - 1;
  } else {
    fault(where, "neither \"uri\" nor \"bufferView\"");
  }
  return ies_profiles_[index] = result;
}

// The three sources are independent of each other, so a node that has more than one of them gives
// a light for each.
void Reader::read_lights(const tinygltf::Node& node, int index, const Mat4& world) {
  const std::string where = fmt::format("nodes[{}]", index);
  // The part common to the three kinds. It runs only when a light was found, so a flattened
  // transform on a node without a light is no fault here.
  auto base = [&](const std::string& w) {
    const Frame f = frame(world, w);
    GltfLight light;
    light.name = !node.name.empty() ? node.name : fmt::format("node {}", index);
    light.where = where;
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
    // A missing multiplier is 1 and leaves the profile's strength unchanged; 0 is accepted.
    light.multiplier = read_number(ext->second, "multiplier", 1, w);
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
      // Equal angles are refused, so there is some width between the inner and the outer cone, and
      // the whole cone can be no wider than a half space.
      if (!(light.inner_cone >= 0 && light.inner_cone < light.outer_cone && light.outer_cone <= kPi / 2))
        fault(at(dw, "spot"), "cone angles not 0 <= inner < outer <= pi/2");
    } else if (def.type == "directional") {
      fault(at(dw, "type"), "directional lights are not supported (only point, spot and profiled lights)");
    } else {
      fault(at(dw, "type"), "unknown light type \"{}\"", def.type);
    }
    // The light definition's name goes before the node's name set by base().
    if (!def.name.empty()) light.name = def.name;
    light.intensity = def.intensity;
    if (!(light.intensity >= 0 && std::isfinite(light.intensity))) fault(at(dw, "intensity"), "not a number >= 0");
    light.range = def.range;
    // A range of 0 passes: it is what tinygltf leaves for a light that gives none.
    if (!(light.range >= 0 && std::isfinite(light.range))) fault(at(dw, "range"), "not a number > 0");
    if (!def.color.empty()) {
      if (def.color.size() != 3) fault(at(dw, "color"), "not 3 numbers");
      // Not cut at 1, unlike the colours that come through read_color above and below.
      for (double c : def.color)
        if (!(c >= 0 && std::isfinite(c))) fault(at(dw, "color"), "not 3 numbers >= 0");
      light.color = {def.color[0], def.color[1], def.color[2]};
    }
    scene_.lights.push_back(light);
  }
  if (node.extras.IsObject() && node.extras.Has("lightprofile")) {
    const std::string w = at(where, "extras.lightprofile");
    const tinygltf::Value& v = node.extras.Get("lightprofile");
    if (!v.IsObject()) fault(w, "not an object");
    if (!v.Has("file") || !v.Get("file").IsString()) fault(at(w, "file"), "missing, or not a string");
    const std::string file = v.Get("file").Get<std::string>();
    GltfLight light = base(w);
    light.kind = GltfLightKind::profile;
    // No name is passed, so the profile is called after its file. The format follows from the
    // file's extension here, while EXT_lights_ies files are read as format 1.
    light.profile = profile_from_file(file, at(w, "file"), "", profile_format(file));
    light.multiplier = read_number(v, "multiplier", 1, w);
    if (!(light.multiplier >= 0)) fault(at(w, "multiplier"), "negative");
    if (v.Has("color")) light.color = read_color(v.Get("color"), at(w, "color"), true);
    scene_.lights.push_back(light);
  }
}

void Reader::read_node(int root, const Mat4& parent) {
  // Depth first without recursion: a deep hierarchy cannot overflow the stack.
  struct Item {
    int node;
    Mat4 parent;
    std::string where;  // how the node was reached
  };
  // A root has an empty path, since read() has already checked its index under the scene's path.
  std::vector<Item> stack{{root, parent, ""}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const int index = item.node;
    if (index < 0 || static_cast<std::size_t>(index) >= model_.nodes.size()) fault(item.where, "no node {}", index);
    // Without this test a cycle would keep the loop running for ever, and a node with two parents
    // would be added twice.
    if (visited_[index]) fault(item.where, "node {} is reached twice: the nodes must form a tree", index);
    visited_[index] = true;
    const tinygltf::Node& node = model_.nodes[index];
    const std::string where = fmt::format("nodes[{}]", index);
    const Mat4 world = multiply(item.parent, local_matrix(node, where));

    if (node.mesh >= 0) {
      if (static_cast<std::size_t>(node.mesh) >= model_.meshes.size()) fault(at(where, "mesh"), "no mesh {}", node.mesh);
      const tinygltf::Mesh& mesh = model_.meshes[node.mesh];
      // Done for each node that refers to the mesh, with that node's world matrix.
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p)
        read_primitive(mesh.primitives[p], at(at(fmt::format("meshes[{}]", node.mesh), "primitives"), p), world);
    }
    if (node.camera >= 0) read_camera(node, index, world);
    read_lights(node, index, world);
    // Children pushed in reverse so they come off the stack in order.
    for (std::size_t c = node.children.size(); c-- > 0;)
      stack.push_back({node.children[c], world, at(at(where, "children"), c)});
  }
}

GltfScene Reader::read() {
  // Extensions that a file merely uses are not checked; only one that it requires and that is not
  // in this set stops the reading.
  static const std::set<std::string> known{"KHR_lights_punctual", "EXT_lights_ies"};
  for (std::size_t i = 0; i < model_.extensionsRequired.size(); ++i)
    if (!known.count(model_.extensionsRequired[i]))
      fault(at("extensionsRequired", i), "extension \"{}\" is required but not supported", model_.extensionsRequired[i]);
  std::uint64_t bytes = 0;
  // The sum over the buffers as loaded, which can exceed what the limit on one file allows.
  for (const auto& b : model_.buffers) bytes += b.data.size();
  if (bytes > limits_.buffer_bytes)
    fault("buffers", "{} bytes, more than the limit of {}", bytes, limits_.buffer_bytes);

  if (model_.scenes.empty()) fault("scenes", "the file has no scene");
  // tinygltf leaves a negative number when the file names no default scene; the first one is then
  // taken. Nodes that belong to no chosen root are not read.
  const int chosen = model_.defaultScene >= 0 ? model_.defaultScene : 0;
  if (static_cast<std::size_t>(chosen) >= model_.scenes.size()) fault("scene", "no scene {}", chosen);
  visited_.assign(model_.nodes.size(), false);
  const tinygltf::Scene& s = model_.scenes[chosen];
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    const std::string where = at(at(fmt::format("scenes[{}]", chosen), "nodes"), i);
    if (s.nodes[i] < 0 || static_cast<std::size_t>(s.nodes[i]) >= model_.nodes.size())
      fault(where, "no node {}", s.nodes[i]);
    read_node(s.nodes[i], kIdentity);
  }
  // A member is not moved by a plain return, so the move is written out; scene_ is used up
  // afterwards.
  return std::move(scene_);
}

// ---- files ------------------------------------------------------------------

// tinygltf's file access, kept inside the scene's folder and the limits.
struct FileAccess {
  // The state that the callbacks get through their user pointer; parse_gltf owns it and must keep
  // it alive while tinygltf loads. The folder is the canonical one, also given to tinygltf as the
  // base path, so that read_whole_file can take it off again.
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

// Returns the path unchanged, so no "~" or environment variable in a uri is expanded.
std::string expand_path(const std::string& path, void*) { return path; }

bool read_whole_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  auto* access = static_cast<FileAccess*>(user);
  // Keeps the reason where parse_gltf finds it, since tinygltf's own message may bury it; if
  // several files are refused, the last reason remains.
  auto refuse = [&](std::string why) {
    access->refused = why;
    if (err) *err += why + "\n";
    return false;
  };
  if (!access->limits->external_files) return refuse("external files are not read here");
  // tinygltf joins the folder and the uri; the uri is the part past the folder.
  const fs::path full(path);
  // For the folder /s/room the path /s/room/a.bin gives "a.bin", which inside() then checks with
  // links resolved.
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
  // An empty file has nothing to read and passes with an empty buffer.
  if (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size)))
    return refuse(fmt::format("cannot read \"{}\"", rel.string()));
  return true;
}

// Fills the write entry of the callback set with a refusal; loading does not need it.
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
      // Skips the character after a backslash, so that an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Counts brackets without checking that they match, which is left to the parser: {"a":[[1]]}
      // gives 3.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

constexpr int kMaxJsonDepth = 128;

// Strips trailing line ends and spaces first and then cuts at the first line break, so that a
// message of one line is kept whole.
std::string first_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  return text;
}

}  // namespace

// Fits a glTF camera to the image's shape by keeping its vertical extent and deriving the
// horizontal one. The camera's own aspect and xmag are not used here.
CameraSettings camera_settings(const GltfCamera& camera, int width, int height) {
  CameraSettings s;
  s.projection = camera.projection;
  s.position = camera.position;
  s.look_at = camera.position + camera.forward;
  s.up = camera.up;
  // An image without height counts as square, which avoids a division by zero.
  const double aspect = height > 0 ? static_cast<double>(width) / height : 1;
  if (camera.projection == Projection::perspective) {
    // The half-angle's tangent grows with the aspect, not the angle itself. For yfov = 90 degrees
    // and 1600 x 900, tan 45 = 1 times 1.778 gives atan = 60.6 and so about 121.3 degrees across.
    s.fov = 2 * std::atan(std::tan(camera.yfov / 2) * aspect) * 180 / kPi;
  } else {
    // ymag is half the height: 2 in an image twice as wide as high gives a width of 2 * 2 * 2 = 8.
    s.width = 2 * camera.ymag * aspect;
  }
  return s;
}

// Checks the size and the JSON nesting, loads the model, then reads the scene, each step relying
// on the one before. `folder` is where relative uris are looked up, and `name` only labels the
// errors.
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
  // Told from the first four bytes and not from the file's extension.
  const bool binary = bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0;
  {
    // The JSON: all of a .gltf, the first chunk of a .glb (its length at byte 12).
    std::size_t begin = 0, length = bytes.size();
    if (binary && bytes.size() >= 20) {
      std::uint32_t chunk = 0;
      // The chunk length is stored with the low byte first, so it is put together from the last
      // byte down: 0x10, 0x02, 0, 0 gives 0x210 = 528. The JSON starts at byte 20, after the
      // 12-byte file header and the chunk's length and type.
      for (int k = 3; k >= 0; --k) chunk = chunk << 8 | static_cast<unsigned char>(bytes[12 + k]);
      begin = 20;
      // A length that claims more than the file holds is cut to what is there, so the scan stays
      // inside the bytes.
      length = std::min<std::size_t>(chunk, bytes.size() - 20);
    }
    // Must come before the loader is called, since its recursion is what the limit protects.
    if (json_depth(bytes.data() + begin, length) > kMaxJsonDepth)
      return fail(name, 0, "JSON nested more than {} levels deep", kMaxJsonDepth);
  }
  try {
    const std::string base = access.folder.string();
    if (binary)
      ok = loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<unsigned>(bytes.size()), base);
    else
      ok = loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()), base);
  } catch (const std::exception& e) {
    return fail(name, 0, "not a readable glTF file: {}", e.what());
  }
  if (!ok) {
    // A refusal by read_whole_file is the more exact cause and goes before tinygltf's message.
    if (!access.refused.empty()) return fail(name, 0, "buffers or images: {}", access.refused);
    return fail(name, 0, "not a readable glTF file: {}", err.empty() ? "unknown fault" : first_line(err));
  }
  try {
    // The temporary Reader refers to `model` and `limits`, and both outlive the call.
    return Reader(model, access.folder, limits).read();
  } catch (const Fault& f) {
    // The path can be empty when a root node is reached a second time, as read_node starts roots
    // without one.
    if (f.where.empty()) return fail(name, 0, "{}", f.what);
    return fail(name, 0, "{}: {}", f.where, f.what);
  } catch (const std::bad_alloc&) {
    return fail(name, 0, "out of memory");
  }
}

// Checks the size before taking memory for the file; parse_gltf repeats the test because it can
// also be given bytes directly.
Expected<GltfScene> read_gltf(const fs::path& path, const GltfLimits& limits) {
  const std::string name = path.string();
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return fail(name, 0, "cannot read: {}", ec.message());
  if (size > limits.file_bytes) return fail(name, 0, "{} bytes, more than the limit of {}", size, limits.file_bytes);
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return fail(name, 0, "cannot read");
  // For a bare file name the parent path is empty, which parse_gltf takes as the current
  // directory.
  return parse_gltf(bytes, name, path.parent_path(), limits);
}

// With no choice it gives the first camera in the order of the node walk, or an empty optional
// without an error if there is none. A choice that matches nothing is an error.
Expected<std::optional<GltfCamera>> choose_camera(const GltfScene& scene, const std::string& choice,
                                                  const std::string& file_name) {
  if (choice.empty()) {
    if (scene.cameras.empty()) return std::optional<GltfCamera>{};
    return std::optional<GltfCamera>{scene.cameras.front()};
  }
  // Names go before numbers: a camera named "2" is found here even if another has index 2. Among
  // equal names the first wins.
  for (const GltfCamera& c : scene.cameras)
    if (c.name == choice) return std::optional<GltfCamera>{c};
  const bool digits = std::all_of(choice.begin(), choice.end(), [](unsigned char c) { return std::isdigit(c); });
  // Fewer than nine digits keep std::stoul in range; a longer run of digits can still match as a
  // name above.
  if (digits && choice.size() < 9) {
    const std::size_t index = std::stoul(choice);
    // The number is the camera's place in the file's cameras array, not in scene.cameras, so a
    // camera that no node of the scene carries is not found. If several nodes carry it, the first
    // is taken.
    for (const GltfCamera& c : scene.cameras)
      if (c.index == index) return std::optional<GltfCamera>{c};
  }
  return fail(file_name, 0, "no camera named or numbered \"{}\" in the scene ({} cameras)", choice, scene.cameras.size());
}

}  // namespace renderer
