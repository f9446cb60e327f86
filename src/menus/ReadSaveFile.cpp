#include "menus/ReadSaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ttt {

namespace {

// An open file descriptor, closed on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

SaveFileText Unreadable(std::string reason) { return {SaveFileText::Kind::Unreadable, {}, std::move(reason)}; }

// Opens the file without waiting for a writer, in case something other than a regular file took its place.
int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

SaveFileText ReadSaveFile(const std::string& path, std::size_t maxBytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return Unreadable(std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) return Unreadable("it is not a regular file");
  const Descriptor fd(OpenForReading(path));
  if (fd.get() < 0) return Unreadable(std::strerror(errno));
  if (::fstat(fd.get(), &info) != 0) return Unreadable(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Unreadable("it is not a regular file");
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) return {SaveFileText::Kind::TooLarge, {}, {}};

  // One byte more than the bound tells a file that grew meanwhile from one that fits.
  std::string text(maxBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Unreadable(std::strerror(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > maxBytes) return {SaveFileText::Kind::TooLarge, {}, {}};
  text.resize(filled);
  return {SaveFileText::Kind::Text, std::move(text), {}};
}

std::string WhyNotToReplace(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? std::string() : std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  const Descriptor fd(OpenForReading(path));
  if (fd.get() < 0) return std::strerror(errno);
  return {};
}

}  // namespace ttt
