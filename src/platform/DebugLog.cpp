/*
 * Appends entries under one mutex, echoing each to the stream when there is one, and counts the
 * kept entries by exact text or by prefix.
 */
#include "platform/DebugLog.h"

#include <algorithm>

namespace ttt {

namespace {
// A long run keeps only its recent lines in memory.
constexpr std::size_t kKeptEntries = 10000;
}  // namespace

void DebugLog::Write(Level level, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (echo_ != nullptr) {
    *echo_ << text << '\n';
    echo_->flush();
  }
  // At 10000 entries the oldest 5000 go in one erase, so shifting the rest happens once per 5000
  // writes; later counts cover only what remains.
  if (entries_.size() >= kKeptEntries) entries_.erase(entries_.begin(), entries_.begin() + kKeptEntries / 2);
  entries_.push_back(Entry{level, std::string(text)});
}

int DebugLog::Count(std::string_view text) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.text == text; }));
}

int DebugLog::CountStartingWith(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.text.starts_with(prefix); }));
}

}  // namespace ttt
