#include "relay/protocol/Text.h"

namespace relay {

bool IsValidUtf8(std::string_view) { return false; }
bool IsCleanText(std::string_view) { return false; }

}  // namespace relay
