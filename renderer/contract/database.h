// The stand-in renderer's scene database: elements by tag, their names,
// pins and open edits.
//
// Scene construction is single-threaded; while rendering the database is
// only read, so the hot path takes no lock. Records live at stable
// addresses until reset().
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "mi_records.h"
#include "mi_types.h"

namespace photometry {
class ProfileCells;
struct LuminousOpening;
}

namespace renderer {

class Faults;

// What sampling a light profile reads: immutable, shared by all threads.
class ProfileSampler {
 public:
  virtual ~ProfileSampler() = default;
  // [any rendering thread] Relative intensity (peak 1) towards a direction
  // in the table's frame: z the photometric axis, x horizontal angle 0, y
  // horizontal angle 90. Need not be normalised.
  virtual float relative(double x, double y, double z) const noexcept = 0;
  virtual double peak_candela() const noexcept = 0;
  // The same relative intensity read straight from a table's cells, when the sampler has them:
  // what a rendering thread's sample calls, without a virtual call per sample.
  virtual const photometry::ProfileCells* cells() const noexcept { return nullptr; }
  // The luminous opening the profile's file declares, in the table's frame; null: none.
  virtual const photometry::LuminousOpening* opening() const noexcept { return nullptr; }
};

// In the order of Element::Payload's alternatives.
enum class ElementKind { String, Light, Instance, LightProfile, FunctionDecl, Function, Value };
const char* kind_name(ElementKind kind);

// One declared parameter with its place in the parameter block.
struct DeclaredParameter {
  std::string name;
  int type = 0;          // miParamType of the value or of an array's elements
  bool is_array = false; // laid out as start index, count, elements
  int offset = 0;        // bytes from the block's start
};

// What each kind of element holds, one struct per kind.
struct StringData {
  std::string text;
};

struct LightData {
  miLight record{};
};

struct InstanceData {
  miInstance record{};
};

struct DeclarationData {
  miFunction_decl record{};
  std::string name;
  std::vector<DeclaredParameter> parameters;
  std::string text;      // what record.declaration points at
  const DeclaredParameter* find(const std::string& parameter) const;
};

struct FunctionData {
  miFunction record{};
  std::vector<std::uint32_t> words;  // parameter block, then the connection words
  int array_capacity = 0;            // elements room behind the block's array, if any
};

struct ProfileData {
  miLight_profile record{};
  std::string file;                          // resolved when the profile was made
  std::shared_ptr<const ProfileSampler> sampler; // what sampling reads; null for none
};

// What a connected parameter evaluates to.
struct ValueData {
  std::vector<std::uint32_t> words;
};

// One element: its name, its accounting, and the payload of its kind. The
// payload is reached through as<T>(), which gives null for an element of
// another kind.
class Element {
 public:
  using Payload = std::variant<StringData, LightData, InstanceData, ProfileData, DeclarationData, FunctionData,
                               ValueData>;

  explicit Element(ElementKind kind);  // with that kind's empty payload
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  ElementKind kind() const noexcept { return static_cast<ElementKind>(payload_.index()); }
  template <class T>
  T* as() noexcept {
    return std::get_if<T>(&payload_);
  }
  template <class T>
  const T* as() const noexcept {
    return std::get_if<T>(&payload_);
  }
  void* record();        // what mi_db_access and mi_scene_edit give

  std::string name;      // empty: unnamed
  std::atomic<int> pins{0};
  std::atomic<int> edits{0};

 private:
  Payload payload_;
};

class Database {
 public:
  // Contract faults (a call against its declaration...) are reported there.
  explicit Database(Faults& faults) : faults_(faults) {}
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Elements. A name already taken is refused (0) by the named variants.
  miTag add(ElementKind kind, const std::string& name = {});
  Element* find(miTag tag) const;
  Element* find(miTag tag, ElementKind kind) const;
  // The payload of the element of that tag; null when there is none or it
  // is of another kind.
  template <class T>
  T* find_as(miTag tag) const {
    Element* element = find(tag);
    return element ? element->as<T>() : nullptr;
  }
  miTag lookup(const std::string& name) const;
  const char* name_of(miTag tag) const;   // null when unnamed or unknown
  bool set_name(miTag tag, const std::string& name);
  std::size_t size() const { return elements_.size(); }

  // Convenience for scenes and tests.
  miTag add_string(const std::string& text, const std::string& name = {});
  miTag add_light(const miLight& light, const std::string& name);
  miTag add_instance(miTag item, const std::string& name);

  // Declarations and calls, shared by the scene-construction calls and the
  // renderer's own scene building.
  miTag declare(const std::string& name, int result_type, const std::vector<DeclaredParameter>& params,
                int version, int apply);
  // A parameter value, typed by the declaration.
  struct Value {
    std::string parameter;
    int type = 0;
    std::vector<std::uint32_t> words;  // the value's bytes, as stored in the block
    std::vector<miTag> array;          // for an array parameter: all elements
    int array_start = 0;               // for an array parameter: the start index
    int array_count = -1;              // for an array parameter: the count; -1: all from the start
    std::optional<std::vector<std::uint32_t>> connected;  // evaluates to this instead
  };
  // Lays out a call's parameter block from its declaration. With existing
  // set, that call's values are replaced in place and its tag kept. Errors
  // (unknown parameter, wrong type) are contract faults and give 0.
  miTag define_call(miTag decl, const std::vector<Value>& values, miTag existing = miNULLTAG);

  // Accounting: what is pinned or open now, one line each.
  std::vector<std::string> open_pins() const;
  std::vector<std::string> open_edits() const;

  // Forgets every element (between tests, and between scenes).
  void reset();

 private:
  Faults& faults_;
  std::vector<std::unique_ptr<Element>> elements_;  // tag = index + 1
  std::unordered_map<std::string, miTag> names_;
};

// Value helpers.
Database::Value scalar_value(const std::string& name, float v);
Database::Value boolean_value(const std::string& name, bool v);
Database::Value integer_value(const std::string& name, int v);
Database::Value color_value(const std::string& name, miColor c);
Database::Value tag_value(const std::string& name, int type, miTag tag);
Database::Value tag_array_value(const std::string& name, int type, std::vector<miTag> tags,
                                int start = 0, int count = -1);

// Size of a parameter of this type in the block.
int parameter_size(int type);

}  // namespace renderer
