#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ttt {

// The game's debug log: fixed English lines at two levels. Tests read the captured entries.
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

  const std::vector<Entry>& Entries() const { return entries_; }
  // Number of entries whose text is exactly `text`.
  int Count(std::string_view text) const;
  // Number of entries whose text starts with `prefix`.
  int CountStartingWith(std::string_view prefix) const;
  void Clear() { entries_.clear(); }

 private:
  void Write(Level level, std::string_view text);

  std::ostream* echo_;
  std::vector<Entry> entries_;
};

}  // namespace ttt
