// The scene file's calculation grids.

#include "renderer/scenes/scene_file_reader.h"



namespace renderer::scene_file_detail {

// Reads one grid from its JSON object: an origin, two spanning vectors, the point counts and a
// unit normal. Names are compared with scene.grids, so grids must be added there as they are read
// for duplicates to be found.
SceneGrid SceneReader::read_grid(const json& v, const std::string& path, const Scene& scene) const {
  expect_object(v, path);
  allow_keys(v, path, {"name", "origin", "u", "v", "counts", "normal"});
  SceneGrid grid;
  grid.name = unique_name(v, path, scene.grids, "grid");
  grid.origin = vec3(require(v, path, "origin"), member(path, "origin"));
  grid.u = nonzero_vec3(require(v, path, "u"), member(path, "u"));
  grid.v = nonzero_vec3(require(v, path, "v"), member(path, "v"));
  // With both vectors normalised, the length is the sine of the angle between them, so the 1e-6
  // limit works alike for short and long edges.
  const Vec3 across = cross(normalize(grid.u), normalize(grid.v));
  if (length(across) < 1e-6) fail(member(path, "v"), "parallel to u");
  const json& counts = require(v, path, "counts");
  const std::string counts_path = member(path, "counts");
  if (!counts.is_array() || counts.size() != 2) fail(counts_path, "expected an array of 2 integers");
  grid.nu = integer(counts[0], element(counts_path, 0));
  grid.nv = integer(counts[1], element(counts_path, 1));
  if (grid.nu < 1) fail(element(counts_path, 0), "must be at least 1");
  if (grid.nv < 1) fail(element(counts_path, 1), "must be at least 1");
  // Multiplied in 64 bits, since 65536 by 65536 would overflow an int before the comparison.
  if (static_cast<long long>(grid.nu) * grid.nv > kMaxGridPoints)
    fail(counts_path, "more than {} points", kMaxGridPoints);
  // The default follows the right hand: u along x and v along y give +z, and swapping them gives
  // -z.
  grid.normal = normalize(across);
  if (const json* n = find(v, "normal")) grid.normal = normalize(nonzero_vec3(*n, member(path, "normal")));
  return grid;
}

}  // namespace renderer::scene_file_detail
