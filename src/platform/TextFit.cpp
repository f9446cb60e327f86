#include "platform/TextFit.h"

#include <algorithm>
#include <vector>

namespace ttt {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

// The byte offsets where each character of `text` ends.
std::vector<std::size_t> CharacterEnds(const std::string& text) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
  }
  return ends;
}

// The length of a count in brackets that ends the text, as in "Ann (7)", space included; 0 for none.
std::size_t CountAtEnd(const std::string& text) {
  if (text.size() < 4 || text.back() != ')') return 0;
  std::size_t i = text.size() - 1;
  while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') --i;
  if (i == text.size() - 1 || i < 3 || text[i - 1] != '(' || text[i - 2] != ' ') return 0;
  return text.size() - (i - 2);
}

std::string Shortened(const std::string& text, std::size_t end, const std::string& kept) {
  std::string start = text.substr(0, end);
  while (!start.empty() && start.back() == ' ') start.pop_back();
  return start + kEllipsis + kept;
}

}  // namespace

std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = lead;
    if (lead >= 0xF0 && lead < 0xF5) {
      extra = 3;
      c = lead & 0x07;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      extra = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      extra = 1;
      c = lead & 0x1F;
    } else if (lead >= 0x80) {
      extra = -1;
    }
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last character are not characters.
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (ok && (c < least[static_cast<std::size_t>(extra)] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

FittedLine FitOneLine(const std::string& text, int width, int size, int minSize, const MeasureLine& measure) {
  minSize = std::max(1, std::min(minSize, size));
  const int full = measure(text, size);
  if (full <= width) return {text, size};
  // Widths grow about in proportion to the size: start from the size that proportion gives, then step down.
  if (size > minSize) {
    int at = std::clamp(static_cast<int>(static_cast<long long>(size) * width / std::max(1, full)), minSize, size - 1);
    while (at > minSize && measure(text, at) > width) --at;
    if (measure(text, at) <= width) return {text, at};
  }
  // The longest start that fits with its ellipsis, found by halving; a countdown at the end stays whole.
  const std::size_t keptLength = CountAtEnd(text);
  const std::string kept = text.substr(text.size() - keptLength);
  const std::string body = text.substr(0, text.size() - keptLength);
  const std::vector<std::size_t> ends = CharacterEnds(body);
  std::size_t low = 0;
  std::size_t high = ends.size();
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (measure(Shortened(body, ends[mid - 1], kept), minSize) <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return {Shortened(body, low == 0 ? 0 : ends[low - 1], kept), minSize};
}

}  // namespace ttt
