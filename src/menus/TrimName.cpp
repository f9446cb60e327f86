#include "menus/TrimName.h"

#include <array>

namespace ttt {

namespace {

// The UTF-8 forms of the white space characters beyond ASCII.
constexpr std::array<std::string_view, 20> kWideSpaces{
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF",
};

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The length of the space character that `text` starts with (or ends with), 0 when it does not.
std::size_t LeadingSpace(std::string_view text) {
  if (!text.empty() && IsAsciiSpace(text.front())) return 1;
  for (std::string_view space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}
std::size_t TrailingSpace(std::string_view text) {
  if (!text.empty() && IsAsciiSpace(text.back())) return 1;
  for (std::string_view space : kWideSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string TrimName(std::string_view name) {
  while (const std::size_t n = LeadingSpace(name)) name.remove_prefix(n);
  while (const std::size_t n = TrailingSpace(name)) name.remove_suffix(n);
  return std::string(name);
}

}  // namespace ttt
