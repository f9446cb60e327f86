#pragma once

namespace relay {

// The Lua script that makes every change to the rooms shared through Redis (see RoomScript.cpp).
extern const char* const kRoomScript;

}  // namespace relay
