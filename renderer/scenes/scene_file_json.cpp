// JSON for the scene file: parsing that names duplicate keys, and values
// checked and read as their types, each fault named by its JSON path.

#include "renderer/scenes/scene_file_reader.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <regex>
#include <set>

namespace renderer::scene_file_detail {

// Parses the scene text into a JSON tree with duplicate keys refused, then reads values of that
// tree as checked C++ types. The checks build on each other: scalar and coordinate start from
// number, vec3 from coordinate and nonzero_vec3 from vec3, so a value passes the looser tests
// first. A fault throws Invalid with the value's path, so a caller that gets a result back can use
// it without testing it again.
json parse_json(const std::string& text, const std::string& name) {
  struct Frame {
    bool array;
    std::string key;  // object: the current member
    // Starts at -1 because it is raised when an element begins, which makes the first one 0.
    long index = -1;  // array: the current element
    std::set<std::string> keys;
  };
  std::vector<Frame> frames;
  // Joins the open frames from the outermost in: key "lights", then index 2, then key "name" gives
  // lights[2].name. It is called on a key event, when each enclosing array has already counted an
  // element, so the cast does not meet -1.
  auto path_of = [&frames] {
    std::string path;
    for (const Frame& f : frames)
      path = f.array ? element(path, static_cast<size_t>(f.index)) : member(path, f.key);
    return path;
  };
  auto callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // A container is itself an element of the array around it, so the parent is counted before
        // the push puts a new frame on top.
        if (!frames.empty() && frames.back().array) ++frames.back().index;
        frames.push_back(Frame{event == json::parse_event_t::array_start, {}, -1, {}});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        frames.pop_back();
        break;
      case json::parse_event_t::key: {
        Frame& top = frames.back();
        top.key = parsed.get<std::string>();
        // The set belongs to one object, so the same key in a sibling or nested object is no
        // duplicate. The key is stored in the frame first, so that the path ends with it.
        if (!top.keys.insert(top.key).second) invalid(name, fmt::format("{}: duplicate key", path_of()));
        break;
      }
      case json::parse_event_t::value:
        // Scalars raise no start event and are counted here; a member of an object needs nothing,
        // as its key event has set the place.
        if (!frames.empty() && frames.back().array) ++frames.back().index;
        break;
    }
    // Returning false would make the library drop the value from the tree.
    return true;
  };
  try {
    // Invalid thrown by the callback is not a json::exception, so it passes the handler below
    // unchanged.
    return json::parse(text, callback);
  } catch (const json::exception& e) {
    // A syntax error (with line and column) or a number beyond a double.
    // Drop the library's "[json.exception.parse_error.101] " prefix; a
    // syntax error's line becomes the error's.
    std::string what = e.what();
    const size_t end = what.find("] ");
    if (what.rfind("[json.exception.", 0) == 0 && end != std::string::npos) what.erase(0, end + 2);
    std::smatch at;
    if (std::regex_match(what, at, std::regex("parse error at line ([0-9]+), (column [0-9]+: .*)")))
      invalid(name, fmt::format("parse error at {}", at[2].str()), std::stoi(at[1].str()));
    invalid(name, what);
  }
}

void SceneReader::expect_object(const json& v, const std::string& path) const {
  if (!v.is_object()) fail(path, "expected an object");
}

void SceneReader::expect_array(const json& v, const std::string& path) const {
  if (!v.is_array()) fail(path, "expected an array");
}

void SceneReader::allow_keys(const json& obj, const std::string& path, std::initializer_list<std::string_view> keys) const {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (std::string_view k : keys) known = known || it.key() == k;
    if (!known) fail(member(path, it.key()), "unknown key");
  }
}

// The reference points into obj, so it must not outlive the parsed tree.
const json& SceneReader::require(const json& obj, const std::string& path, const char* key) const {
  const json* v = find(obj, key);
  if (!v) fail(member(path, key), "missing");
  return *v;
}

double SceneReader::number(const json& v, const std::string& path) const {
  if (!v.is_number()) fail(path, "expected a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) fail(path, "must be finite");
  return d;
}

// Parameters of the setup shader are 32-bit floats.
float SceneReader::scalar(const json& v, const std::string& path) const {
  const double d = number(v, path);
  // Tested before the cast, because converting a double beyond the float range is undefined; 1e39
  // is refused here.
  if (std::abs(d) > FLT_MAX) fail(path, "out of the range of a float");
  return static_cast<float>(d);
}

int SceneReader::integer(const json& v, const std::string& path) const {
  // Goes by how the number was written: 3 is accepted, 3.0 is not.
  if (!v.is_number_integer()) fail(path, "expected an integer");
  // Values stored as unsigned are compared as unsigned; read as signed, 18446744073709551615 would
  // turn into -1 and pass.
  const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT32_MAX
                                           : v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX;
  if (!fits) fail(path, "out of the 32-bit range");
  return static_cast<int>(v.get<std::int64_t>());
}

bool SceneReader::boolean(const json& v, const std::string& path) const {
  if (!v.is_boolean()) fail(path, "expected true or false");
  return v.get<bool>();
}

std::string SceneReader::string(const json& v, const std::string& path) const {
  if (!v.is_string()) fail(path, "expected a string");
  return v.get<std::string>();
}

double SceneReader::coordinate(const json& v, const std::string& path) const {
  const double d = number(v, path);
  if (std::abs(d) > kMaxCoordinate) fail(path, "must be within -1e15 to 1e15");
  return d;
}

Vec3 SceneReader::vec3(const json& v, const std::string& path) const {
  if (!v.is_array() || v.size() != 3) fail(path, "expected an array of 3 numbers");
  return {coordinate(v[0], element(path, 0)), coordinate(v[1], element(path, 1)), coordinate(v[2], element(path, 2))};
}

Vec3 SceneReader::nonzero_vec3(const json& v, const std::string& path) const {
  const Vec3 r = vec3(v, path);
  // Callers normalise the result, and a zero vector has no direction to keep.
  if (length(r) == 0) fail(path, "must not be zero");
  return r;
}

fs::path SceneReader::path_value(const json& v, const std::string& path) const {
  const std::string text = string(v, path);
  if (text.empty()) fail(path, "must not be empty");
  const fs::path p(text);
  // A relative path counts from folder_, not from the working directory, and ".." is resolved in
  // the text alone: "../c.ies" in /a/b gives /a/c.ies.
  return p.is_absolute() ? p : (folder_ / p).lexically_normal();
}

}  // namespace renderer::scene_file_detail
