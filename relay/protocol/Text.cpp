/*
 * Checks text for well-formed UTF-8, optionally refusing control characters. Both public checks
 * run Scan, which walks from the front, steps over printable ASCII and has NextCodePoint decode
 * the rest, stopping at the first refusal. Empty text passes both.
 */
#include "relay/protocol/Text.h"

#include <cstdint>

namespace relay {
namespace {

// Decodes one code point at text[i]; returns its length, or 0 when the bytes there are not well-formed UTF-8.
std::size_t NextCodePoint(std::string_view text, std::size_t i, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, codePoint = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, codePoint = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, codePoint = lead & 0x07u;
  } else {
    // A stray continuation byte (0x80 to 0xBF) or a lead from 0xF8 up ends here.
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3Fu);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80, so it is refused.
  if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

bool IsControl(std::uint32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

bool Scan(std::string_view text, bool refuseControls) {
  for (std::size_t i = 0; i < text.size();) {
    // Printable ASCII, what method names and most strings hold, needs no decoding.
    if (const auto b = static_cast<std::uint8_t>(text[i]); b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    std::uint32_t codePoint = 0;
    const std::size_t length = NextCodePoint(text, i, codePoint);
    if (length == 0 || (refuseControls && IsControl(codePoint))) return false;
    i += length;
  }
  return true;
}

}  // namespace

bool IsValidUtf8(std::string_view text) { return Scan(text, false); }
bool IsCleanText(std::string_view text) { return Scan(text, true); }

}  // namespace relay
