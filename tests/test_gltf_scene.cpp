// Reading glTF scenes: node transforms, accessors in all their layouts,
// materials and textures (wrap modes, texture transforms, cut-outs),
// instances, cameras, lights with their photometric frames, and every kind
// of bad file refused with its JSON path.
#include "renderer/gltf/gltf_scene.h"
#include "renderer/scenes/gltf_import.h"
#include "renderer/scenes/scene_file.h"
#include "renderer/tracing/geometry.h"

#include "gltf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

namespace renderer {
namespace {

using nlohmann::json;
using test::GltfBuilder;
using test::TempFolder;

constexpr double kPi = 3.14159265358979323846;

// Compares the three components with an absolute tolerance, not one relative to their size. The
// checks are EXPECT, so a wrong x still lets y and z be reported and the test goes on. Failures
// are reported at the lines of this helper, so the table tests set SCOPED_TRACE to tell which case
// was running.
void expect_near(const Vec3& actual, const Vec3& expected, double tolerance = 1e-6) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The text is written under the fixed name room.gltf, and files that it refers to by relative uri,
// such as light profiles, must already be in the same folder when this is called.
Expected<GltfScene> read_text(const TempFolder& folder, const std::string& text, const GltfLimits& limits = {}) {
  return read_gltf(folder.write("room.gltf", text), limits);
}

// Reads a file that must be valid, and keeps it for the validator.
GltfScene read_ok(const TempFolder& folder, const std::string& text) {
  // The name comes from the running test, so this helper can only be called from inside a test
  // body. The serial number is shared by all tests of the process. It keeps the files of a table
  // test apart, but a given file's number depends on which tests ran before.
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  static int serial = 0;
  test::keep_for_validator(fmt::format("{}_{}.gltf", info->name(), serial++), text);
  auto scene = read_text(folder, text);
  // A refused file is recorded as a failure that does not stop the test, because a helper that
  // returns a value cannot use ASSERT. The caller then gets an empty scene, so it must ASSERT the
  // size of a list before it indexes into it.
  if (!scene) ADD_FAILURE() << scene.error().text();
  return scene ? std::move(*scene) : GltfScene{};
}

// Quaternion (x, y, z, w) of a rotation by `degrees` about a unit axis.
json rotation(double degrees, const Vec3& axis) {
  // A quaternion holds half the angle: degrees / 2 in radians is degrees * pi / 360. For 90
  // degrees about +Y, h is pi / 4 and the result is (0, 0.7071, 0, 0.7071). The axis must have
  // length 1, or the quaternion does not either.
  const double h = degrees * kPi / 360;
  return {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)};
}

// Every case puts a one-triangle mesh on a child node below a transformed parent and expects the
// mesh back in world space. Positions, normals and winding are checked apart, since each follows a
// rule of its own: positions take the matrix, normals its inverse transpose, and the winding
// depends on the sign of its determinant.
TEST(GltfScene, NodeTransformsPositionsNormalsAndWinding) {
  struct Case {
    const char* what;
    std::vector<float> triangle;
    Vec3 normal;            // the NORMAL attribute, at every vertex
    json parent, child;     // node transforms
    // World positions in the order of the vertices, not of the triangle's corners: a winding flip
    // has to show in the triangle's indices and leave this order alone.
    std::vector<Vec3> expected;
    Vec3 expected_normal;
  };
  // First case, vertex (1, 0, 0): the child moves it to (2, 0, 0), the parent scales it to (4, 0,
  // 0), turns it to (0, 0, -4) and moves it to (1, 2, -1). Second case: Y times 3 turns the normal
  // (0, 1, 1) into (0, 1/3, 1), that is (0, 1, 3) normalized; the matrix itself would give (0, 3,
  // 1). Third case: unflipped, the corners would face -Z, against the normal +Z.
  const Case cases[] = {
      {"translation, rotation, scale through a parent",
       {0, 0, 0, 1, 0, 0, 0, 1, 0},
       {0, 0, 1},
       {{"translation", {1, 2, 3}}, {"rotation", rotation(90, {0, 1, 0})}, {"scale", {2, 2, 2}}},
       {{"translation", {1, 0, 0}}},
       {{1, 2, 1}, {1, 2, -1}, {1, 4, 1}},
       {1, 0, 0}},
      {"matrix with unequal scale: normals by the inverse transpose",
       {0, 0, 0, 1, 0, 0, 0, 1, -1},
       normalize({0, 1, 1}),
       {{"matrix", {1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}},
       json::object(),
       {{0, 0, 0}, {1, 0, 0}, {0, 3, -1}},
       normalize({0, 1, 3})},
      {"mirrored: winding flipped",
       {0, 0, 0, 1, 0, 0, 0, 1, 0},
       {0, 0, 1},
       {{"scale", {-1, 1, 1}}},
       json::object(),
       {{0, 0, 0}, {-1, 0, 0}, {0, 1, 0}},
       {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder("transform");
    GltfBuilder b;
    const int pos = b.positions(c.triangle);
    const int nor = b.floats({static_cast<float>(c.normal.x), static_cast<float>(c.normal.y), static_cast<float>(c.normal.z),
                              static_cast<float>(c.normal.x), static_cast<float>(c.normal.y), static_cast<float>(c.normal.z),
                              static_cast<float>(c.normal.x), static_cast<float>(c.normal.y), static_cast<float>(c.normal.z)},
                             "VEC3", 3);
    json child = c.child;
    child["mesh"] = b.mesh({{"attributes", {{"POSITION", pos}, {"NORMAL", nor}}}});
    // The child is made first because the parent's "children" needs its index. The mesh hangs on
    // the child, so both transforms have to be combined for the result to be right.
    const int child_index = b.node(child, false);
    json parent = c.parent;
    parent["children"] = {child_index};
    b.node(parent);
    const GltfScene scene = read_ok(folder, b.gltf());
    ASSERT_EQ(scene.meshes.size(), 1u);
    const TriangleMesh& mesh = scene.meshes[0];
    ASSERT_EQ(mesh.triangles.size(), 1u);
    for (int k = 0; k < 3; ++k) expect_near(mesh.positions[k], c.expected[k]);
    expect_near(mesh.normals[0], c.expected_normal);
    // The corners are taken through the triangle's own indices, as a mirrored mesh may hold them
    // as 0, 2, 1. Both vectors have length 1, so a dot product above 0.99 means that they agree
    // within about 8 degrees, while a missed flip gives -1.
    const auto& t = mesh.triangles[0];
    const Vec3 winding = cross(mesh.positions[t[1]] - mesh.positions[t[0]], mesh.positions[t[2]] - mesh.positions[t[0]]);
    EXPECT_GT(dot(normalize(winding), c.expected_normal), 0.99) << "front face counter-clockwise";
  }
}

// Each case stores the same unit square in another way, and all must give the same two triangles.
// The comparison goes through the triangle indices and not the vertex list, so four shared
// vertices and six separate ones count as equal.
TEST(GltfScene, AccessorLayouts) {
  const std::vector<float> quad{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  // Indexed by triangle, then by corner: the square split along its diagonal from (0, 0, 0) to (1,
  // 1, 0), as the index list 0 1 2, 0 2 3 gives it.
  const std::vector<std::vector<Vec3>> expected{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
  struct Case {
    const char* what;
    // Adds the accessors it needs to the builder and returns the primitive that refers to them, so
    // it has to run before the mesh is made.
    std::function<json(GltfBuilder&)> primitive;
  };
  const Case cases[] = {
      {"8-bit indices", [&](GltfBuilder& b) {
         return json{{"attributes", {{"POSITION", b.positions(quad)}}}, {"indices", b.indices<std::uint8_t>({0, 1, 2, 0, 2, 3})}};
       }},
      {"16-bit indices", [&](GltfBuilder& b) {
         return json{{"attributes", {{"POSITION", b.positions(quad)}}}, {"indices", b.indices<std::uint16_t>({0, 1, 2, 0, 2, 3})}};
       }},
      {"32-bit indices", [&](GltfBuilder& b) {
         return json{{"attributes", {{"POSITION", b.positions(quad)}}}, {"indices", b.indices<std::uint32_t>({0, 1, 2, 0, 2, 3})}};
       }},
      {"no indices", [&](GltfBuilder& b) {
         return json{{"attributes", {{"POSITION", b.positions({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0})}}}};
       }},
      {"interleaved positions and normals", [&](GltfBuilder& b) {
         // One vertex is six floats, position then normal, which makes 24 bytes. Both accessors
         // read the same view with that stride, and the normals start 12 bytes in. A reader that
         // took the data as tightly packed would read the first normal as the second position.
         std::vector<float> interleaved;
         for (int v = 0; v < 4; ++v) {
           for (int k = 0; k < 3; ++k) interleaved.push_back(quad[v * 3 + k]);
           for (float n : {0.f, 0.f, 1.f}) interleaved.push_back(n);
         }
         const int view = b.view(GltfBuilder::bytes_of(interleaved), 24);
         const int pos = b.accessor(view, 5126, 4, "VEC3", true, &quad);
         const int nor = b.accessor(view, 5126, 4, "VEC3");
         b.doc["accessors"][nor]["byteOffset"] = 12;
         return json{{"attributes", {{"POSITION", pos}, {"NORMAL", nor}}}, {"indices", b.indices<std::uint16_t>({0, 1, 2, 0, 2, 3})}};
       }},
      {"sparse positions over stored ones", [&](GltfBuilder& b) {
         // Vertex 2 (floats 6 to 8) is stored as (9, 9, 9), and the one sparse element puts (1, 1,
         // 0) in its place. Both triangles use vertex 2, so a reader that passes over "sparse"
         // fails on each of them.
         std::vector<float> wrong = quad;
         wrong[6] = wrong[7] = wrong[8] = 9;
         const int pos = b.positions(wrong);
         const int index_view = b.view(GltfBuilder::bytes_of(std::vector<std::uint8_t>{2}));
         const int value_view = b.view(GltfBuilder::bytes_of(std::vector<float>{1, 1, 0}));
         b.doc["accessors"][pos]["sparse"] = {{"count", 1},
                                              {"indices", {{"bufferView", index_view}, {"componentType", 5121}}},
                                              {"values", {{"bufferView", value_view}}}};
         // An accessor's bounds describe its values after the sparse ones are put in, so the
         // maximum is (1, 1, 0) and not the 9 that is stored underneath.
         b.doc["accessors"][pos]["max"] = {1, 1, 0};
         return json{{"attributes", {{"POSITION", pos}}}, {"indices", b.indices<std::uint16_t>({0, 1, 2, 0, 2, 3})}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder("accessor");
    GltfBuilder b;
    b.node({{"mesh", b.mesh(c.primitive(b))}});
    int serial = 0;
    // The same document goes through both containers, text and binary, so every layout is read
    // from each of them.
    for (const std::string& text : {b.gltf(), b.glb()}) {
      // A binary file starts with the magic "glTF" and the text form with a brace, so the first
      // byte tells which extension the file needs.
      const std::string name = text[0] == 'g' ? "room.glb" : "room.gltf";
      // The address of c less the start of the array is the case's index, which works only while
      // cases is a plain array and c a reference into it. Cutting the four letters of "room" off
      // the name leaves the extension for the kept file.
      test::keep_for_validator(fmt::format("AccessorLayouts_{}_{}", &c - cases, serial++) + name.substr(4), text);
      auto scene = read_gltf(folder.write(name, text));
      ASSERT_TRUE(scene) << scene.error().text();
      ASSERT_EQ(scene->meshes.size(), 1u);
      const TriangleMesh& mesh = scene->meshes[0];
      ASSERT_EQ(mesh.triangles.size(), 2u);
      EXPECT_EQ(scene->triangles, 2u);
      for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) expect_near(mesh.positions[mesh.triangles[t][k]], expected[t][k]);
    }
  }
}

// One mesh for each way that a material can be given: a plain colour, none at all, a base texture,
// emission with a strength and a texture, emission alone. The nodes are made in that order and the
// checks rely on it, so scene.meshes[1] is the one without a material.
TEST(GltfScene, MaterialsAndTextures) {
  TempFolder folder("material");
  GltfBuilder b;
  const std::vector<float> tri{0, 0, 0, 1, 0, 0, 0, 1, 0};
  const int pos = b.positions(tri);
  const int uv = b.floats({0, 0, 1, 0, 0, 1}, "VEC2", 2);
  // The second set differs from the first at vertices 0 and 1, which have changed places. Vertex 0
  // therefore tells the two sets apart: (0, 0) in TEXCOORD_0 and (1, 0) in TEXCOORD_1.
  const int uv1 = b.floats({1, 0, 0, 0, 0, 1}, "VEC2", 2);
  b.doc["extensionsUsed"] = {"KHR_materials_emissive_strength"};
  b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.25, 1, 1}}}}},
                        {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}},
                        {{"emissiveFactor", {1, 0.5, 0.25}},
                         {"emissiveTexture", {{"index", 0}, {"texCoord", 1}}},
                         {"doubleSided", true},
                         {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 40}}}}}},
                        {{"emissiveFactor", {0.5, 0.5, 0.5}}}};
  // Two texels, (255, 0, 0) and (0, 0, 128). 0 and 255 decode to 0 and 1 under any gamma, so the
  // 128 is the value that shows which curve was used: about 0.216 by the sRGB curve, against 0.502
  // if left undecoded.
  const std::string image = test::png(2, 1, {255, 0, 0, 0, 0, 128});
  b.doc["images"] = {{{"bufferView", b.view(image)}, {"mimeType", "image/png"}}};
  b.doc["textures"] = {{{"source", 0}}};
  b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}}}, {"material", 0}})}});
  b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}}}})}});
  b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"material", 1}})}});
  b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}, {"TEXCOORD_1", uv1}}}, {"material", 2}})}});
  b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}}}, {"material", 3}})}});
  const GltfScene scene = read_ok(folder, b.gltf());
  ASSERT_EQ(scene.meshes.size(), 5u);
  expect_near(scene.meshes[0].albedo, {0.5, 0.25, 1});
  EXPECT_FALSE(scene.meshes[0].texture);
  expect_near(scene.meshes[1].albedo, {1, 1, 1});  // the default material
  const TriangleMesh& textured = scene.meshes[2];
  ASSERT_TRUE(textured.texture);
  EXPECT_EQ(textured.texture->width, 2);
  EXPECT_EQ(textured.texture->height, 1);
  // sRGB 128/255 decoded by the standard curve.
  const double c = 128 / 255.0, linear = std::pow((c + 0.055) / 1.055, 2.4);
  const std::vector<float> expected{1, 0, 0, 0, 0, static_cast<float>(linear)};
  ASSERT_EQ(textured.texture->rgb.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(textured.texture->rgb[i], expected[i], 1e-6);
  ASSERT_EQ(textured.uvs.size(), 3u);
  // Compared exactly, as 0 and 1 have exact values both as the file's floats and as doubles.
  EXPECT_EQ(textured.uvs[1], (std::array<double, 2>{1, 0}));
  // Single-sided unless the material says otherwise, the default material too; no emission.
  for (int m : {0, 1, 2}) {
    EXPECT_FALSE(scene.meshes[m].double_sided) << m;
    EXPECT_EQ(scene.meshes[m].emission, Vec3{}) << m;
    EXPECT_FALSE(scene.meshes[m].emission_texture) << m;
  }
  // Emission in cd/m²: the factor times the strength, times the texture (the same image,
  // decoded once) at its own texture coordinates.
  const TriangleMesh& glowing = scene.meshes[3];
  EXPECT_TRUE(glowing.double_sided);
  // The factor (1, 0.5, 0.25) times the strength 40. The texture is not multiplied in here: it
  // stays a separate image, to be looked up at emission_uvs.
  expect_near(glowing.emission, {40, 20, 10});
  // Compares the pointers and not the pixels: two materials that use image 0 must share one
  // decoded copy.
  EXPECT_EQ(glowing.emission_texture, textured.texture);
  ASSERT_EQ(glowing.emission_uvs.size(), 3u);
  // (1, 0) at vertex 0 is the value of TEXCOORD_1, so the emissive texture's "texCoord" was
  // followed and the base colour's set not reused.
  EXPECT_EQ(glowing.emission_uvs[0], (std::array<double, 2>{1, 0}));
  EXPECT_FALSE(glowing.texture);
  expect_near(scene.meshes[4].emission, {0.5, 0.5, 0.5});  // without the extension: strength 1
}

// A unit square in z = 0 with TEXCOORD_0 = (x, y) and TEXCOORD_1 = (1 - x, y), textured by a
// 2 x 2 image (red, green in its first row; blue, white in its second) as its base colour and
// its emission, seen straight down at chosen points: each sees the colour that the sampler's
// wrap modes and the texture transform give, worked out here by hand (texel centres at uv
// 0.25 and 0.75).
TEST(GltfScene, TexturesWrapAndTransformTheirUvs) {
  const Vec3 red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1}, white{1, 1, 1};
  const Vec3 red_green{0.5, 0.5, 0};
  // The numbers that glTF takes for a sampler's wrapS and wrapT.
  constexpr int repeat = 10497, clamp = 33071, mirror = 33648;
  struct Look {
    double x, y;
    Vec3 colour;
  };
  struct Case {
    const char* what;
    int wrap_s, wrap_t;
    json transform;  // KHR_texture_transform; null: none
    std::vector<Look> looks;
  };
  const double quarter_turn = kPi / 2;
  // How the three modes read u = 1.25 in an image two texels wide: repeated it is 0.25, the centre
  // of the red texel; mirrored it is 0.75, the green one; clamped it stays at the last texel,
  // green again. The same goes for v, where the second row gives blue in place of green.
  const std::vector<Case> cases = {
      {"texel centres and the bilinear mean between them", repeat, repeat, nullptr,
       {{0.25, 0.25, red}, {0.75, 0.25, green}, {0.25, 0.75, blue}, {0.75, 0.75, white}, {0.5, 0.25, red_green}}},
      // Scale 2: (0.625, 0.125) reads uv (1.25, 0.25).
      {"scale, S repeated", repeat, repeat, {{"scale", {2, 2}}}, {{0.625, 0.125, red}}},
      {"scale, S mirrored", mirror, repeat, {{"scale", {2, 2}}}, {{0.625, 0.125, green}}},
      {"scale, S clamped", clamp, repeat, {{"scale", {2, 2}}}, {{0.625, 0.125, green}}},
      // Scale (1, 2): (0.25, 0.625) reads uv (0.25, 1.25).
      {"scale, T repeated", clamp, repeat, {{"scale", {1, 2}}}, {{0.25, 0.625, red}}},
      {"scale, T mirrored", repeat, mirror, {{"scale", {1, 2}}}, {{0.25, 0.625, blue}}},
      {"scale, T clamped", repeat, clamp, {{"scale", {1, 2}}}, {{0.25, 0.625, blue}}},
      // Offset -0.25: (0.25, 0.25) reads u = 0, halfway between texel -1 and texel 0.
      {"offset onto the edge, repeated: the far texel joins in", repeat, repeat, {{"offset", {-0.25, 0}}},
       {{0.25, 0.25, red_green}}},
      {"offset onto the edge, clamped", clamp, repeat, {{"offset", {-0.25, 0}}}, {{0.25, 0.25, red}}},
      {"offset onto the edge, mirrored", mirror, repeat, {{"offset", {-0.25, 0}}}, {{0.25, 0.25, red}}},
      // u' = cos u + sin v, v' = -sin u + cos v + 1 for a quarter turn: (u, v) reads (v, 1 - u).
      {"rotation with offset", repeat, repeat, {{"rotation", quarter_turn}, {"offset", {0, 1}}},
       {{0.25, 0.25, blue}, {0.75, 0.25, red}, {0.75, 0.75, green}}},
      {"texCoord 1 in place of the reference's 0", repeat, repeat, {{"texCoord", 1}},
       {{0.25, 0.25, green}, {0.75, 0.75, blue}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder("wrap");
    GltfBuilder b;
    const int pos = b.positions({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    const int uv0 = b.floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2", 2);
    const int uv1 = b.floats({1, 0, 0, 0, 0, 1, 1, 1}, "VEC2", 2);
    // The base colour and the emission use this one reference, so each case checks that both of
    // them take the same transform and wrap modes.
    json reference = {{"index", 0}};
    // Only the cases with a transform name the extension. They also list it as required, so the
    // reader has to accept it there instead of refusing the file.
    if (!c.transform.is_null()) {
      reference["extensions"] = {{"KHR_texture_transform", c.transform}};
      b.doc["extensionsUsed"] = {"KHR_texture_transform"};
      b.doc["extensionsRequired"] = {"KHR_texture_transform"};
    }
    // The emissive factor 0.5 sets the emission apart from the base colour: the same texel must
    // come out whole as albedo and halved as emission.
    b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", reference}}},
                           {"emissiveFactor", {0.5, 0.5, 0.5}},
                           {"emissiveTexture", reference}}};
    const std::string image = test::png(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    b.doc["images"] = {{{"bufferView", b.view(image)}, {"mimeType", "image/png"}}};
    b.doc["samplers"] = {{{"wrapS", c.wrap_s}, {"wrapT", c.wrap_t}}};
    b.doc["textures"] = {{{"source", 0}, {"sampler", 0}}};
    b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv0}, {"TEXCOORD_1", uv1}}},
                             {"indices", b.indices<std::uint16_t>({0, 1, 2, 0, 2, 3})},
                             {"material", 0}})}});
    GltfScene scene = read_ok(folder, b.gltf());
    ASSERT_EQ(scene.meshes.size(), 1u);
    Geometry geometry;
    // The mesh is moved into the geometry, so scene.meshes[0] must not be used after this line.
    ASSERT_TRUE(geometry.add(std::move(scene.meshes[0])));
    for (const Look& look : c.looks) {
      // The ray starts one unit above the square and looks along -Z at its front face, as the
      // material is single-sided. Points with x = y, such as (0.25, 0.25), lie on the diagonal
      // that the two triangles share, so a hit there must not fall between them; either triangle
      // gives the same texture coordinates.
      const auto hit = geometry.intersect({{look.x, look.y, 1}, {0, 0, -1}});
      ASSERT_TRUE(hit);
      expect_near(hit->albedo, look.colour, 1e-6);
      expect_near(hit->emission, look.colour * 0.5, 1e-6);
    }
  }
}

// alphaMode and alphaCutoff as each mesh takes them, the texture's alpha as it is stored
// (linear, not sRGB), and one warning for the BLEND materials.
TEST(GltfScene, AlphaModesAndCutouts) {
  TempFolder folder("alpha");
  GltfBuilder b;
  const int pos = b.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
  const int uv = b.floats({0, 0, 1, 0, 0, 1}, "VEC2", 2);
  // Takes the JSON by value and adds the same textured base colour to it, so the materials differ
  // in alphaMode, alphaCutoff and the alpha factor and in nothing else.
  auto material = [](json extra, double alpha) {
    extra["pbrMetallicRoughness"] = {{"baseColorFactor", {1, 1, 1, alpha}}, {"baseColorTexture", {{"index", 0}}}};
    return extra;
  };
  b.doc["materials"] = {material({{"alphaMode", "MASK"}, {"alphaCutoff", 0.3}}, 0.8),
                        material({{"alphaMode", "MASK"}}, 1),
                        material({{"alphaMode", "BLEND"}}, 1),
                        material({{"alphaMode", "BLEND"}}, 0.6),
                        material({{"alphaMode", "OPAQUE"}, {"alphaCutoff", 0.9}}, 0.2),
                        material(json::object(), 0.2)};
  // Alpha 77 and 255: 77/255 as it stands, where a colour of 77 would decode to about 0.074.
  const std::string image = test::png(2, 1, {255, 255, 255, 77, 255, 255, 255, 255}, 4);
  b.doc["images"] = {{{"bufferView", b.view(image)}, {"mimeType", "image/png"}}};
  b.doc["textures"] = {{{"source", 0}}};
  // One mesh for each material, in the same order, so that index m means both in the checks below.
  for (int m = 0; m < 6; ++m)
    b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"material", m}})}});
  const std::string text = b.gltf();
  const GltfScene scene = read_ok(folder, text);
  ASSERT_EQ(scene.meshes.size(), 6u);
  // By material: MASK keeps its cutoff of 0.3, and MASK without one takes glTF's default 0.5.
  // BLEND is read as a cut-out at 0.5. OPAQUE gives 0, which drops the stated 0.9, and so does a
  // material without alphaMode, since OPAQUE is the default. The alpha factor is kept in every
  // mode, even where the cutoff is 0.
  const double cutoffs[] = {0.3, 0.5, 0.5, 0.5, 0, 0}, alphas[] = {0.8, 1, 1, 0.6, 0.2, 0.2};
  for (int m = 0; m < 6; ++m) {
    EXPECT_NEAR(scene.meshes[m].alpha_cutoff, cutoffs[m], 1e-12) << "material " << m;
    EXPECT_NEAR(scene.meshes[m].alpha, alphas[m], 1e-12) << "material " << m;
  }
  ASSERT_TRUE(scene.meshes[0].texture);
  const std::vector<float>& alpha = scene.meshes[0].texture->alpha;
  ASSERT_EQ(alpha.size(), 2u);
  EXPECT_NEAR(alpha[0], 77 / 255.0, 1e-6);
  EXPECT_NEAR(alpha[1], 1, 1e-6);
  // Two materials use BLEND, yet the list holds exactly one line with their count. Comparing the
  // whole list also shows that the other four materials cause no warning.
  EXPECT_EQ(scene.warnings, (std::vector<std::string>{"alphaMode BLEND read as MASK at 0.5 on 2 materials"}));

  // The scene the file makes carries the warning under the file's name.
  const std::filesystem::path file = folder.write("alpha.gltf", text);
  const auto read = read_scene_file(file);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->warnings,
            (std::vector<std::string>{file.string() + ": alphaMode BLEND read as MASK at 0.5 on 2 materials"}));
}

// EXT_mesh_gpu_instancing: the mesh held once in its own space, each instance placed by the
// node's transform after its own translation, rotation (here normalized shorts) and scale, as
// worked out here step by step; a zero scale left out with a warning; a node without the
// extension still gets a copy of its own.
TEST(GltfScene, GpuInstancesPlaceTheMeshOnce) {
  TempFolder folder("instances");
  GltfBuilder b;
  const int pos = b.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
  const int nor = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
  const int mesh = b.mesh({{"attributes", {{"POSITION", pos}, {"NORMAL", nor}}}});
  const int translations = b.floats({1, 0, 0, 0, 3, 0, 5, 5, 5}, "VEC3", 3);
  // 32767 stands for 1 in a normalized short, so 23170 / 32767 is about 0.70711. Used as both z
  // and w, it makes a quarter turn about +Z.
  const std::int16_t h = 23170;  // sin 45 degrees as a normalized short
  const int rotations = b.accessor(b.view(GltfBuilder::bytes_of(std::vector<std::int16_t>{0, 0, 0, 32767, 0, 0, h, h, 0, 0, 0, 32767})),
                                   5122, 3, "VEC4");
  // Without this flag the shorts would count as plain integers, which the reader refuses for a
  // rotation; BadFilesAreRefusedWithTheirPlace has that case.
  b.doc["accessors"][rotations]["normalized"] = true;
  // The third instance has scale 0, which flattens the mesh to a point and cannot be inverted. It
  // is the one left out, so this node gives two placements and not three.
  const int scales = b.floats({1, 1, 1, 2, 2, 2, 0, 0, 0}, "VEC3", 3);
  const int one = b.floats({0, 0, 7}, "VEC3", 3);
  const int child = b.node({{"mesh", mesh},
                            {"extensions", {{"EXT_mesh_gpu_instancing",
                                             {{"attributes", {{"TRANSLATION", translations},
                                                              {"ROTATION", rotations},
                                                              {"SCALE", scales}}}}}}}},
                           false);
  // Three nodes use the mesh: the child through this parent, then a node with one instance, then a
  // node without the extension. Placements follow that order, so 0 and 1 belong to the child and 2
  // to the second node.
  b.node({{"translation", {0, 0, -2}}, {"scale", {2, 2, 2}}, {"children", {child}}});
  b.node({{"mesh", mesh}, {"extensions", {{"EXT_mesh_gpu_instancing", {{"attributes", {{"TRANSLATION", one}}}}}}}});
  b.node({{"mesh", mesh}, {"translation", {0, -9, 0}}});
  b.doc["extensionsUsed"] = {"EXT_mesh_gpu_instancing"};
  b.doc["extensionsRequired"] = {"EXT_mesh_gpu_instancing"};
  const GltfScene scene = read_ok(folder, b.gltf());

  ASSERT_EQ(scene.instances.size(), 1u) << "one set for the mesh, whichever nodes instance it";
  const MeshInstances& set = scene.instances[0];
  ASSERT_EQ(set.meshes.size(), 1u);
  expect_near(set.meshes[0].positions[1], {1, 0, 0});  // in the mesh's own space
  ASSERT_EQ(set.placements.size(), 3u);
  // Instance 0: moved by (1, 0, 0), then the parent's scale 2 and move by (0, 0, -2).
  auto parent = [](const Vec3& p) { return p * 2 + Vec3(0, 0, -2); };
  auto quarter_turn = [](const Vec3& p) { return Vec3(-p.y, p.x, p.z); };  // about +z
  const std::vector<Vec3> corners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (const Vec3& p : corners) {
    expect_near(set.placements[0].apply(p), parent(p + Vec3(1, 0, 0)), 1e-9);
    // Corner (1, 0, 0) step by step: scaled to (2, 0, 0), turned to (0, 2, 0), moved to (0, 5, 0),
    // then by the parent to (0, 10, -2). The tolerance is wider than for the other two placements
    // because the rotation comes from rounded shorts.
    expect_near(set.placements[1].apply(p), parent(quarter_turn(p * 2) + Vec3(0, 3, 0)), 1e-4);
    expect_near(set.placements[2].apply(p), p + Vec3(0, 0, 7), 1e-9);
  }
  ASSERT_EQ(scene.meshes.size(), 1u);
  expect_near(scene.meshes[0].positions[2], {0, -8, 0});
  // One triangle for the shared mesh and one for the third node's own copy. The number of
  // placements does not enter this count.
  EXPECT_EQ(scene.triangles, 2u) << "the instanced mesh held once";
  // The bounds cover the placed instances as well as the plain mesh. Placement 1 gives x = -4 and
  // y = 10, placement 0 gives x = 4, the plain copy y = -9 and the last instance z = 7.
  expect_near(scene.bounds_min, {-4, -9, -2}, 1e-4);
  expect_near(scene.bounds_max, {4, 10, 7}, 1e-4);
  EXPECT_EQ(scene.warnings,
            (std::vector<std::string>{"EXT_mesh_gpu_instancing: 1 instance with a singular transform (a zero scale) left out"}));

  // Only the instance set is added, without the copy in scene.meshes. The geometry counts a
  // triangle once for each placement, so it says 3 where the scene says 2.
  Geometry geometry;
  ASSERT_TRUE(geometry.add(set));
  EXPECT_EQ(geometry.instance_count(), 3u);
  EXPECT_EQ(geometry.triangle_count(), 3u);
}

TEST(GltfScene, CamerasChosenByNameOrIndex) {
  TempFolder folder("camera");
  GltfBuilder b;
  // The file's camera 0 is the orthographic one, but the node walk meets camera 1 first. That
  // difference lets the checks tell the first camera in the scene from the camera numbered 0.
  b.doc["cameras"] = {{{"type", "orthographic"}, {"name", "top"}, {"orthographic", {{"xmag", 3}, {"ymag", 2}, {"znear", 0.1}, {"zfar", 100}}}},
                      {{"type", "perspective"}, {"perspective", {{"yfov", 0.5}, {"aspectRatio", 1.5}, {"znear", 0.1}}}}};
  // The perspective camera comes first in the scene: it is the default.
  b.node({{"name", "side"}, {"camera", 1}, {"translation", {0, 1, 5}}, {"rotation", rotation(90, {0, 1, 0})}, {"scale", {4, 4, 4}}});
  b.node({{"camera", 0}, {"translation", {0, 10, 0}}, {"rotation", rotation(-90, {1, 0, 0})}});
  const GltfScene scene = read_ok(folder, b.gltf());
  // Both nodes are turned, so the view comes from the node's axes: it looks along local -Z with
  // local +Y up. The first node's scale of 4 must leave the position and the length-1 directions
  // as they are.
  ASSERT_EQ(scene.cameras.size(), 2u);

  // The result has two levels: the Expected says whether the choice was valid, and its value
  // whether there is a camera at all. An empty choice takes the first camera of the scene.
  auto first = choose_camera(scene, "", "room.gltf");
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->name, "side");
  EXPECT_EQ((*first)->projection, Projection::perspective);
  expect_near((*first)->position, {0, 1, 5});
  expect_near((*first)->forward, {-1, 0, 0});
  expect_near((*first)->up, {0, 1, 0});
  // A 300 x 200 image: the vertical field stays yfov.
  const CameraSettings s = camera_settings(**first, 300, 200);
  // The settings hold the horizontal field in degrees, while yfov is vertical and in radians. Half
  // of each is related by tan(fov / 2) = tan(yfov / 2) * width / height, here tan(0.25) * 1.5.
  EXPECT_NEAR(std::tan(s.fov * kPi / 360), std::tan(0.25) * 1.5, 1e-12);

  auto top = choose_camera(scene, "top", "room.gltf");
  ASSERT_TRUE(top && *top);
  EXPECT_EQ((*top)->projection, Projection::orthographic);
  expect_near((*top)->forward, {0, -1, 0});
  expect_near((*top)->up, {0, 0, -1});
  // ymag is half the height of the view, so 2 makes it 4 units high, and an image of 300 x 200
  // makes it 4 * 1.5 = 6 wide.
  EXPECT_NEAR(camera_settings(**top, 300, 200).width, 2 * 2 * 1.5, 1e-12);
  // No camera has the name "0", so it is read as a number, and it counts the file's "cameras"
  // list. Counted in the order of the walk, 0 would have been "side".
  auto by_index = choose_camera(scene, "0", "room.gltf");
  ASSERT_TRUE(by_index && *by_index);
  EXPECT_EQ((*by_index)->name, "top");

  auto missing = choose_camera(scene, "9", "room.gltf");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("room.gltf: no camera named or numbered \"9\""), std::string::npos);
  // A scene without cameras and without a choice is no error: the call succeeds with an empty
  // value, which leaves the view to the caller.
  auto none = choose_camera(GltfScene{}, "", "room.gltf");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// The box lo..hi as the bounds of one triangle's corners.
GltfBuilder spanning(const Vec3& lo, const Vec3& hi) {
  // Three corners are enough: the first is lo and the third is hi, so the bounds of the triangle
  // are exactly the box. The builder is returned, not the text, so that callers can still add
  // cameras to the file.
  GltfBuilder b;
  const std::vector<float> corners{static_cast<float>(lo.x), static_cast<float>(lo.y), static_cast<float>(lo.z),
                                   static_cast<float>(hi.x), static_cast<float>(lo.y), static_cast<float>(lo.z),
                                   static_cast<float>(hi.x), static_cast<float>(hi.y), static_cast<float>(hi.z)};
  b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", b.positions(corners)}}}})}});
  return b;
}

// A file without a camera is framed so that every corner of its meshes' bounding box falls
// inside the image, across and down, with the box filling it in one of the two directions.
TEST(GltfScene, AFileWithoutACameraIsFramedInBothFields) {
  struct Case {
    const char* what;
    Vec3 lo, hi;
    int width, height;  // 0: the glTF file alone, its default image
  };
  const Case cases[] = {
      {"a standing figure", {-0.25, 0, -0.1}, {0.25, 1.8, 0.1}, 0, 0},
      {"a long low wall", {-4, 0, -0.2}, {4, 0.5, 0.2}, 0, 0},
      {"a deep corridor", {-0.5, 0, -20}, {0.5, 1, 1}, 0, 0},
      {"a floor", {-5, 0, -5}, {5, 0, 5}, 0, 0},
      {"a standing figure, a portrait image", {-0.25, 0, -0.1}, {0.25, 1.8, 0.1}, 200, 500},
      {"a long low wall, a portrait image", {-4, 0, -0.2}, {4, 0.5, 0.2}, 200, 500},
      {"far from the origin, a wide image", {1e4, 50, -3e4}, {1e4 + 3, 53, -3e4 + 3}, 900, 100},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder("framing");
    const std::string gltf = spanning(c.lo, c.hi).gltf();
    test::keep_for_validator(fmt::format("GltfScene_framing_{}.gltf", serial++), gltf);
    const auto file = folder.write("box.gltf", gltf);
    // With a size given, a JSON scene that points at box.gltf asks for it; otherwise the glTF file
    // is read directly. The glTF file is already written by now, as the JSON names it relative to
    // the same folder. The doubled braces are fmt's way to write one brace.
    const auto read = c.width ? read_scene_file(folder.write("scene.json", fmt::format(R"({{"gltf": "box.gltf",
        "image": {{"width": {}, "height": {}}}}})", c.width, c.height)))
                              : read_scene_file(file);
    ASSERT_TRUE(read) << read.error().text();
    const Camera& camera = read->camera;
    const double w = camera.image_width(), h = camera.image_height();
    // Without a given size the image is 640 wide, and as the file has no camera, the aspect ratio
    // 1.6 makes it 400 high.
    EXPECT_EQ(w, c.width ? c.width : 640);
    EXPECT_EQ(h, c.width ? c.height : 400);
    double filled = 0;  // the largest share of the half-image a corner is off the centre
    // The three lowest bits of k choose lo or hi for x, y and z, so 0 to 7 runs through all eight
    // corners of the box.
    for (int k = 0; k < 8; ++k) {
      const Vec3 corner{k & 1 ? c.hi.x : c.lo.x, k & 2 ? c.hi.y : c.lo.y, k & 4 ? c.hi.z : c.lo.z};
      // Gives the pixel position of the point, or nothing when it lies behind the eye. That can
      // happen to the near corners of a deep box, so it is asserted before the coordinates are
      // read.
      const auto at = camera.project(corner);
      ASSERT_TRUE(at) << "corner " << k << " behind the eye";
      EXPECT_GE((*at)[0], 0) << "corner " << k;
      EXPECT_LE((*at)[0], w) << "corner " << k;
      EXPECT_GE((*at)[1], 0) << "corner " << k;
      EXPECT_LE((*at)[1], h) << "corner " << k;
      // 0 is the centre of the image and 1 its edge: in a 640 pixel wide image, a corner at x =
      // 608 is 288 / 320 = 0.9 off. The maximum runs over both axes because the box needs to fill
      // only one of them.
      filled = std::max({filled, std::abs((*at)[0] - w / 2) / (w / 2), std::abs((*at)[1] - h / 2) / (h / 2)});
    }
    EXPECT_GT(filled, 0.9) << "the box is lost in the middle of the image";
    // Looking at the box's centre, down a little.
    const Ray centre = camera.ray(w / 2, h / 2);
    EXPECT_LT(centre.direction.y, 0);
    EXPECT_LT(centre.direction.z, 0);
  }
  // A box that is a single point still gets a view, onto that point.
  const CameraSettings point = framing_settings({1, 2, 3}, {1, 2, 3}, 64, 40);
  // A single point has no extent from which to work out a viewing distance, so the framing has to
  // choose one that still makes a valid camera. The point must then land at the middle of the 64 x
  // 40 image.
  const auto camera = Camera::make(point, 64, 40);
  ASSERT_TRUE(camera) << camera.error().text();
  const auto at = camera->project({1, 2, 3});
  ASSERT_TRUE(at);
  EXPECT_NEAR((*at)[0], 32, 1e-6);
  EXPECT_NEAR((*at)[1], 20, 1e-6);
}

// Which camera is the view, and the image size, by one rule each (docs/scene-file.md): --camera
// over the JSON's camera over the file's first over the framing of a file without one; `image`'s
// sides where given, a side left out from the other at the view's aspect ratio, 640 wide without
// `image`; the view's aspect ratio is a glTF camera's own, else 1.6.
TEST(GltfScene, TheViewAndTheImageSizeFollowOneRule) {
  TempFolder folder("view");
  // All three files hold the same flat square, so the cases differ only in their cameras, and one
  // framing stands for every case without one.
  GltfBuilder b = spanning({-1, 0, -1}, {1, 0, 1});
  // The aspect ratios are 2 (given), 1 (xmag / ymag = 1 / 1) and 0.25 (1 / 4). At 640 wide they
  // make heights of 320, 640 and 2560, so the image size alone already tells which camera was
  // used.
  b.doc["cameras"] = {
      {{"type", "perspective"}, {"name", "wide"}, {"perspective", {{"yfov", 0.7}, {"aspectRatio", 2}, {"znear", 0.1}}}},
      {{"type", "orthographic"}, {"name", "square"}, {"orthographic", {{"xmag", 1}, {"ymag", 1}, {"znear", 0.1}, {"zfar", 50}}}},
      {{"type", "orthographic"}, {"name", "tall"}, {"orthographic", {{"xmag", 1}, {"ymag", 4}, {"znear", 0.1}, {"zfar", 50}}}}};
  // Each camera stands at a place of its own, which is how the checks tell which one became the
  // view.
  b.node({{"camera", 0}, {"translation", {0, 1, 5}}});
  b.node({{"camera", 1}, {"translation", {0, 10, 0}}, {"rotation", rotation(-90, {1, 0, 0})}});
  b.node({{"camera", 2}, {"translation", {7, 1, 5}}});
  const std::string gltf = b.gltf();
  test::keep_for_validator("GltfScene_view.gltf", gltf);
  folder.write("room.gltf", gltf);
  // This camera leaves out aspectRatio, which glTF allows. The view then falls back to 1.6, as a
  // file without any camera does.
  GltfBuilder free = spanning({-1, 0, -1}, {1, 0, 1});
  free.doc["cameras"] = {{{"type", "perspective"}, {"perspective", {{"yfov", 0.7}, {"znear", 0.1}}}}};
  free.node({{"camera", 0}, {"translation", {0, 1, 9}}});
  test::keep_for_validator("GltfScene_view_free.gltf", free.gltf());
  folder.write("free.gltf", free.gltf());
  test::keep_for_validator("GltfScene_view_bare.gltf", spanning({-1, 0, -1}, {1, 0, 1}).gltf());
  folder.write("bare.gltf", spanning({-1, 0, -1}, {1, 0, 1}).gltf());

  // A fragment without outer braces, put into the JSON scenes below beside their other keys.
  const std::string own = R"("camera": {"position": [3, 0, 5], "look_at": [0, 0, 0], "fov": 40})";
  const Vec3 wide{0, 1, 5}, square{0, 10, 0}, tall{7, 1, 5}, mine{3, 0, 5};
  struct Case {
    const char* what;
    std::string scene;   // a JSON scene's text, or the name of a glTF file alone
    std::string choice;  // --camera
    int width, height;
    std::optional<Vec3> eye;  // the view's eye; none: the framing of bare.gltf
  };
  // A side left out follows from the view's ratio: width 1000 at 2 gives height 500, height 100 at
  // 0.25 gives width 25, and width 800 with the JSON's own camera at 1.6 gives height 500. With
  // both sides given, 200 x 100 stands even for the tall camera of ratio 0.25.
  const Case cases[] = {
      {"glTF alone: its first camera", "room.gltf", "", 640, 320, wide},
      {"glTF alone, --camera", "room.gltf", "square", 640, 640, square},
      {"glTF alone, --camera by index", "room.gltf", "2", 640, 2560, tall},
      {"glTF alone without aspectRatio", "free.gltf", "", 640, 400, Vec3{0, 1, 9}},
      {"glTF alone without a camera: framed", "bare.gltf", "", 640, 400, std::nullopt},
      {"JSON without a camera: the file's", R"({"gltf": "room.gltf"})", "", 640, 320, wide},
      {"JSON camera over the file's, at 1.6", R"({"gltf": "room.gltf", )" + own + "}", "", 640, 400, mine},
      {"--camera over the JSON camera", R"({"gltf": "room.gltf", )" + own + "}", "square", 640, 640, square},
      {"--camera, image given", R"({"gltf": "room.gltf", "image": {"width": 200, "height": 100}, )" + own + "}",
       "tall", 200, 100, tall},
      {"width given: height from the camera", R"({"gltf": "room.gltf", "image": {"width": 1000}})", "", 1000, 500, wide},
      {"height given: width from the camera", R"({"gltf": "room.gltf", "image": {"height": 100}})", "tall", 25, 100, tall},
      {"width given, JSON camera", R"({"image": {"width": 800}, )" + own + "}", "", 800, 500, mine},
      {"no image, JSON camera", "{" + own + "}", "", 640, 400, mine},
      {"JSON without a camera, file without one", R"({"gltf": "bare.gltf"})", "", 640, 400, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An opening brace marks the text of a JSON scene, which is written beside the glTF files so
    // that its "gltf" name is found. Anything else names a file already in the folder.
    const auto file = c.scene.front() == '{' ? folder.write("scene.json", c.scene) : folder.path() / c.scene;
    const auto read = read_scene_file(file, SceneOptions{c.choice});
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->width, c.width);
    EXPECT_EQ(read->height, c.height);
    // The size is held twice, by the scene and by its camera, and the two must agree, or pixels
    // would be turned into rays for an image of another size.
    EXPECT_EQ(read->camera.image_width(), c.width);
    EXPECT_EQ(read->camera.image_height(), c.height);
    // A case without an eye expects the framing of the shared square for this very image size,
    // since the distance depends on the image's shape as well as on the box.
    const Vec3 eye = c.eye ? *c.eye : framing_settings({-1, 0, -1}, {1, 0, 1}, c.width, c.height).position;
    // The ray through the middle of the image is used because an orthographic camera starts each
    // pixel's ray at another point, and only the central one starts at the camera's position.
    expect_near(read->camera.ray(c.width / 2.0, c.height / 2.0).origin, eye);
  }

  // A choice that cannot be met is refused, even where the JSON has a camera that could stand in.
  // The size limit also holds for a side that was worked out: 8000 wide at ratio 0.25 would be
  // 32000 high.
  const struct {
    const char* what;
    std::string scene, choice, message;
  } refused[] = {
      {"--camera without a glTF file", "{" + own + "}", "wide",
       "scene.json: --camera: \"wide\": the scene has no \"gltf\" file to choose a camera from"},
      {"--camera naming no camera", R"({"gltf": "room.gltf", )" + own + "}", "side",
       "no camera named or numbered \"side\" in the scene (3 cameras)"},
      {"a derived side too long", R"({"gltf": "room.gltf", "image": {"width": 8000}})", "tall",
       "scene.json: image: 8000x32000 at the view's aspect ratio 0.25 has a side of more than 16384 pixels"},
      {"no camera at all", R"({"image": {"width": 8}})", "", "scene.json: camera"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const auto read = read_scene_file(folder.write("scene.json", c.scene), SceneOptions{c.choice});
    ASSERT_FALSE(read) << "accepted";
    EXPECT_NE(read.error().text().find(c.message), std::string::npos) << read.error().text();
  }
}

TEST(GltfScene, LightsWithTheirFramesAndProfiles) {
  TempFolder folder("lights");
  // These two files hold no photometric data, and the scene must still be read: at this stage a
  // profile is only located and recorded, not parsed.
  folder.write("profiles/a.ies", "IESNA:LM-63-2002\n");
  folder.write("b.ldt", "eulumdat\n");
  GltfBuilder b;
  const std::string embedded = "IESNA:LM-63-1995\nembedded\n";
  const int view = b.view("IESNA:LM-63-2019\nin a buffer\n");
  b.doc["extensionsUsed"] = {"EXT_lights_ies", "KHR_lights_punctual"};
  b.doc["extensions"] = {
      {"EXT_lights_ies", {{"lights", {{{"uri", "profiles/a.ies"}, {"name", "A"}},
                                      {{"uri", "data:application/x-ies-lm-63;base64," + test::base64(embedded)}},
                                      {{"bufferView", view}, {"mimeType", "application/x-ies-lm-63"}}}}}},
      {"KHR_lights_punctual", {{"lights", {{{"type", "spot"}, {"intensity", 100}, {"color", {1, 0.5, 0.25}},
                                             {"spot", {{"innerConeAngle", 0.2}, {"outerConeAngle", 0.4}}}},
                                            {{"type", "point"}, {"range", 7}},
                                            {{"type", "directional"}, {"intensity", 20000}, {"color", {1, 0.9, 0.8}}}}}}}};
  // The children are listed in the order of the lights that they make, and the checks index by it:
  // 0 to 2 take profiles from a file, a data uri and a buffer, 3 is the spot, 4 the point light, 5
  // the extras light, 6 uses profile 0 again and 7 is the sun.
  std::vector<int> children;
  children.push_back(b.node({{"name", "ies"}, {"translation", {1, 0, 0}},
                             {"extensions", {{"EXT_lights_ies", {{"light", 0}, {"multiplier", 2}, {"color", {0.5, 2, 1}}}}}}}, false));
  children.push_back(b.node({{"extensions", {{"EXT_lights_ies", {{"light", 1}}}}}}, false));
  children.push_back(b.node({{"extensions", {{"EXT_lights_ies", {{"light", 2}}}}}}, false));
  children.push_back(b.node({{"rotation", rotation(90, {0, 0, 1})}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}}, false));
  children.push_back(b.node({{"extensions", {{"KHR_lights_punctual", {{"light", 1}}}}}}, false));
  children.push_back(b.node({{"name", "ldt"}, {"extras", {{"lightprofile", {{"file", "b.ldt"}, {"multiplier", 3}}}}}}, false));
  children.push_back(b.node({{"extensions", {{"EXT_lights_ies", {{"light", 0}}}}}}, false));
  children.push_back(b.node({{"name", "sun"}, {"rotation", rotation(30, {0, 0, 1})}, {"translation", {9, 9, 9}},
                             {"extensions", {{"KHR_lights_punctual", {{"light", 2}}}}}}, false));
  // A parent turned so its -Z points down the world's -Y, and scaled.
  b.node({{"translation", {0, 5, 0}}, {"rotation", rotation(-90, {1, 0, 0})}, {"scale", {3, 3, 3}}, {"children", children}});

  const GltfScene scene = read_ok(folder, b.gltf());
  ASSERT_EQ(scene.lights.size(), 8u);
  ASSERT_EQ(scene.profiles.size(), 4u) << "the file profile used twice is one profile";

  const GltfLight& ies = scene.lights[0];
  EXPECT_EQ(ies.name, "ies");
  EXPECT_EQ(ies.kind, GltfLightKind::profile);
  // The node stands at (1, 0, 0) below a parent that scales by 3 and moves by (0, 5, 0): (3, 0,
  // 0), unchanged by the turn about X, then (3, 5, 0).
  expect_near(ies.position, {3, 5, 0});
  // A light points along its node's -Z, which the parent turns to the world's -Y. c0 is the node's
  // +X, which that turn leaves alone. Both come back with length 1 although the parent scales by
  // 3.
  expect_near(ies.direction, {0, -1, 0});
  expect_near(ies.c0, {1, 0, 0});
  EXPECT_DOUBLE_EQ(ies.multiplier, 2) << "node scale does not change intensity";
  expect_near(ies.color, {0.5, 1, 1});  // clamped to [0, 1]
  const GltfProfile& a = scene.profiles[ies.profile];
  EXPECT_EQ(a.name, "A");
  ASSERT_TRUE(a.file);
  EXPECT_EQ(a.file->filename(), "a.ies");
  // Light 6 names the same extension light as light 0, so both must hold one profile index. Its
  // own multiplier and colour belong to the node and not to the profile.
  EXPECT_EQ(scene.lights[6].profile, ies.profile);

  // An embedded profile carries its bytes in `data` and has no file, whether it comes from a data
  // uri or from a bufferView. The base64 text must be decoded to exactly the bytes that went in.
  EXPECT_EQ(scene.profiles[scene.lights[1].profile].data, embedded);
  EXPECT_FALSE(scene.profiles[scene.lights[1].profile].file);
  EXPECT_EQ(scene.profiles[scene.lights[2].profile].data, "IESNA:LM-63-2019\nin a buffer\n");

  const GltfLight& spot = scene.lights[3];
  EXPECT_EQ(spot.kind, GltfLightKind::spot);
  EXPECT_DOUBLE_EQ(spot.intensity, 100);
  EXPECT_DOUBLE_EQ(spot.inner_cone, 0.2);
  EXPECT_DOUBLE_EQ(spot.outer_cone, 0.4);
  expect_near(spot.color, {1, 0.5, 0.25});
  expect_near(spot.direction, {0, -1, 0});
  // Turned 90 degrees about its own Z: +X becomes the parent's +Y, which is world -Z.
  expect_near(spot.c0, {0, 0, -1});

  const GltfLight& point = scene.lights[4];
  EXPECT_EQ(point.kind, GltfLightKind::point);
  // The file gives this light no intensity, so glTF's default of 1 applies.
  EXPECT_DOUBLE_EQ(point.intensity, 1);
  EXPECT_DOUBLE_EQ(point.range, 7);

  const GltfLight& ldt = scene.lights[5];
  EXPECT_EQ(ldt.name, "ldt");
  EXPECT_DOUBLE_EQ(ldt.multiplier, 3);
  // The .ldt profile is marked as format 2; TheBundledOffice expects the same number for its
  // EULUMDAT light.
  EXPECT_EQ(scene.profiles[ldt.profile].format, 2);
  EXPECT_EQ(scene.profiles[ldt.profile].file->filename(), "b.ldt");

  // Lux on a surface facing it, its light travelling along the node's -Z.
  const GltfLight& sun = scene.lights[7];
  EXPECT_EQ(sun.kind, GltfLightKind::directional);
  EXPECT_DOUBLE_EQ(sun.intensity, 20000);
  expect_near(sun.color, {1, 0.9, 0.8});
  // The node's own turn of 30 degrees is about its Z axis, along which the light travels, so it
  // does not change the direction. What is left is the parent's turn from -Z to -Y.
  expect_near(sun.direction, {0, -1, 0});
}

// A luminaire's body: the light node's own mesh, and the meshes of a node whose extras name the
// light's node (with the nodes below it); every other mesh is no housing.
TEST(GltfScene, HousingsOfLights) {
  TempFolder folder("housing");
  GltfBuilder b;
  const int pos = b.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
  const int idx = b.indices<std::uint16_t>({0, 1, 2});
  // All four nodes with geometry share this one mesh. Each gets its own copy in the scene, which
  // is why the same mesh can carry different housing values.
  const int tri = b.mesh({{"attributes", {{"POSITION", pos}}}, {"indices", idx}});
  b.doc["extensionsUsed"] = {"KHR_lights_punctual"};
  b.doc["extensions"] = {{"KHR_lights_punctual", {{"lights", {{{"type", "point"}}}}}}};
  // nodes[0]: a light with a mesh of its own; nodes[1]: a light alone.
  b.node({{"mesh", tri}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
  b.node({{"translation", {0, 2, 0}}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
  // Made before its parent, which must name it, so the child is nodes[2] and the parent nodes[3].
  // The child says nothing of a housing itself and has to take it from the node above.
  const int part = b.node({{"mesh", tri}}, false);
  b.node({{"mesh", tri}, {"extras", {{"housing_of", 1}}}, {"children", {part}}});  // nodes[3], its part nodes[2]
  b.node({{"mesh", tri}});                                                          // no housing
  const GltfScene scene = read_ok(folder, b.gltf());
  ASSERT_EQ(scene.lights.size(), 2u);
  EXPECT_EQ(scene.lights[0].node, 0);
  EXPECT_EQ(scene.lights[1].node, 1);
  // Values are glTF node indices, as in GltfLight::node, and -1 means no housing. The walk goes
  // from a parent to its children, so nodes[3] comes before nodes[2].
  std::vector<int> housings;
  for (const TriangleMesh& m : scene.meshes) housings.push_back(m.housing);
  // In the order of the walk: nodes 0, 3, 2, 4.
  EXPECT_EQ(housings, (std::vector<int>{0, 1, 1, -1}));
}

TEST(GltfScene, BadFilesAreRefusedWithTheirPlace) {
  const std::vector<float> tri{0, 0, 0, 1, 0, 0, 0, 1, 0};
  // A valid one-triangle scene, then spoilt.
  auto base = [&](GltfBuilder& b) {
    // The messages below count on this order: the positions are accessor 0 in bufferView 0, the
    // indices accessor 1 in bufferView 1, and the mesh sits on nodes[0]. A case that adds a node
    // gets nodes[1], and one that adds an accessor gets number 2.
    const int pos = b.positions(tri);
    b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}}}, {"indices", b.indices<std::uint16_t>({0, 1, 2})}})}});
  };
  using Writer = std::function<void(const std::string&, const std::string&)>;
  struct Case {
    const char* what;
    // May write further files through the Writer before it returns the text. It runs before
    // room.gltf is written, so whatever the scene refers to is there when it is read.
    std::function<std::string(GltfBuilder&, const Writer&)> file;  // the text of room.gltf
    std::string message;                                               // after "room.gltf: "
    GltfLimits limits;
  };
  // The same scene with its base colour textured by the reference `info`.
  auto textured = [&](GltfBuilder& b, const json& info) {
    // Starts from the valid scene and patches its JSON, so a refusal can only come from what
    // `info` holds or from what the case changes afterwards.
    base(b);
    const int uv = b.floats({0, 0, 1, 0, 0, 1}, "VEC2", 2);
    b.doc["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = uv;
    b.doc["meshes"][0]["primitives"][0]["material"] = 0;
    b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", info}}}}};
    b.doc["images"] = {{{"bufferView", b.view(test::png(1, 1, {1, 2, 3}))}, {"mimeType", "image/png"}}};
    b.doc["textures"] = {{{"source", 0}}};
  };
  // Its node instanced by these attributes (made after base()).
  auto instanced = [&](GltfBuilder& b, const json& attributes) {
    b.doc["nodes"][0]["extensions"] = {{"EXT_mesh_gpu_instancing", {{"attributes", attributes}}}};
  };
  GltfLimits one_triangle;
  // The limit is 0, so that the single triangle of the valid scene is already one too many.
  one_triangle.triangles = 0;
  GltfLimits one_instance;
  // One instance is allowed and the case makes two, so the limit is passed by the smallest
  // possible step.
  one_instance.instances = 1;
  const std::vector<Case> cases = {
      {"not glTF", [](GltfBuilder&, const Writer&) { return std::string("solid cube\nfacet normal 0 0 1\n"); },
       "not a readable glTF file", {}},
      {"missing buffer file", [&](GltfBuilder& b, const Writer&) { base(b); return b.gltf("missing.bin"); },
       "room.gltf: buffers[0].uri: cannot read \"missing.bin\": no such file", {}},
      {"a .glb's missing external buffer", [&](GltfBuilder& b, const Writer&) {
         base(b);
         // Only the JSON is copied, and the bytes stay behind in b.bin, so the .glb's buffer has
         // to come from the named file. The message quotes the uri as it is written, %20 included,
         // and not the decoded file name.
         GltfBuilder external;
         external.doc = b.doc;
         external.doc["buffers"] = {{{"byteLength", b.bin.size()}, {"uri", "Sponza%20Bin.bin"}}};
         return external.glb();
       }, "room.gltf: buffers[0].uri: cannot read \"Sponza%20Bin.bin\": no such file", {}},
      {"a .gltf buffer without uri", [&](GltfBuilder& b, const Writer&) {
         base(b);
         // The length is taken before the bytes are cleared, so the JSON declares a buffer of the
         // right size that has neither a uri nor data.
         b.doc["buffers"] = {{{"byteLength", b.bin.size()}}};
         b.bin.clear();
         return b.gltf();
       }, "buffers[0]: no \"uri\": only a .glb's first buffer may be without one", {}},
      {"buffer file that is a folder", [&](GltfBuilder& b, const Writer& write) {
         base(b);
         // Writing a file below data.bin makes data.bin itself a folder. The uri then names
         // something that exists but cannot be read as a file, which has a message of its own.
         write("data.bin/x", "");
         return b.gltf("data.bin");
       }, "buffers[0].uri: cannot read \"data.bin\": not a file", {}},
      {"truncated buffer file", [&](GltfBuilder& b, const Writer& write) {
         base(b);
         // Ten bytes, where the triangle's positions alone need 36.
         write("short.bin", b.bin.substr(0, 10));
         return b.gltf("short.bin");
       }, "not a readable glTF file", {}},
      {"index out of range", [&](GltfBuilder& b, const Writer&) {
         const int pos = b.positions(tri);
         b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}}}, {"indices", b.indices<std::uint16_t>({0, 1, 7})}})}});
         return b.gltf();
       }, "meshes[0].primitives[0].indices: index 7 (element 2) is not below the 3 vertices", {}},
      {"accessor past its bufferView", [&](GltfBuilder& b, const Writer&) {
         base(b);
         // Four positions need 48 bytes and the view holds 36, so the fourth would be read past
         // its end.
         b.doc["accessors"][0]["count"] = 4;
         return b.gltf();
       }, "meshes[0].primitives[0].attributes.POSITION: accessor 0 reads past bufferView 0", {}},
      {"bufferView past its buffer", [&](GltfBuilder& b, const Writer&) {
         base(b);
         // Here the accessor still fits into its view, but the view no longer fits into the
         // buffer. Both bounds have to be checked, as either one alone would let the other case
         // through.
         b.doc["bufferViews"][1]["byteLength"] = 4000;
         return b.gltf();
       }, "meshes[0].primitives[0].indices: accessor 1 reads past buffer 0", {}},
      {"no such accessor", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 9;
         return b.gltf();
       }, "meshes[0].primitives[0].attributes.POSITION: no accessor 9", {}},
      {"non-finite position", [&](GltfBuilder& b, const Writer&) {
         const int pos = b.positions({0, 0, 0, 1, 0, 0, 0, NAN, 0});
         // The bounds are written by hand because JSON has no number for NaN. With finite bounds,
         // the bad value in the binary data is the one thing wrong with the file.
         b.doc["accessors"][pos]["min"] = {0, 0, 0};
         b.doc["accessors"][pos]["max"] = {1, 1, 0};
         b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}}}})}});
         return b.gltf();
       }, "meshes[0].primitives[0].attributes.POSITION: accessor 0 holds a value that is not finite", {}},
      {"unknown required extension", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["extensionsUsed"] = {"KHR_texture_basisu"};
         b.doc["extensionsRequired"] = {"KHR_texture_basisu"};
         return b.gltf();
       }, "extensionsRequired[0]: extension \"KHR_texture_basisu\" is required but not supported", {}},
      // Named before the parser can fail on what the extension changes (here
      // indices without a bufferView, as a compressed primitive's are) or on
      // a buffer it would not need.
      {"unknown required extension, before the parser's checks", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["accessors"][1].erase("bufferView");
         // A supported extension comes first, so the message has to give the index of the unknown
         // one, 1, and not just the start of the list.
         b.doc["extensionsUsed"] = {"KHR_lights_punctual", "EXT_unknown_compression"};
         b.doc["extensionsRequired"] = {"KHR_lights_punctual", "EXT_unknown_compression"};
         return b.gltf("absent.bin");
       }, "room.gltf: extensionsRequired[1]: extension \"EXT_unknown_compression\" is required but not supported", {}},
      {"profile uri leaving the folder", [&](GltfBuilder& b, const Writer& write) {
         base(b);
         // The file is really written, one folder above the scene, so the refusal must come from
         // the path and cannot be mistaken for a missing file.
         write("../outside.ies", "IESNA:LM-63-2002\n");
         b.doc["extensions"] = {{"EXT_lights_ies", {{"lights", {{{"uri", "../outside.ies"}}}}}}};
         b.node({{"extensions", {{"EXT_lights_ies", {{"light", 0}}}}}});
         return b.gltf();
       }, "extensions.EXT_lights_ies.lights[0].uri: \"../outside.ies\" leaves the scene's folder", {}},
      {"absolute profile path", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.node({{"extras", {{"lightprofile", {{"file", "/etc/hostname"}}}}}});
         return b.gltf();
       }, "nodes[1].extras.lightprofile.file: \"/etc/hostname\" leaves the scene's folder", {}},
      {"buffer uri leaving the folder", [&](GltfBuilder& b, const Writer& write) {
         base(b);
         write("../outside.bin", b.bin);
         return b.gltf("../outside.bin");
       }, "leaves the scene's folder", {}},
      {"triangle strip", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["meshes"][0]["primitives"][0]["mode"] = 5;
         return b.gltf();
       }, "meshes[0].primitives[0].mode: mode 5 is not supported", {}},
      {"corners that make no triangles", [&](GltfBuilder& b, const Writer&) {
         const int pos = b.positions(tri);
         b.node({{"mesh", b.mesh({{"attributes", {{"POSITION", pos}}}, {"indices", b.indices<std::uint16_t>({0, 1})}})}});
         return b.gltf();
       }, "meshes[0].primitives[0].indices: 2 corners do not make whole triangles", {}},
      {"more triangles than the limit", [&](GltfBuilder& b, const Writer&) { base(b); return b.gltf(); },
       "meshes[0].primitives[0]: more than the limit of 0 triangles", one_triangle},
      {"image larger than the limit", [&](GltfBuilder& b, const Writer&) {
         base(b);
         std::string image = test::png(1, 1, {1, 2, 3});
         // A PNG holds its width in bytes 16 to 19 and its height in bytes 20 to 23, highest byte
         // first, so 0 1 0 0 is 65536. The file still contains a single pixel: the size must be
         // refused by what the header claims.
         image[16] = image[20] = 0;  // 65536 x 65536 claimed in the header
         image[17] = image[21] = 1;
         image[18] = image[19] = image[22] = image[23] = 0;
         const int uv = b.floats({0, 0, 1, 0, 0, 1}, "VEC2", 2);
         b.doc["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = uv;
         b.doc["meshes"][0]["primitives"][0]["material"] = 0;
         b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
         b.doc["images"] = {{{"bufferView", b.view(image)}, {"mimeType", "image/png"}}};
         b.doc["textures"] = {{{"source", 0}}};
         return b.gltf();
       }, "images[0]: 65536 x 65536 pixels, more than the limit", {}},
      {"directional light of negative intensity", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["extensions"] = {{"KHR_lights_punctual", {{"lights", {{{"type", "directional"}, {"intensity", -1}}}}}}};
         b.node({{"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
         return b.gltf();
       }, "extensions.KHR_lights_punctual.lights[0].intensity: not a number >= 0", {}},
      {"negative emissive strength", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["meshes"][0]["primitives"][0]["material"] = 0;
         b.doc["materials"] = {{{"emissiveFactor", {1, 1, 1}},
                                {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", -2}}}}}}};
         return b.gltf();
       }, "materials[0].extensions.KHR_materials_emissive_strength.emissiveStrength: not a number >= 0", {}},
      {"emissive factor above 1", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["meshes"][0]["primitives"][0]["material"] = 0;
         b.doc["materials"] = {{{"emissiveFactor", {1, 2, 1}}}};
         return b.gltf();
       }, "materials[0].emissiveFactor: a value outside [0, 1]", {}},
      {"emissive texture without its texture coordinates", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["meshes"][0]["primitives"][0]["material"] = 0;
         // The valid scene's primitive has only POSITION. The message names the material's texture
         // and also the primitive, since the same material could be fine on another one.
         b.doc["materials"] = {{{"emissiveFactor", {1, 1, 1}}, {"emissiveTexture", {{"index", 0}, {"texCoord", 1}}}}};
         b.doc["images"] = {{{"bufferView", b.view(test::png(1, 1, {1, 2, 3}))}, {"mimeType", "image/png"}}};
         b.doc["textures"] = {{{"source", 0}}};
         return b.gltf();
       }, "materials[0].emissiveTexture: the primitive meshes[0].primitives[0] has no TEXCOORD_1", {}},
      {"a node that is its own child", [&](GltfBuilder& b, const Writer&) {
         base(b);
         // A walk that followed this would never end. The reader refuses a node the second time it
         // is reached.
         b.doc["nodes"][0]["children"] = {0};
         return b.gltf();
       }, "nodes[0].children[0]: node 0 is reached twice", {}},
      {"JSON nested too deep for the parser's stack", [&](GltfBuilder& b, const Writer&) {
         base(b);
         std::string text = b.gltf();
         // Takes off the document's closing brace, so that "extras" can be added as one more key,
         // and the last string puts the brace back. The brackets balance, so the text is
         // well-formed JSON and only its depth of 100000 is at fault.
         text.pop_back();
         return text + ",\"extras\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
       }, "room.gltf: JSON nested more than 128 levels deep", {}},
      {"profile index out of range", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.node({{"extensions", {{"EXT_lights_ies", {{"light", 3}}}}}});
         return b.gltf();
       }, "nodes[1].extensions.EXT_lights_ies.light: no EXT_lights_ies light 3", {}},
      {"housing_of not a number", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["nodes"][0]["extras"] = {{"housing_of", "lamp"}};
         return b.gltf();
       }, "nodes[0].extras.housing_of: not a node index", {}},
      {"housing_of not a whole number", [&](GltfBuilder& b, const Writer&) {
         base(b);
         // Cut to a whole number, 0.5 would become 0, which is a node of this file, so the value
         // has to be refused and not rounded.
         b.doc["nodes"][0]["extras"] = {{"housing_of", 0.5}};
         return b.gltf();
       }, "nodes[0].extras.housing_of: not a node index", {}},
      {"housing_of negative", [&](GltfBuilder& b, const Writer&) {
         base(b);
         // -1 is what a mesh without a housing carries in the scene, so it must not be taken from
         // a file as if it were a node.
         b.doc["nodes"][0]["extras"] = {{"housing_of", -1}};
         return b.gltf();
       }, "nodes[0].extras.housing_of: not a node index", {}},
      {"housing_of no node", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["nodes"][0]["extras"] = {{"housing_of", 7}};
         return b.gltf();
       }, "nodes[0].extras.housing_of: no node 7", {}},
      {"housing_of a node without a light", [&](GltfBuilder& b, const Writer&) {
         base(b);
         // The second node makes the index 1 valid. What remains wrong is that the node it names
         // has no light to be the housing of.
         b.node({{"name", "empty"}});
         b.doc["nodes"][0]["extras"] = {{"housing_of", 1}};
         return b.gltf();
       }, "nodes[0].extras.housing_of: node 1 carries no light", {}},
      {"a wrap mode that is none", [&](GltfBuilder& b, const Writer&) {
         textured(b, {{"index", 0}});
         b.doc["samplers"] = {{{"wrapS", 12345}}};
         b.doc["textures"][0]["sampler"] = 0;
         return b.gltf();
       }, "samplers[0].wrapS: 12345 is not a wrap mode", {}},
      {"a texture transform's offset of 3 numbers", [&](GltfBuilder& b, const Writer&) {
         textured(b, {{"index", 0}, {"extensions", {{"KHR_texture_transform", {{"offset", {0, 1, 2}}}}}}});
         return b.gltf();
       }, "materials[0].pbrMetallicRoughness.baseColorTexture.extensions.KHR_texture_transform.offset: not 2 numbers", {}},
      {"a texture transform's texCoord that the primitive lacks", [&](GltfBuilder& b, const Writer&) {
         // The transform's texCoord takes the place of the reference's, so set 2 is the one asked
         // for, although the primitive does have TEXCOORD_0.
         textured(b, {{"index", 0}, {"extensions", {{"KHR_texture_transform", {{"texCoord", 2}}}}}});
         return b.gltf();
       }, "materials[0].pbrMetallicRoughness.baseColorTexture: the primitive meshes[0].primitives[0] has no TEXCOORD_2", {}},
      {"an alphaMode that is none", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["meshes"][0]["primitives"][0]["material"] = 0;
         b.doc["materials"] = {{{"alphaMode", "CUTOUT"}}};
         return b.gltf();
       }, "materials[0].alphaMode: \"CUTOUT\" is not OPAQUE, MASK or BLEND", {}},
      {"a negative alphaCutoff", [&](GltfBuilder& b, const Writer&) {
         base(b);
         b.doc["meshes"][0]["primitives"][0]["material"] = 0;
         b.doc["materials"] = {{{"alphaMode", "MASK"}, {"alphaCutoff", -0.5}}};
         return b.gltf();
       }, "materials[0].alphaCutoff: not a number >= 0", {}},
      {"instance attributes of unequal counts", [&](GltfBuilder& b, const Writer&) {
         base(b);
         // A braced list is evaluated from left to right, so TRANSLATION becomes accessor 2 and
         // SCALE accessor 3, the number that the message quotes.
         instanced(b, {{"TRANSLATION", b.floats({0, 0, 0, 1, 1, 1}, "VEC3", 3)},
                       {"SCALE", b.floats({1, 1, 1}, "VEC3", 3)}});
         return b.gltf();
       }, "nodes[0].extensions.EXT_mesh_gpu_instancing.attributes.SCALE: accessor 3 has 1 elements, TRANSLATION has 2", {}},
      {"instances without attributes", [&](GltfBuilder& b, const Writer&) {
         base(b);
         instanced(b, json::object());
         return b.gltf();
       }, "nodes[0].extensions.EXT_mesh_gpu_instancing.attributes: none of TRANSLATION, ROTATION and SCALE", {}},
      {"a rotation of integers that are not normalized", [&](GltfBuilder& b, const Writer&) {
         base(b);
         // The shorts are left without the "normalized" flag, which GpuInstancesPlaceTheMeshOnce
         // sets for its own rotations.
         const int r = b.accessor(b.view(GltfBuilder::bytes_of(std::vector<std::int16_t>{0, 0, 0, 1})), 5122, 1, "VEC4");
         instanced(b, {{"ROTATION", r}});
         return b.gltf();
       }, "nodes[0].extensions.EXT_mesh_gpu_instancing.attributes.ROTATION: accessor 2 of integers is not normalized", {}},
      {"more instances than the limit", [&](GltfBuilder& b, const Writer&) {
         base(b);
         instanced(b, {{"TRANSLATION", b.floats({0, 0, 0, 1, 1, 1}, "VEC3", 3)}});
         return b.gltf();
       }, "nodes[0].extensions.EXT_mesh_gpu_instancing.attributes: more than the limit of 1 instances in the scene",
       one_instance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder root("bad");
    // The scene in a folder of its own, so "../" points into the
    // temporary folder too.
    const Writer write = [&](const std::string& name, const std::string& bytes) {
      root.write("scene/" + name, bytes);
    };
    GltfBuilder b;
    const std::string text = c.file(b, write);
    const auto scene = read_gltf(root.write("scene/room.gltf", text), c.limits);
    ASSERT_FALSE(scene) << "accepted";
    const std::string message = scene.error().text();
    // Two checks: the error names the file, and it names the place inside it. Cases whose message
    // repeats "room.gltf: " also pin down that the place follows the file name directly.
    EXPECT_NE(message.find("room.gltf: "), std::string::npos) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

// A JSON scene with "gltf": the file's lights join the scene's, each
// profile gets a run with alpha = multiplier x peak candela, and a light the
// JSON's own setup names is left to that entry. A directional light is no
// light of the library's: it joins the scene's directional lights, in lux.
TEST(GltfScene, JsonSceneCombinesWithTheFile) {
  TempFolder folder("json");
  // A profile of peak 250 cd.
  folder.write("p.ies", "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 0\n1 1 0\n0 45 90\n0\n250 100 0\n");
  // The lights come in the order of the nodes: a is 0, b is 1, the second a is 2 and the point
  // light c is 3. The sun takes no number here, and the JSON's own light follows as 4.
  GltfBuilder b;
  b.doc["extensionsUsed"] = {"EXT_lights_ies", "KHR_lights_punctual"};
  b.doc["extensions"] = {{"EXT_lights_ies", {{"lights", {{{"uri", "p.ies"}}}}}},
                         {"KHR_lights_punctual", {{"lights", {{{"type", "point"}, {"intensity", 7}},
                                                              {{"type", "directional"}, {"intensity", 3000}, {"color", {1, 0.5, 0.5}}}}}}}};
  b.doc["cameras"] = {{{"type", "perspective"}, {"perspective", {{"yfov", 0.7}, {"aspectRatio", 2}, {"znear", 0.1}}}}};
  b.node({{"camera", 0}, {"translation", {0, 1, 5}}});
  b.node({{"name", "a"}, {"extensions", {{"EXT_lights_ies", {{"light", 0}, {"multiplier", 2}}}}}});
  // Same profile and multiplier as the first "a", so nothing in the glTF file itself sets the two
  // apart. Only the JSON's setup, which names "b", keeps it out of the generated run.
  b.node({{"name", "b"}, {"extensions", {{"EXT_lights_ies", {{"light", 0}, {"multiplier", 2}}}}}});
  b.node({{"name", "a"}, {"extensions", {{"EXT_lights_ies", {{"light", 0}, {"multiplier", 3}}}}}});
  b.node({{"name", "c"}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
  b.node({{"name", "sun"}, {"rotation", rotation(-90, {1, 0, 0})}, {"extensions", {{"KHR_lights_punctual", {{"light", 1}}}}}});
  folder.write("room.gltf", b.gltf());

  // "mine" exists only in this JSON and "b" only in the glTF file, so the setup entry can be
  // resolved only once the lights of both are in one list.
  auto read = read_scene_file(folder.write("scene.json", R"({
    "gltf": "room.gltf",
    "lights": [{"name": "mine", "position": [0, 3, 0], "direction": [0, -1, 0]}],
    "directional_lights": [{"direction": [0, 0, -2], "illuminance": 100}],
    "setup": [{"file": "p.ies", "lights": ["mine", "b"]}]
  })"));
  ASSERT_TRUE(read) << read.error().text();
  const Scene& scene = *read;
  ASSERT_EQ(scene.lights.size(), 5u);
  EXPECT_EQ(scene.lights[2].name, "a (2)") << "names made unique";
  EXPECT_EQ(scene.width, 640);
  EXPECT_EQ(scene.height, 320) << "the glTF camera's aspect";
  // Generated runs first: (a, multiplier 2), (a (2), multiplier 3), the point light; then the JSON's.
  ASSERT_EQ(scene.setup.size(), 4u);
  EXPECT_EQ(scene.setup[0].lights, (std::vector<size_t>{0})) << "b is the JSON entry's";
  // The multiplier 2 times the profile's peak of 250 cd gives 500; the run for "a (2)" gets 3 *
  // 250 = 750. Different multipliers need different runs, as the alpha belongs to the run and not
  // to the light.
  EXPECT_FLOAT_EQ(scene.setup[0].run.color.a, 2 * 250.f);
  EXPECT_EQ(scene.setup[1].lights, (std::vector<size_t>{2}));
  EXPECT_FLOAT_EQ(scene.setup[1].run.color.a, 3 * 250.f);
  // A light from the file has no schedule, so its run starts at 0 and stops at a time too far off
  // to be reached.
  EXPECT_FLOAT_EQ(scene.setup[0].run.start, 0.f);
  EXPECT_GT(scene.setup[0].run.stop, 1e29f);
  EXPECT_FALSE(scene.setup[0].run.file.empty());
  EXPECT_EQ(scene.setup[2].lights, (std::vector<size_t>{3}));
  // A point light has no profile file. It gets one made in memory, the path stays empty, and its
  // intensity of 7 cd is the alpha.
  EXPECT_FLOAT_EQ(scene.setup[2].run.color.a, 7.f);
  EXPECT_TRUE(scene.setup[2].run.file.empty());
  EXPECT_FALSE(scene.setup[2].embedded.empty()) << "the point light's profile, in memory";
  // Indices into the combined list in the order in which the JSON names them: "mine" is 4 and "b"
  // is 1.
  EXPECT_EQ(scene.setup[3].lights, (std::vector<size_t>{4, 1}));
  ASSERT_EQ(scene.directional_lights.size(), 2u);
  // The file's directional light comes before the JSON's. Its direction is the node's -Z turned to
  // -Y, and its illuminance is 3000 lux times the colour (1, 0.5, 0.5).
  expect_near(scene.directional_lights[0].direction, {0, -1, 0});
  expect_near(scene.directional_lights[0].illuminance, {3000, 1500, 1500});
  // The JSON gave (0, 0, -2): the direction is brought to length 1, and its length does not change
  // the illuminance. The single number 100 counts for all three channels.
  expect_near(scene.directional_lights[1].direction, {0, 0, -1});
  expect_near(scene.directional_lights[1].illuminance, {100, 100, 100});

  // The JSON's camera and image win; a broken glTF file names both files.
  const auto own = read_scene_file(folder.write("own.json", R"({"gltf": "room.gltf", "image": {"width": 20, "height": 10},
    "camera": {"position": [0, 0, 5], "look_at": [0, 0, 0], "fov": 40}})"));
  ASSERT_TRUE(own) << own.error().text();
  EXPECT_EQ(own->width, 20);
  folder.write("bad.gltf", "{}");
  const auto bad = read_scene_file(folder.write("bad.json", R"({"gltf": "bad.gltf"})"));
  ASSERT_FALSE(bad) << "accepted";
  // The error passes through two readers, and each adds its own file: first the JSON with the key
  // "gltf", then the glTF file that it names.
  const std::string what = bad.error().text();
  EXPECT_NE(what.find("bad.json: gltf: "), std::string::npos) << what;
  EXPECT_NE(what.find("bad.gltf: "), std::string::npos) << what;
}

TEST(GltfScene, PunctualProfilesAndMemoryFiles) {
  GltfLight spot;
  spot.kind = GltfLightKind::spot;
  spot.inner_cone = 0.2;
  spot.outer_cone = 0.5;
  // Only the cone angles are set, and the spot becomes the text of a photometric profile, so that
  // it can be read by path like a measured one.
  const std::string text = punctual_profile(spot);
  auto file = MemoryFile::create(text, "spot");
  ASSERT_TRUE(file) << file.error().text();
  // Readable by path while the object lives, as the renderer reads it.
  std::ifstream in(file->path(), std::ios::binary);
  // Opened as binary so that line ends are compared as they were written. The extra parentheses
  // around the first iterator keep the line from being parsed as the declaration of a function.
  const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, text);
  // The path is copied first because the next line moves the object away. The new owner is
  // destroyed at the end of its block, and the path must then lead nowhere, which also shows that
  // the moved-from object does not keep the file open.
  const std::string path = file->path();
  { MemoryFile gone = std::move(*file); }
  EXPECT_FALSE(std::filesystem::exists(path)) << "closed with the object";
}

TEST(GltfScene, TheBundledOffice) {
  // Read straight from the source tree, not from a temporary folder, so the profiles that the
  // scene refers to must be there beside it.
  const auto scene = read_gltf(JUPO_SOURCE_DIR "/scenes/office.glb");
  ASSERT_TRUE(scene) << scene.error().text();
  EXPECT_GE(scene->triangles, 20000u);
  ASSERT_EQ(scene->cameras.size(), 2u);
  EXPECT_EQ(scene->cameras[0].name, "view");
  ASSERT_EQ(scene->lights.size(), 8u);
  ASSERT_EQ(scene->profiles.size(), 4u);
  for (const GltfProfile& p : scene->profiles) {
    // Each profile of this scene must come from a file of its own and not from embedded data. On
    // failure, `where` tells which one it is.
    ASSERT_TRUE(p.file) << p.where;
    EXPECT_TRUE(std::filesystem::is_regular_file(*p.file)) << *p.file;
  }
  EXPECT_EQ(scene->profiles[scene->lights.back().profile].format, 2) << "the EULUMDAT light by the extras convention";
  int textured = 0;
  // Adds 1 for each mesh that has a base texture; a comparison counts as 0 or 1 in a sum.
  for (const TriangleMesh& m : scene->meshes) textured += m.texture != nullptr;
  EXPECT_EQ(textured, 1);
  // Inside the room, lights below the ceiling and pointing down, each in a body of its own.
  for (const GltfLight& l : scene->lights) {
    EXPECT_LT(l.position.y, 2.8) << l.name;
    expect_near(l.direction, {0, -1, 0});
    // A mesh stores the node index of the light that it houses, so at least one mesh has to carry
    // this light's node.
    EXPECT_TRUE(std::any_of(scene->meshes.begin(), scene->meshes.end(),
                            [&](const TriangleMesh& m) { return m.housing == l.node; }))
        << l.name << " has no housing";
  }
  expect_near(scene->bounds_min, {-0.35, 0, 0});
  expect_near(scene->bounds_max, {6, 2.92, 4.5});
}

}  // namespace
}  // namespace renderer
