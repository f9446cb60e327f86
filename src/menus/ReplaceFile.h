#pragma once

#include <string>
#include <string_view>

namespace ttt {

// Gives the file at `path` exactly `content`, so that a failure at any point leaves the old file whole: the
// content goes to a temporary file beside it, reaches the disk, takes the old file's name, and the folder is synced
// so that the new name survives a power cut too. Throws std::system_error (a std::runtime_error) naming the step
// that failed; the temporary file is removed.
void ReplaceFile(const std::string& path, std::string_view content);

// Makes the folder's entries (a file just renamed into it) reach the disk. Throws std::system_error when the folder
// cannot be opened or synced; a file system that cannot sync folders counts as done.
void SyncFolder(const std::string& folder);

}  // namespace ttt
