#pragma once

#include <cstddef>
#include <string>

namespace ttt {

// What reading one save file found.
struct SaveFileText {
  enum class Kind {
    Missing,     // no file: the first run
    Text,        // the whole file is in `text`
    TooLarge,    // longer than the bound, and not read
    Unreadable,  // not a regular file, or no right to read it; `reason` says which
  };
  Kind kind = Kind::Missing;
  std::string text;
  std::string reason;
};

// Reads the regular file at `path` if it holds at most `maxBytes`. Never waits: a FIFO, a device or a folder in its
// place is unreadable, and nothing past the bound is read.
SaveFileText ReadSaveFile(const std::string& path, std::size_t maxBytes);

// Why the file at `path` must not be replaced by a save (it is there but is no regular file this process may read),
// or the empty text when a save may go ahead. A file the game could not read is the player's to mend, not the
// game's to overwrite.
std::string WhyNotToReplace(const std::string& path);

}  // namespace ttt
