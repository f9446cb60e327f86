/*
 * Writes the new content under a temporary name, flushes it, renames it over the old file and then
 * syncs the folder. The flush must come before the rename, or a power cut could leave the final
 * name on incomplete data. The temporary name is fixed for each path, so two saves to the same
 * path must not overlap.
 */
#include "menus/ReplaceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace ttt {

namespace {

// Takes the error number as an argument because the unlink may change errno.
[[noreturn]] void Fail(int error, const std::string& what, const std::string& temp) {
  ::unlink(temp.c_str());
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view content) {
  const std::string temp = path + ".tmp";
  // Without waiting: a FIFO left under the temporary name must fail the save, not hold the game.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + temp);
  // One write may take only part of the content: if 60 of 100 bytes are written, the next round
  // offers the remaining 40.
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns zero sets no errno, so it is reported as an I/O error.
      const int error = written < 0 ? errno : EIO;
      ::close(fd);
      Fail(error, "cannot write " + temp, temp);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    Fail(error, "cannot flush " + temp, temp);
  }
  if (::close(fd) != 0) Fail(errno, "cannot close " + temp, temp);
  if (std::rename(temp.c_str(), path.c_str()) != 0) Fail(errno, "cannot replace " + path, temp);
  const std::size_t slash = path.find_last_of('/');
  // The folder is "." for "a.sav", "/" for "/a.sav" and "data" for "data/a.sav".
  SyncFolder(slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash));
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open the folder " + folder);
  const int synced = ::fsync(fd);
  // Saved before the close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (synced != 0 && error != EINVAL) {
    throw std::system_error(error, std::generic_category(), "cannot sync the folder " + folder);
  }
}

}  // namespace ttt
