#pragma once

#include <string_view>

namespace relay {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Valid UTF-8 without control characters (C0, DEL, C1): what room names, nicknames and method names must be.
bool IsCleanText(std::string_view text);

}  // namespace relay
