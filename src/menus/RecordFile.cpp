/*
 * Puts the rules for protecting the player's existing file around the plain replace: a file that
 * cannot be read is not overwritten, and a broken one is renamed, not deleted.
 */
#include "menus/RecordFile.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "menus/ReplaceFile.h"

namespace ttt {

void SaveRecordFile(const std::string& path, const std::string& name, const std::string& json) {
  // Checked first because the rename inside ReplaceFile needs rights on the folder only, and would
  // replace even an unreadable file.
  if (const std::string why = WhyNotToReplace(path); !why.empty()) {
    throw std::runtime_error(name + " is left as it is (" + why + ")");
  }
  ReplaceFile(path, json);
}

std::string KeepBrokenFileAside(const std::string& path) {
  namespace fs = std::filesystem;
  constexpr int kMostCopies = 99;
  for (int n = 1; n <= kMostCopies; ++n) {
    const std::string candidate = path + ".bad" + (n == 1 ? std::string() : std::to_string(n));
    std::error_code error;
    // The link itself is examined, so a dangling link also counts as taken; the rename would
    // otherwise replace it.
    if (fs::exists(fs::symlink_status(candidate, error))) continue;
    fs::rename(path, candidate, error);
    return error ? std::string() : fs::path(candidate).filename().string();
  }
  return {};
}

}  // namespace ttt
