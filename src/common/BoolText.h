#pragma once

#include <string_view>

namespace ttt {

// Booleans print as "True" and "False" in the debug log.
constexpr std::string_view BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace ttt
