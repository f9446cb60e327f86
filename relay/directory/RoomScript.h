#pragma once

#include <string>

namespace relay {

// The Redis function library that makes every change to the rooms shared through Redis (see RoomScript.cpp), and the
// name of its one function: a relay loads the library with FUNCTION LOAD REPLACE and calls FCALL with no keys.
const std::string& RoomLibrary();
const std::string& RoomFunction();

}  // namespace relay
