// A file written under a temporary name beside its target and renamed onto
// it once complete, so that a failure leaves the target as it was and no
// temporary file behind.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace renderer {

// A failed write; the message starts with the target's path.
struct FileWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class AtomicFile {
 public:
  // Creates the temporary file beside target. Throws FileWriteError.
  explicit AtomicFile(const std::filesystem::path& target);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Uncommitted, the temporary file is removed.
  ~AtomicFile();

  FILE* get() const { return file_; }
  const std::filesystem::path& target() const { return target_; }
  // Throws FileWriteError.
  void write(const void* data, std::size_t size);
  // Flushes, closes and renames onto the target. Throws FileWriteError.
  void commit();

 private:
  [[noreturn]] void fail(const std::string& what) const;

  std::filesystem::path target_, temp_;
  FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace renderer
