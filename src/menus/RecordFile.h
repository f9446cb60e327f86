#pragma once

#include <string>
#include <vector>

#include "menus/ReadSaveFile.h"
#include "menus/SaveFormat.h"
#include "platform/DebugLog.h"

namespace ttt {

// The saved records the game writes stay far below this; anything longer was not written by it.
inline constexpr std::size_t kMaxRecordFileBytes = 4096;

// Gives the file at `path` (called `name` in messages) exactly `json`, replacing it only once the new text is safely
// on disk. Throws std::runtime_error when it cannot be written, or when the file in its place is one the game could
// not read (no right to read it, not a regular file); the old file then stays as it was.
void SaveRecordFile(const std::string& path, const std::string& name, const std::string& json);

// Moves a file that cannot be read as its record aside, to the first free "<path>.bad", "<path>.bad2", ..., so
// that the player's data can still be recovered by hand; returns the new name, or empty when it stayed in place.
std::string KeepBrokenFileAside(const std::string& path);

// The record stored at `path`, or a default one when there is none. A file that cannot be read as the record (also
// one longer than `maxBytes`) gives the defaults and is kept aside (KeepBrokenFileAside); a file this
// process may not read, or that is not a regular file, gives the defaults and is left alone; values out of range
// take their defaults. Each logs an error naming the file.
template <class Record, class Parse>
Record LoadRecordFile(const std::string& path, const std::string& name, DebugLog& log, Parse parse,
                      std::size_t maxBytes = kMaxRecordFileBytes) {
  SaveFileText file = ReadSaveFile(path, maxBytes);
  switch (file.kind) {
    case SaveFileText::Kind::Missing:
      return Record{};
    case SaveFileText::Kind::Unreadable:
      log.Error(name + " cannot be read (" + file.reason + "); using the defaults and leaving it as it is");
      return Record{};
    case SaveFileText::Kind::TooLarge:
    case SaveFileText::Kind::Text:
      break;
  }
  try {
    if (file.kind == SaveFileText::Kind::TooLarge) {
      throw BrokenRecord("it is longer than " + std::to_string(maxBytes) + " bytes");
    }
    std::vector<std::string> problems;
    Record record = parse(file.text, problems);
    for (const std::string& line : problems) log.Error(name + ": " + line);
    return record;
  } catch (const BrokenRecord& broken) {
    const std::string kept = KeepBrokenFileAside(path);
    log.Error(name + " is unusable (" + broken.what() + "); using the defaults" +
              (kept.empty() ? std::string(" and leaving it in place") : "; it is kept as " + kept));
    return Record{};
  }
}

}  // namespace ttt
