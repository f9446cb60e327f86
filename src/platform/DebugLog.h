#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ttt {

// The game's debug log: fixed English lines at two levels. Tests read the captured entries.
// Writing is safe from any thread (advert events arrive on the advertising service's own).
class DebugLog {
 public:
  enum class Level { Info, Error };
  struct Entry {
    Level level;
    std::string text;
  };

  // Each entry is also written, one per line, to `echo` when it is set.
  explicit DebugLog(std::ostream* echo = nullptr) : echo_(echo) {}

  void Info(std::string_view text) { Write(Level::Info, text); }
  void Error(std::string_view text) { Write(Level::Error, text); }

  // A copy, so that a reader on one thread never sees a write from another half done.
  std::vector<Entry> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // Number of entries whose text is exactly `text`.
  int Count(std::string_view text) const;
  // Number of entries whose text starts with `prefix`.
  int CountStartingWith(std::string_view prefix) const;
  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  void Write(Level level, std::string_view text);

  std::ostream* echo_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace ttt
