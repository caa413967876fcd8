// Geometry as files from the wild store it: Draco and meshopt compressed
// primitives decode to the very mesh they compress (encoded here with each
// library's own encoder), morph targets apply at their default weights,
// skinned meshes stand at their rest pose; and the extensions the reader
// does not act on are named once per kind of object that carries them.
#include "renderer/gltf/gltf_scene.h"
#include "renderer/scenes/scene_file.h"

#include "gltf_builder.h"

#include <draco/compression/expert_encode.h>
#include <draco/mesh/mesh.h>
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace renderer {
namespace {

using nlohmann::json;
using test::GltfBuilder;
using test::TempFolder;

// A cube of side 1 about the origin: corner i at x, y, z = +-0.5 by its
// bits 0, 1, 2; triangles counter-clockwise seen from outside.
std::vector<float> cube_corners() {
  std::vector<float> xyz;
  for (int i = 0; i < 8; ++i)
    for (int bit = 0; bit < 3; ++bit) xyz.push_back(i >> bit & 1 ? 0.5f : -0.5f);
  return xyz;
}
const std::vector<std::uint32_t> kCubeTriangles{4, 6, 2, 4, 2, 0, 1, 3, 7, 1, 7, 5, 1, 5, 4, 1, 4, 0,
                                                2, 6, 7, 2, 7, 3, 2, 3, 1, 2, 1, 0, 4, 5, 7, 4, 7, 6};

using Triangle = std::array<Vec3, 3>;

std::vector<Triangle> cube(const Vec3& offset) {
  const std::vector<float> c = cube_corners();
  std::vector<Triangle> out;
  for (std::size_t t = 0; t < kCubeTriangles.size(); t += 3) {
    Triangle tri;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t i = kCubeTriangles[t + k];
      tri[k] = Vec3{c[3 * i], c[3 * i + 1], c[3 * i + 2]} + offset;
    }
    out.push_back(tri);
  }
  return out;
}

// The mesh's triangles are the expected ones, each once, with the same
// winding (a triangle may start at any of its corners).
void expect_triangles(const TriangleMesh& mesh, const std::vector<Triangle>& expected, double tolerance) {
  ASSERT_EQ(mesh.triangles.size(), expected.size());
  std::vector<bool> used(expected.size(), false);
  for (const auto& t : mesh.triangles) {
    const Triangle got{mesh.positions[t[0]], mesh.positions[t[1]], mesh.positions[t[2]]};
    bool found = false;
    for (std::size_t e = 0; e < expected.size() && !found; ++e)
      for (int r = 0; r < 3 && !found; ++r) {
        bool same = !used[e];
        for (int k = 0; k < 3 && same; ++k) same = length(got[k] - expected[e][(k + r) % 3]) <= tolerance;
        if (same) found = used[e] = true;
      }
    EXPECT_TRUE(found) << "a triangle that is not the cube's, or not wound as it: (" << got[0].x << " " << got[0].y
                       << " " << got[0].z << ") (" << got[1].x << " " << got[1].y << " " << got[1].z << ") ("
                       << got[2].x << " " << got[2].y << " " << got[2].z << ")";
  }
}

// Each vertex normal points from the cube's centre to its corner.
void expect_corner_normals(const TriangleMesh& mesh, const Vec3& centre, double tolerance) {
  ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
  for (std::size_t i = 0; i < mesh.positions.size(); ++i)
    EXPECT_LT(length(mesh.normals[i] - normalize(mesh.positions[i] - centre)), tolerance) << "vertex " << i;
}

// Reads `text` as room.gltf or room.glb (told by its first bytes) and
// keeps it for the validator.
Expected<GltfScene> read_kept(const TempFolder& folder, const std::string& text, const std::string& tag) {
  const bool binary = text.compare(0, 4, "glTF") == 0;
  const std::string name = binary ? "room.glb" : "room.gltf";
  test::keep_for_validator(tag + name.substr(4), text);
  return read_gltf(folder.write(name, text));
}

// ---- compressed geometry ------------------------------------------------------

TEST(GltfGeometry, DracoPrimitivesDecodeToTheMeshTheyCompress) {
  const std::vector<float> corners = cube_corners();
  std::vector<float> normals;
  for (std::size_t i = 0; i < corners.size(); ++i) normals.push_back(corners[i] * 2 / std::sqrt(3.f));

  draco::Mesh source;
  source.set_num_points(8);
  auto add = [&](draco::GeometryAttribute::Type type, const std::vector<float>& values) {
    draco::GeometryAttribute attribute;
    attribute.Init(type, nullptr, 3, draco::DT_FLOAT32, false, sizeof(float) * 3, 0);
    const int id = source.AddAttribute(attribute, true, 8);
    for (int i = 0; i < 8; ++i) source.attribute(id)->SetAttributeValue(draco::AttributeValueIndex(i), &values[3 * i]);
    return id;
  };
  const int position = add(draco::GeometryAttribute::POSITION, corners);
  const int normal = add(draco::GeometryAttribute::NORMAL, normals);
  for (std::size_t t = 0; t < kCubeTriangles.size(); t += 3)
    source.AddFace({draco::PointIndex(kCubeTriangles[t]), draco::PointIndex(kCubeTriangles[t + 1]),
                    draco::PointIndex(kCubeTriangles[t + 2])});
  draco::ExpertEncoder encoder(source);  // edgebreaker, as exporters use it
  encoder.SetTrackEncodedProperties(true);
  encoder.SetAttributeQuantization(position, 14);
  encoder.SetAttributeQuantization(normal, 10);
  draco::EncoderBuffer encoded;
  ASSERT_TRUE(encoder.EncodeToBuffer(&encoded).ok());
  const std::size_t points = encoder.num_encoded_points();
  const std::uint32_t position_id = source.attribute(position)->unique_id();
  const std::uint32_t normal_id = source.attribute(normal)->unique_id();

  GltfBuilder b;
  b.doc["extensionsUsed"] = b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
  const int view = b.view(std::string(encoded.data(), encoded.size()));
  // The accessors describe the decoded data and have no bufferView of their own.
  b.doc["accessors"] = {{{"componentType", 5126}, {"count", points}, {"type", "VEC3"},
                         {"min", {-0.5, -0.5, -0.5}}, {"max", {0.5, 0.5, 0.5}}},
                        {{"componentType", 5126}, {"count", points}, {"type", "VEC3"}},
                        {{"componentType", 5123}, {"count", 36}, {"type", "SCALAR"}}};
  const int mesh = b.mesh({{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}},
                           {"indices", 2},
                           {"extensions", {{"KHR_draco_mesh_compression",
                                            {{"bufferView", view},
                                             {"attributes", {{"POSITION", position_id}, {"NORMAL", normal_id}}}}}}}});
  b.node({{"mesh", mesh}, {"translation", {1, 2, 3}}});
  int serial = 0;
  for (const std::string& text : {b.gltf(), b.glb()}) {
    SCOPED_TRACE(serial == 0 ? ".gltf" : ".glb");
    TempFolder folder("draco");
    auto scene = read_kept(folder, text, "Draco_" + std::to_string(serial++));
    ASSERT_TRUE(scene) << scene.error().text();
    ASSERT_EQ(scene->meshes.size(), 1u);
    EXPECT_EQ(scene->triangles, 12u);
    EXPECT_TRUE(scene->warnings.empty());
    // 14 bits over a side of 1: within 1e-4 of the corners.
    expect_triangles(scene->meshes[0], cube({1, 2, 3}), 1e-3);
    expect_corner_normals(scene->meshes[0], {1, 2, 3}, 0.01);
  }
}

// The cube through EXT_meshopt_compression: positions with the exponential
// filter, normals as octahedral bytes (KHR_mesh_quantization), the indices
// of one primitive as triangles and of another as an index sequence; the
// uncompressed views in a fallback buffer that has no data at all.
TEST(GltfGeometry, MeshoptBufferViewsDecodeToTheMeshTheyCompress) {
  const std::vector<float> corners = cube_corners();
  GltfBuilder b;
  b.doc["extensionsUsed"] = {"EXT_meshopt_compression", "KHR_mesh_quantization"};
  b.doc["extensionsRequired"] = {"EXT_meshopt_compression", "KHR_mesh_quantization"};
  std::size_t fallback_offset = 0;
  // Compressed bytes into buffer 0, the decoded layout into buffer 1.
  auto compressed_view = [&](const std::vector<unsigned char>& bytes, std::size_t stride, std::size_t count,
                             const char* mode, const char* filter, bool vertices) {
    while (b.bin.size() % 4) b.bin += '\0';
    json ext = {{"buffer", 0}, {"byteOffset", b.bin.size()}, {"byteLength", bytes.size()},
                {"byteStride", stride}, {"count", count}, {"mode", mode}};
    if (filter) ext["filter"] = filter;
    b.bin.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    json view = {{"buffer", 1}, {"byteOffset", fallback_offset}, {"byteLength", stride * count},
                 {"target", vertices ? 34962 : 34963}, {"extensions", {{"EXT_meshopt_compression", ext}}}};
    if (vertices) view["byteStride"] = stride;
    fallback_offset += (stride * count + 3) / 4 * 4;
    b.doc["bufferViews"].push_back(view);
    return static_cast<int>(b.doc["bufferViews"].size()) - 1;
  };
  auto vertex_stream = [&](const void* data, std::size_t stride, const char* filter) {
    std::vector<unsigned char> out(meshopt_encodeVertexBufferBound(8, stride));
    out.resize(meshopt_encodeVertexBuffer(out.data(), out.size(), data, 8, stride));
    return compressed_view(out, stride, 8, "ATTRIBUTES", filter, true);
  };
  // 24-bit mantissas hold the corners exactly.
  std::vector<std::uint32_t> exponential(24);
  meshopt_encodeFilterExp(exponential.data(), 8, 12, 24, corners.data());
  const int positions = vertex_stream(exponential.data(), 12, "EXPONENTIAL");
  std::vector<float> directions;
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 3; ++k) directions.push_back(corners[3 * i + k] * 2 / std::sqrt(3.f));
    directions.push_back(0);
  }
  std::vector<std::int8_t> octahedral(32);
  meshopt_encodeFilterOct(octahedral.data(), 8, 4, 8, directions.data());
  const int normals = vertex_stream(octahedral.data(), 4, "OCTAHEDRAL");
  std::vector<unsigned char> triangles(meshopt_encodeIndexBufferBound(36, 8));
  triangles.resize(meshopt_encodeIndexBuffer(triangles.data(), triangles.size(), kCubeTriangles.data(), 36));
  const int triangle_view = compressed_view(triangles, 2, 36, "TRIANGLES", nullptr, false);
  std::vector<unsigned char> sequence(meshopt_encodeIndexSequenceBound(36, 8));
  sequence.resize(meshopt_encodeIndexSequence(sequence.data(), sequence.size(), kCubeTriangles.data(), 36));
  const int sequence_view = compressed_view(sequence, 2, 36, "INDICES", "NONE", false);
  b.more_buffers.push_back({{"byteLength", fallback_offset},
                            {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}});

  b.doc["accessors"] = {{{"bufferView", positions}, {"componentType", 5126}, {"count", 8}, {"type", "VEC3"},
                         {"min", {-0.5, -0.5, -0.5}}, {"max", {0.5, 0.5, 0.5}}},
                        {{"bufferView", normals}, {"componentType", 5120}, {"normalized", true}, {"count", 8},
                         {"type", "VEC3"}},
                        {{"bufferView", triangle_view}, {"componentType", 5123}, {"count", 36}, {"type", "SCALAR"}},
                        {{"bufferView", sequence_view}, {"componentType", 5123}, {"count", 36}, {"type", "SCALAR"}}};
  const json attributes = {{"POSITION", 0}, {"NORMAL", 1}};
  b.doc["meshes"] = {{{"primitives", {{{"attributes", attributes}, {"indices", 2}},
                                      {{"attributes", attributes}, {"indices", 3}}}}}};
  b.node({{"mesh", 0}, {"translation", {-1, 0, 2}}});
  int serial = 0;
  for (const std::string& text : {b.gltf(), b.glb()}) {
    SCOPED_TRACE(serial == 0 ? ".gltf" : ".glb");
    TempFolder folder("meshopt");
    auto scene = read_kept(folder, text, "Meshopt_" + std::to_string(serial++));
    ASSERT_TRUE(scene) << scene.error().text();
    ASSERT_EQ(scene->meshes.size(), 2u);
    for (const TriangleMesh& mesh : scene->meshes) {
      expect_triangles(mesh, cube({-1, 0, 2}), 1e-6);
      expect_corner_normals(mesh, {-1, 0, 2}, 0.02);  // 8-bit octahedral
    }
  }
}

TEST(GltfGeometry, BadCompressedDataIsRefusedWithItsPlace) {
  // A meshopt-compressed position view, then spoilt.
  auto file = [](const std::function<void(GltfBuilder&)>& spoil) {
    const std::vector<float> corners = cube_corners();
    std::vector<unsigned char> bytes(meshopt_encodeVertexBufferBound(8, 12));
    bytes.resize(meshopt_encodeVertexBuffer(bytes.data(), bytes.size(), corners.data(), 8, 12));
    GltfBuilder b;
    b.doc["extensionsUsed"] = b.doc["extensionsRequired"] = {"EXT_meshopt_compression"};
    b.bin.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    b.doc["bufferViews"] = {{{"buffer", 1}, {"byteLength", 96}, {"byteStride", 12},
                             {"extensions", {{"EXT_meshopt_compression", {{"buffer", 0}, {"byteLength", bytes.size()},
                                                                          {"byteStride", 12}, {"count", 8},
                                                                          {"mode", "ATTRIBUTES"}}}}}}};
    b.more_buffers.push_back({{"byteLength", 96}, {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}});
    // The indices as they are, in a buffer of their own.
    std::vector<std::uint16_t> indices(kCubeTriangles.begin(), kCubeTriangles.end());
    b.more_buffers.push_back({{"byteLength", 72},
                              {"uri", "data:application/octet-stream;base64," +
                                          test::base64(GltfBuilder::bytes_of(indices))}});
    b.doc["bufferViews"].push_back({{"buffer", 2}, {"byteLength", 72}});
    b.doc["accessors"] = {{{"bufferView", 0}, {"componentType", 5126}, {"count", 8}, {"type", "VEC3"},
                           {"min", {-0.5, -0.5, -0.5}}, {"max", {0.5, 0.5, 0.5}}},
                          {{"bufferView", 1}, {"componentType", 5123}, {"count", 36}, {"type", "SCALAR"}}};
    b.doc["meshes"] = json::array({{{"primitives", json::array({{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}})}}});
    b.node({{"mesh", 0}});
    spoil(b);
    return b;
  };
  struct Case {
    const char* what;
    std::function<void(GltfBuilder&)> spoil;
    std::string message;
  };
  const std::string ext = "bufferViews[0].extensions.EXT_meshopt_compression";
  const Case cases[] = {
      {"truncated stream", [](GltfBuilder& b) {
         b.bin.resize(b.bin.size() / 2);
         b.doc["bufferViews"][0]["extensions"]["EXT_meshopt_compression"]["byteLength"] = b.bin.size();
       }, ext + ": the compressed data cannot be decoded"},
      {"stream past its buffer", [](GltfBuilder& b) {
         b.doc["bufferViews"][0]["extensions"]["EXT_meshopt_compression"]["byteLength"] = b.bin.size() + 1;
       }, ext + ": reads past buffer 0"},
      {"stride not a multiple of 4", [](GltfBuilder& b) {
         b.doc["bufferViews"][0].erase("byteStride");
         b.doc["bufferViews"][0]["extensions"]["EXT_meshopt_compression"]["byteStride"] = 6;
         b.doc["bufferViews"][0]["extensions"]["EXT_meshopt_compression"]["count"] = 16;
       }, ext + ".byteStride: 6 is not a multiple of 4 up to 256"},
      {"unknown mode", [](GltfBuilder& b) {
         b.doc["bufferViews"][0]["extensions"]["EXT_meshopt_compression"]["mode"] = "LINES";
       }, ext + ".mode: \"LINES\" is none of ATTRIBUTES, TRIANGLES and INDICES"},
      {"decoded size not the view's", [](GltfBuilder& b) {
         b.doc["bufferViews"][0]["byteLength"] = 84;
       }, ext + ": count x byteStride is 96 bytes, the bufferView's byteLength 84"},
      {"compressed data in the fallback buffer", [](GltfBuilder& b) {
         b.doc["bufferViews"][0]["extensions"]["EXT_meshopt_compression"]["buffer"] = 1;
       }, ext + ".buffer: buffer 1 is a fallback buffer, which holds no data"},
      {"Draco data that is not Draco", [](GltfBuilder& b) {
         b.doc["extensionsUsed"] = b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
         b.more_buffers.clear();
         b.doc["bufferViews"] = {{{"buffer", 0}, {"byteLength", b.bin.size()}}};
         b.doc["accessors"] = {{{"componentType", 5126}, {"count", 8}, {"type", "VEC3"}},
                               {{"componentType", 5123}, {"count", 36}, {"type", "SCALAR"}}};
         b.doc["meshes"][0]["primitives"][0]["indices"] = 1;
         b.doc["meshes"][0]["primitives"][0]["extensions"] = {
             {"KHR_draco_mesh_compression", {{"bufferView", 0}, {"attributes", {{"POSITION", 0}}}}}};
       }, "meshes[0].primitives[0].extensions.KHR_draco_mesh_compression: the Draco data cannot be decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder("badcompressed");
    const GltfBuilder b = file(c.spoil);
    for (const std::string& text : {b.gltf(), b.glb()}) {
      const auto scene = read_gltf(folder.write(text[0] == 'g' ? "room.glb" : "room.gltf", text));
      ASSERT_FALSE(scene) << "accepted";
      EXPECT_NE(scene.error().text().find(c.message), std::string::npos) << scene.error().text();
    }
  }
  // Unspoilt, it reads.
  TempFolder folder("goodcompressed");
  const GltfBuilder b = file([](GltfBuilder&) {});
  const auto good = read_kept(folder, b.gltf(), "MeshoptPlain_0");
  ASSERT_TRUE(good) << good.error().text();
  expect_triangles(good->meshes.at(0), cube({0, 0, 0}), 0);
}

// ---- morph targets and skins -------------------------------------------------

// One triangle with two morph targets: the mesh's default weights, a
// node's own weights over them, a sparse target with no bufferView as
// exporters write them.
TEST(GltfGeometry, MorphTargetsAtTheDefaultWeights) {
  GltfBuilder b;
  const int pos = b.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
  const int nor = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
  const std::vector<float> move{0, 0, 0, 1, 0, 0, 0, 0, 2};  // vertex 1 along +x, vertex 2 along +z
  const int target0 = b.accessor(b.view(GltfBuilder::bytes_of(move)), 5126, 3, "VEC3", true, &move);
  const int normal0 = b.floats({0, 0, 0, 0, 0, 0, 0, 2, 0}, "VEC3", 3);  // vertex 2's normal tips to +y
  // Target 1: vertex 0 down by 1, sparse.
  const int target1 = b.accessor(-1, 5126, 3, "VEC3");
  b.doc["accessors"][target1].erase("bufferView");
  b.doc["accessors"][target1]["min"] = {0, -1, 0};
  b.doc["accessors"][target1]["max"] = {0, 0, 0};
  b.doc["accessors"][target1]["sparse"] = {
      {"count", 1},
      {"indices", {{"bufferView", b.view(GltfBuilder::bytes_of(std::vector<std::uint16_t>{0, 0}))}, {"componentType", 5123}}},
      {"values", {{"bufferView", b.view(GltfBuilder::bytes_of(std::vector<float>{0, -1, 0}))}}}};
  b.doc["meshes"] = {{{"weights", {0.5, 0.25}},
                      {"primitives", {{{"attributes", {{"POSITION", pos}, {"NORMAL", nor}}},
                                       {"targets", {{{"POSITION", target0}, {"NORMAL", normal0}}, {{"POSITION", target1}}}}}}}}};
  b.node({{"mesh", 0}});
  b.node({{"mesh", 0}, {"weights", {1, 0}}, {"translation", {0, 0, -5}}});
  TempFolder folder("morph");
  auto scene = read_kept(folder, b.gltf(), "Morph_0");
  ASSERT_TRUE(scene) << scene.error().text();
  ASSERT_EQ(scene->meshes.size(), 2u);
  const TriangleMesh& by_mesh = scene->meshes[0];
  const TriangleMesh& by_node = scene->meshes[1];
  auto near = [](const Vec3& got, const Vec3& want) { return length(got - want) < 1e-9; };
  EXPECT_TRUE(near(by_mesh.positions[0], {0, -0.25, 0}));
  EXPECT_TRUE(near(by_mesh.positions[1], {1.5, 0, 0}));
  EXPECT_TRUE(near(by_mesh.positions[2], {0, 1, 1}));
  EXPECT_TRUE(near(by_mesh.normals[2], normalize({0, 1, 1})));
  EXPECT_TRUE(near(by_mesh.normals[0], {0, 0, 1}));
  EXPECT_TRUE(near(by_node.positions[0], {0, 0, -5})) << "the node's weights, not the mesh's";
  EXPECT_TRUE(near(by_node.positions[1], {2, 0, -5}));
  EXPECT_TRUE(near(by_node.positions[2], {0, 1, -3}));
  EXPECT_TRUE(near(by_node.normals[2], normalize({0, 2, 1})));

  // Weights that do not match the targets name their place.
  b.doc["nodes"][1]["weights"] = {1, 0, 0};
  const auto bad = read_gltf(folder.write("bad.gltf", b.gltf()));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("nodes[1].weights: 3 weights for the 2 morph targets of meshes[0].primitives[0]"),
            std::string::npos)
      << bad.error().text();
}

// A skinned mesh stands where its joints put it: each vertex by its joints'
// world matrices times their inverse bind matrices, blended by its weights;
// the mesh node's own transform plays no part.
TEST(GltfGeometry, SkinnedMeshesAtTheirRestPose) {
  const std::vector<float> tri{0, 0, 0, 1, 0, 0, 0, 1, 0};
  struct Case {
    const char* what;
    Vec3 joint0, joint1;                    // translations: joint 1 is joint 0's child
    std::array<float, 16> inverse0, inverse1;  // column major
    std::vector<Vec3> expected;
  };
  const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Undoes the armature's placement below: translate (0, 0, -4), then joint 0 at +2 x.
  auto inverse_translation = [](const Vec3& t) {
    return std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(-t.x),
                                 static_cast<float>(-t.y), static_cast<float>(-t.z), 1};
  };
  const Case cases[] = {
      {"bound where the joints stand: the mesh as modelled", {2, 0, 0}, {0, 3, 0},
       inverse_translation({2, 0, -4}), inverse_translation({2, 3, -4}),
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
      {"identity inverse bind matrices: moved by the joints' world matrices", {2, 0, 0}, {0, 3, 0}, identity, identity,
       // vertex 0 on joint 0 at (2, 0, -4); vertex 1 on joint 1 at (2, 3, -4); vertex 2 half and half
       {{2, 0, -4}, {3, 3, -4}, {2, 1 + 3 * 127.0 / 255, -4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GltfBuilder b;
    const int pos = b.positions(tri);
    const int joints = b.accessor(b.view(GltfBuilder::bytes_of(std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0})),
                                  5121, 3, "VEC4");
    // Normalized bytes: 128 + 127 = 255, about half and half.
    const int weights = b.accessor(b.view(GltfBuilder::bytes_of(std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 128, 127, 0, 0})),
                                   5121, 3, "VEC4");
    b.doc["accessors"][weights]["normalized"] = true;
    std::vector<float> inverse(c.inverse0.begin(), c.inverse0.end());
    inverse.insert(inverse.end(), c.inverse1.begin(), c.inverse1.end());
    const int ibm = b.accessor(b.view(GltfBuilder::bytes_of(inverse)), 5126, 2, "MAT4");
    const int mesh = b.mesh({{"attributes", {{"POSITION", pos}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}}});
    const int joint1 = b.node({{"name", "j1"}, {"translation", {c.joint1.x, c.joint1.y, c.joint1.z}}}, false);
    const int joint0 = b.node({{"name", "j0"}, {"translation", {c.joint0.x, c.joint0.y, c.joint0.z}}, {"children", {joint1}}}, false);
    b.node({{"name", "armature"}, {"translation", {0, 0, -4}}, {"children", {joint0}}});
    b.doc["skins"] = {{{"joints", {joint0, joint1}}, {"inverseBindMatrices", ibm}}};
    // The skinned node's own transform is ignored.
    b.node({{"mesh", mesh}, {"skin", 0}, {"translation", {100, 0, 0}}, {"scale", {5, 5, 5}}});
    TempFolder folder("skin");
    auto scene = read_kept(folder, b.gltf(), "Skin_" + std::to_string(&c - cases));
    ASSERT_TRUE(scene) << scene.error().text();
    ASSERT_EQ(scene->meshes.size(), 1u);
    const TriangleMesh& m = scene->meshes[0];
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(m.positions[k].x, c.expected[k].x, 1e-6) << "vertex " << k;
      EXPECT_NEAR(m.positions[k].y, c.expected[k].y, 1e-6) << "vertex " << k;
      EXPECT_NEAR(m.positions[k].z, c.expected[k].z, 1e-6) << "vertex " << k;
    }
  }
}

// ---- what is ignored -----------------------------------------------------------

TEST(GltfGeometry, IgnoredExtensionsAreNamedOncePerKind) {
  GltfBuilder b;
  const int pos = b.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
  const int uv = b.floats({0, 0, 1, 0, 0, 1}, "VEC2", 2);
  b.doc["extensionsUsed"] = {"KHR_materials_sheen", "KHR_materials_variants", "EXT_example_texture_info",
                             "KHR_lights_punctual", "EXT_example_texture", "KHR_materials_clearcoat"};
  const json sheen = {{"KHR_materials_sheen", {{"sheenColorFactor", {1, 1, 1}}}}};
  const json texture_info = {{"index", 0}, {"extensions", {{"EXT_example_texture_info", {{"scale", 2}}}}}};
  b.doc["materials"] = json::array();
  for (int m = 0; m < 3; ++m) b.doc["materials"].push_back({{"extensions", sheen}});
  b.doc["materials"][2]["pbrMetallicRoughness"] = {{"baseColorTexture", texture_info}};
  // Only named in its extras: not an extension of the material.
  b.doc["materials"].push_back({{"extras", {{"extensions", {{"KHR_materials_clearcoat", json::object()}}}}}});
  const std::string image = test::png(1, 1, {200, 200, 200});
  b.doc["images"] = {{{"bufferView", b.view(image)}, {"mimeType", "image/png"}}};
  b.doc["textures"] = {{{"source", 0}, {"extensions", {{"EXT_example_texture", {{"level", 1}}}}}}};
  b.doc["extensions"] = {{"KHR_materials_variants", {{"variants", {{{"name", "a"}}}}}},
                         {"KHR_lights_punctual", {{"lights", {{{"type", "point"}}}}}}};
  const json variants = {{"KHR_materials_variants", {{"mappings", {{{"material", 1}, {"variants", {0}}}}}}}};
  json primitives = json::array();
  primitives.push_back({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"material", 2}, {"extensions", variants}});
  primitives.push_back({{"attributes", {{"POSITION", pos}}}, {"material", 0}, {"extensions", variants}});
  b.doc["meshes"] = json::array({json{{"primitives", primitives}}});
  b.node({{"mesh", 0}});
  b.node({{"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
  TempFolder folder("ignored");
  auto scene = read_kept(folder, b.gltf(), "Ignored_0");
  ASSERT_TRUE(scene) << scene.error().text();
  EXPECT_EQ(scene->warnings, (std::vector<std::string>{
                                 "ignored: EXT_example_texture (optional) on 1 texture",
                                 "ignored: EXT_example_texture_info (optional) on 1 material",
                                 "ignored: KHR_materials_sheen (optional) on 3 materials",
                                 "ignored: KHR_materials_variants (optional) at the top level",
                                 "ignored: KHR_materials_variants (optional) on 1 mesh",
                             }));
  EXPECT_EQ(scene->lights.size(), 1u) << "what is handled is read, and not named";

  // A JSON scene passes them on, each naming the glTF file.
  folder.write("room.gltf", b.gltf());
  const auto json_scene = read_scene_file(folder.write("scene.json", R"({"gltf": "room.gltf"})"));
  ASSERT_TRUE(json_scene) << json_scene.error().text();
  ASSERT_EQ(json_scene->warnings.size(), 5u);
  EXPECT_NE(json_scene->warnings[2].find("room.gltf: ignored: KHR_materials_sheen (optional) on 3 materials"),
            std::string::npos)
      << json_scene->warnings[2];
}

}  // namespace
}  // namespace renderer
