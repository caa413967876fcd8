#include "renderer/images/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace renderer {
namespace {
std::string errno_text(int error) { return std::generic_category().message(error); }
}  // namespace

AtomicFile::AtomicFile(const std::filesystem::path& target) : target_(target) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
    temp_ = folder / ("." + target.filename().string() + suffix);
    // 0666 under the umask, as the target would get if written directly.
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      fail("cannot create a temporary file in " + folder.string() + ": " + errno_text(errno));
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp_.c_str());
      fail("cannot open a temporary file: " + errno_text(error));
    }
    return;
  }
  fail("cannot find a free temporary file name in " + folder.string());
}

AtomicFile::~AtomicFile() {
  if (file_) std::fclose(file_);
  if (!committed_) ::unlink(temp_.c_str());
}

void AtomicFile::write(const void* data, std::size_t size) {
  if (std::fwrite(data, 1, size, file_) != size) fail("cannot write: " + errno_text(errno));
}

void AtomicFile::commit() {
  // Errors of buffered writes (a full disk) show only here.
  const bool flushed = std::fflush(file_) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(file_) == 0;
  const int close_error = errno;
  file_ = nullptr;
  if (!flushed) fail("cannot write: " + errno_text(flush_error));
  if (!closed) fail("cannot write: " + errno_text(close_error));
  if (::rename(temp_.c_str(), target_.c_str()) != 0)
    fail("cannot rename the temporary file into place: " + errno_text(errno));
  committed_ = true;
}

void AtomicFile::fail(const std::string& what) const { throw FileWriteError(Error{target_.string(), 0, what}); }

}  // namespace renderer
