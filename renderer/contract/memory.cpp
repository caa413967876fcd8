/*
 * Serves allocation, string copies and releases from the C heap, with a map from each live address
 * to its size, origin and whether it is a string copy. Blocks enter the map through allocate_block
 * and leave it in release() or take_over(), before they are freed, so a second release finds no
 * entry and becomes a fault instead of a double free. The mutex guards the map and the counter,
 * not what the blocks hold.
 */
#include "renderer/contract/memory.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

#include "mi_host_functions.h"
#include "renderer/contract/faults.h"
#include "renderer/contract/session.h"

namespace renderer {

Memory::~Memory() {
  for (const auto& [address, block] : blocks_) std::free(const_cast<void*>(address));
}

void* Memory::allocate_block(const char* file, int line, std::size_t size, bool is_copy) {
  // A size of 0 still asks for one byte, so that null means failure and the block has an address
  // of its own as its key.
  void* block = std::calloc(1, size ? size : 1);
  if (!block) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_[block] = Block{size, file ? file : "?", line, is_copy};
  ++allocations_;
  return block;
}

void* Memory::allocate(const char* file, int line, std::size_t size) {
  return allocate_block(file, line, size, false);
}

char* Memory::duplicate(const char* file, int line, const char* text) {
  if (!text) return nullptr;
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(allocate_block(file, line, length + 1, true));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

void Memory::release(const char* file, int line, void* block) {
  if (!block) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entry goes before the free: once freed, the address can come back from another thread's
    // allocation, and a later erase would drop that new entry.
    if (blocks_.erase(block) == 0) {
      // Not ours, or released before: freeing it would corrupt the heap.
      faults_.report(fmt::format("release of a block that is not live renderer memory at {}:{}",
                                 file ? file : "?", line));
      return;
    }
  }
  std::free(block);
}

std::optional<std::string> Memory::take_over(const char* text, const char* call) {
  if (!text) return std::nullopt;
  bool is_copy = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = blocks_.find(text);
    // A live block from allocate() is no copy either: it keeps its entry and its owner still has
    // to release it.
    is_copy = found != blocks_.end() && found->second.is_copy;
    if (is_copy) blocks_.erase(found);
  }
  if (!is_copy) {
    // A literal, a freed copy or the caller's own buffer: reading it is all
    // the renderer dares, and the caller broke the contract.
    faults_.report(fmt::format("{} was handed a string that is not a live renderer copy", call));
    return std::string(text);
  }
  std::string taken(text);
  std::free(const_cast<char*>(text));
  return taken;
}

std::vector<std::string> Memory::live_blocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines;
  for (const auto& [address, block] : blocks_)
    lines.push_back(fmt::format("{}:{}, {} bytes", block.file, block.line, block.size));
  return lines;
}

std::size_t Memory::allocation_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allocations_;
}

}  // namespace renderer

using renderer::Session;

extern "C" {

void* mi_mem_int_allocate(const char* file, int line, int size) {
  // A negative size is refused before the cast, which would turn -1 into the largest std::size_t.
  return size < 0 ? nullptr : Session::current().memory().allocate(file, line, static_cast<std::size_t>(size));
}

void mi_mem_int_release(const char* file, int line, void* block) { Session::current().memory().release(file, line, block); }

char* mi_mem_int_strdup(const char* file, int line, const char* text) {
  return Session::current().memory().duplicate(file, line, text);
}

}  // extern "C"
