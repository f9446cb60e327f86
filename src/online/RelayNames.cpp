/*
 * Shortens room names and nicknames to the relay's byte limits without splitting a UTF-8
 * character.
 */
#include "online/RelayNames.h"

#include "relay/protocol/Protocol.h"

namespace ttt {

namespace {
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }
}  // namespace

std::string CutToBytes(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // The byte at the cut is the first one dropped: two three-byte characters with a limit of 4 are
  // cut at 3.
  std::size_t cut = maxBytes;
  while (cut > 0 && IsContinuationByte(text[cut])) --cut;
  return text.substr(0, cut);
}

std::string FitRoomName(const std::string& name) { return CutToBytes(name, relay::kMaxRoomNameBytes); }

std::string FitNickname(const std::string& nickname) { return CutToBytes(nickname, relay::kMaxNicknameBytes); }

}  // namespace ttt
