#include "renderer/contract/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "renderer/contract/faults.h"

namespace renderer::memory {
namespace {

struct Block {
  std::size_t size;
  const char* file;  // a source file name literal of the caller
  int line;
  bool is_copy;      // made by duplicate()
};

std::mutex g_mutex;
std::unordered_map<const void*, Block> g_blocks;
std::size_t g_allocations = 0;

void* allocate_block(const char* file, int line, std::size_t size, bool is_copy) {
  void* block = std::calloc(1, size ? size : 1);
  if (!block) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_blocks[block] = Block{size, file ? file : "?", line, is_copy};
  ++g_allocations;
  return block;
}

}  // namespace

void* allocate(const char* file, int line, std::size_t size) {
  return allocate_block(file, line, size, false);
}

char* duplicate(const char* file, int line, const char* text) {
  if (!text) return nullptr;
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(allocate_block(file, line, length + 1, true));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

void release(const char* file, int line, void* block) {
  if (!block) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_blocks.erase(block) == 0) {
      // Not ours, or released before: freeing it would corrupt the heap.
      report_fault(std::string("release of a block that is not live renderer memory at ") +
                   (file ? file : "?") + ":" + std::to_string(line));
      return;
    }
  }
  std::free(block);
}

std::optional<std::string> take_over(const char* text, const char* call) {
  if (!text) return std::nullopt;
  bool is_copy = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_blocks.find(text);
    is_copy = found != g_blocks.end() && found->second.is_copy;
    if (is_copy) g_blocks.erase(found);
  }
  if (!is_copy) {
    // A literal, a freed copy or the caller's own buffer: reading it is all
    // the renderer dares, and the caller broke the contract.
    report_fault(std::string(call) + " was handed a string that is not a live renderer copy");
    return std::string(text);
  }
  std::string taken(text);
  std::free(const_cast<char*>(text));
  return taken;
}

std::vector<std::string> live_blocks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> lines;
  for (const auto& [address, block] : g_blocks)
    lines.push_back(std::string(block.file) + ":" + std::to_string(block.line) + ", " +
                    std::to_string(block.size) + " bytes");
  return lines;
}

std::size_t allocation_count() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_allocations;
}

}  // namespace renderer::memory
