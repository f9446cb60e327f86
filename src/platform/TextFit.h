#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ttt {

// The width of `text` drawn on one line at font size `size`, in the units of the box it goes in.
using MeasureLine = std::function<int(const std::string& text, int size)>;

struct FittedLine {
  std::string text;
  int size = 0;
};

// The characters of UTF-8 `text`; a byte that starts no well-formed character gives U+FFFD.
std::u32string CodePoints(std::string_view text);

// `text` on one line: control characters (line breaks, tabs) become spaces.
std::string OneLine(std::string_view text);

// How `text` goes on one line `width` wide: at the largest size from `size` down to `minSize` at which it fits, or
// else at `minSize`, its longest start of whole characters that fits with an ellipsis after it. A countdown in
// brackets that ends the text, as in "Ann (7)", is kept whole after the ellipsis.
FittedLine FitOneLine(const std::string& text, int width, int size, int minSize, const MeasureLine& measure);

}  // namespace ttt
