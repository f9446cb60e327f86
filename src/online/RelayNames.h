#pragma once

#include <cstddef>
#include <string>

namespace ttt {

// The longest start of UTF-8 `text` that holds at most `maxBytes` bytes and ends on a whole character.
std::string CutToBytes(const std::string& text, std::size_t maxBytes);

// The relay takes room names and nicknames of at most 64 bytes; a name of wide characters makes a longer id. Both
// keep their start: a nickname begins with the icon's digits, which the other device reads.
std::string FitRoomName(const std::string& name);
std::string FitNickname(const std::string& nickname);

}  // namespace ttt
