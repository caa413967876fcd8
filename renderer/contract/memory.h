// Renderer memory: what mi_mem_int_allocate, mi_mem_int_strdup and
// mi_mem_int_release serve, with accounting. Every live block is known, so a
// release of a foreign or already released block, a leak, or a string
// handed over that is not a renderer copy is caught.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace renderer::memory {

// [any thread]
void* allocate(const char* file, int line, std::size_t size);
char* duplicate(const char* file, int line, const char* text);
void release(const char* file, int line, void* block);

// [scene construction] Takes over a string that a scene-construction call
// was handed: it must be a live copy made by duplicate(), which is released
// here. Anything else is a contract fault naming the call. Null gives none.
std::optional<std::string> take_over(const char* text, const char* call);

// Blocks allocated and not yet released, one line each ("file:line, N bytes").
std::vector<std::string> live_blocks();
// Number of allocations ever made; a hot path that allocates shows here.
std::size_t allocation_count();

}  // namespace renderer::memory
