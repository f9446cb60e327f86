#pragma once

#include <string>
#include <string_view>

namespace ttt {

// Gives the file at `path` exactly `content`, so that a failure at any point leaves the old file whole: the
// content goes to a temporary file beside it, reaches the disk, and only then takes the old file's name.
// Throws std::system_error (a std::runtime_error) naming the step that failed; the temporary file is removed.
void ReplaceFile(const std::string& path, std::string_view content);

}  // namespace ttt
