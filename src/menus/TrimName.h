#pragma once

#include <string>
#include <string_view>

namespace ttt {

// The name without the white space around it: ASCII spaces, tabs and line breaks and the Unicode space characters
// (no-break, ideographic, the typographic widths). A name of nothing else comes back empty. The text is UTF-8;
// bytes that are not a space character are kept as they are.
std::string TrimName(std::string_view name);

}  // namespace ttt
