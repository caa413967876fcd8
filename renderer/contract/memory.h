// Renderer memory: what mi_mem_int_allocate, mi_mem_int_strdup and
// mi_mem_int_release serve, with accounting. Every live block is known, so a
// release of a foreign or already released block, a leak, or a string
// handed over that is not a renderer copy is caught.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace renderer {

class Faults;

class Memory {
 public:
  // Faults are reported there.
  explicit Memory(Faults& faults) : faults_(faults) {}
  // Blocks still live are freed (and were reported by the audit before).
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // [any thread]
  void* allocate(const char* file, int line, std::size_t size);
  char* duplicate(const char* file, int line, const char* text);
  void release(const char* file, int line, void* block);

  // [scene construction] Takes over a string that a scene-construction call
  // was handed: it must be a live copy made by duplicate(), which is released
  // here. Anything else is a contract fault naming the call. Null gives none.
  std::optional<std::string> take_over(const char* text, const char* call);

  // Blocks allocated and not yet released, one line each ("file:line, N bytes").
  std::vector<std::string> live_blocks() const;
  // Number of allocations ever made; a hot path that allocates shows here.
  std::size_t allocation_count() const;

 private:
  struct Block {
    std::size_t size;
    const char* file;  // a source file name literal of the caller
    int line;
    bool is_copy;      // made by duplicate()
  };
  void* allocate_block(const char* file, int line, std::size_t size, bool is_copy);

  Faults& faults_;
  mutable std::mutex mutex_;
  std::unordered_map<const void*, Block> blocks_;
  std::size_t allocations_ = 0;
};

}  // namespace renderer
