/*
 * Gives each close code a fixed name; the names are string literals, so the pointers stay valid
 * for the whole run and nobody has to free them.
 */
#include "relay/protocol/Protocol.h"

namespace relay {

const char* CloseCodeName(CloseCode code) {
  switch (code) {
    case CloseCode::Normal:
      return "normal";
    case CloseCode::GoingAway:
      return "going_away";
    case CloseCode::Malformed:
      return "malformed";
    case CloseCode::UnexpectedMessage:
      return "unexpected_message";
    case CloseCode::HelloTimeout:
      return "hello_timeout";
    case CloseCode::WrongApplication:
      return "wrong_application";
    case CloseCode::SessionTakenOver:
      return "session_taken_over";
    case CloseCode::RateLimited:
      return "rate_limited";
    case CloseCode::FrameTooLarge:
      return "frame_too_large";
    case CloseCode::SlowReader:
      return "slow_reader";
    case CloseCode::IdleTimeout:
      return "idle_timeout";
    case CloseCode::ServerFull:
      return "server_full";
    case CloseCode::SeatLost:
      return "seat_lost";
    case CloseCode::PeerLimit:
      return "peer_limit";
    case CloseCode::ConnectionLost:
      return "connection_lost";
    case CloseCode::ConnectFailed:
      return "connect_failed";
  }
  // Reached by numbers cast to CloseCode that match no enumerator. Codec.cpp compares with this
  // very word to refuse such codes, so it must not change here alone, nor become a real code's
  // name.
  return "unknown";
}

}  // namespace relay
