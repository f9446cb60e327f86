#pragma once

// The relay's messages: what a client says to the relay and what the relay says back. They are plain values, free of
// any transport; Codec.h turns them into self-delimiting, versioned binary frames and back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace relay {

// Chosen by whoever owns the connections (the server, or the in-process hub).
using ConnectionId = std::uint64_t;

// A remote call's argument: a 32-bit int, a 32-bit float or a UTF-8 string.
using Arg = std::variant<std::int32_t, float, std::string>;

// Who receives a remote call: everybody else in the room, or everybody including the sender.
enum class Target : std::uint8_t { Others = 0, All = 1 };

// Why a connection ends. The values fit a WebSocket close frame (1000-1011 and the 4000-4999 private range), so a
// transport can pass them through unchanged. Codes of 4900 and above are never sent: a client names local causes with
// them.
enum class CloseCode : std::uint16_t {
  Normal = 1000,             // the client said goodbye, or left on purpose
  GoingAway = 1001,          // the relay is shutting down
  Malformed = 4000,          // a frame the decoder refused
  UnexpectedMessage = 4001,  // a valid message that does not fit the session's state
  HelloTimeout = 4002,       // no hello in time
  WrongApplication = 4003,   // unknown application id or version
  SessionTakenOver = 4004,   // the same session was resumed on another connection
  RateLimited = 4005,        // too many messages too fast
  FrameTooLarge = 4006,      // a frame above the relay's size limit
  SlowReader = 4007,         // the client did not read its messages fast enough
  IdleTimeout = 4008,        // nothing heard for too long
  ServerFull = 4009,         // the relay holds as many connections as it may
  SeatLost = 4010,           // the seat could not be kept (too many missed calls)
  PeerLimit = 4011,          // the client's address holds as many sessions as it may
  ConnectionLost = 4900,     // local: the transport failed or the peer vanished
  ConnectFailed = 4901,      // local: no connection could be made
};

// Why a request to enter a room was refused. Sent with a short fixed message.
enum class FailCode : std::uint16_t {
  NoOpenRoom = 1,    // join random: no visible room with a free seat
  NameTaken = 2,     // create: a room of that name exists
  BadOptions = 3,    // create: maximum players or time to live out of range
  BadName = 4,       // create or join: the name is empty, too long, not UTF-8 or holds control characters
  RoomNotFound = 5,  // join: no room of that name
  RoomFull = 6,      // join: every seat is taken
  TooManyRooms = 7,  // create: the relay holds as many rooms as it may
};

// Bounds of the protocol. A frame beyond them is refused, never grown into.
inline constexpr std::uint8_t kProtocolVersion = 1;
inline constexpr std::size_t kHeaderBytes = 6;  // version, type, 32-bit body length
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024;
inline constexpr std::size_t kMaxFrameBytes = kHeaderBytes + kMaxBodyBytes;
inline constexpr std::size_t kMaxAppIdBytes = 64;
inline constexpr std::size_t kMaxAppVersionBytes = 32;
inline constexpr std::size_t kMaxTokenBytes = 64;
inline constexpr std::size_t kMaxRoomNameBytes = 64;
inline constexpr std::size_t kMaxNicknameBytes = 64;
inline constexpr std::size_t kMaxMethodBytes = 64;
inline constexpr std::size_t kMaxArgs = 16;
inline constexpr std::size_t kMaxStringArgBytes = 512;
inline constexpr std::size_t kMaxTextBytes = 123;  // failure messages and close reasons (a WebSocket close reason)
inline constexpr int kMaxPlayersPerRoom = 16;
inline constexpr std::int32_t kMaxPlayerTtlMs = 5 * 60 * 1000;

struct RoomOptions {
  std::int32_t maxPlayers = 2;
  bool visible = true;           // offered to random matchmaking
  std::int32_t playerTtlMs = 0;  // how long an inactive player keeps the seat
  friend bool operator==(const RoomOptions&, const RoomOptions&) = default;
};

struct PlayerInfo {
  std::int32_t number = 0;  // given by the relay, from 1, never reused within a room
  std::string nickname;
  bool active = true;  // false while the player is away but keeps the seat
  friend bool operator==(const PlayerInfo&, const PlayerInfo&) = default;
};

namespace msg {

// ---- client to relay ----

// First message of every connection. An empty resumeToken starts a new session; a token from an earlier Welcome takes
// that session back, and lastCallSeq names the last call the client received in it, so the relay sends the rest.
struct Hello {
  std::string appId;
  std::string appVersion;
  std::string resumeToken;
  std::uint32_t lastCallSeq = 0;
  friend bool operator==(const Hello&, const Hello&) = default;
};
struct SetNickname {
  std::string nickname;
  friend bool operator==(const SetNickname&, const SetNickname&) = default;
};
struct JoinRandom {
  friend bool operator==(const JoinRandom&, const JoinRandom&) = default;
};
struct CreateRoom {
  std::string name;
  RoomOptions options;
  friend bool operator==(const CreateRoom&, const CreateRoom&) = default;
};
struct JoinRoom {
  std::string name;
  friend bool operator==(const JoinRoom&, const JoinRoom&) = default;
};
struct LeaveRoom {
  bool becomeInactive = false;
  friend bool operator==(const LeaveRoom&, const LeaveRoom&) = default;
};
struct Call {
  Target target = Target::Others;
  std::int32_t viewId = 0;
  std::string method;
  std::vector<Arg> args;
  friend bool operator==(const Call&, const Call&) = default;
};
struct Ping {
  std::uint32_t nonce = 0;
  friend bool operator==(const Ping&, const Ping&) = default;
};

// ---- relay to client ----

// Answer to Hello. callsReceived counts the calls the relay took from this session, so a resuming client knows which
// of its own calls to send again. inRoom: a Joined for the seat follows, then the calls this client has not yet had.
struct Welcome {
  std::string sessionToken;
  bool resumed = false;
  bool inRoom = false;
  std::uint32_t callsReceived = 0;
  friend bool operator==(const Welcome&, const Welcome&) = default;
};
// The client sits in a room: after a join, a create, or taking its seat back. players lists every seat, the local
// one included.
struct Joined {
  std::string room;
  bool created = false;
  std::int32_t localPlayer = 0;
  RoomOptions options;
  std::vector<PlayerInfo> players;
  friend bool operator==(const Joined&, const Joined&) = default;
};
struct JoinRandomFailed {
  FailCode code = FailCode::NoOpenRoom;
  std::string message;
  friend bool operator==(const JoinRandomFailed&, const JoinRandomFailed&) = default;
};
struct CreateFailed {
  FailCode code = FailCode::NameTaken;
  std::string message;
  friend bool operator==(const CreateFailed&, const CreateFailed&) = default;
};
struct JoinFailed {
  FailCode code = FailCode::RoomNotFound;
  std::string message;
  friend bool operator==(const JoinFailed&, const JoinFailed&) = default;
};
struct PlayerEntered {
  PlayerInfo player;
  friend bool operator==(const PlayerEntered&, const PlayerEntered&) = default;
};
struct PlayerInactive {
  std::int32_t player = 0;
  friend bool operator==(const PlayerInactive&, const PlayerInactive&) = default;
};
struct PlayerReturned {
  std::int32_t player = 0;
  friend bool operator==(const PlayerReturned&, const PlayerReturned&) = default;
};
struct PlayerLeft {
  std::int32_t player = 0;
  friend bool operator==(const PlayerLeft&, const PlayerLeft&) = default;
};
// A remote call, stamped by the relay with its sender's player number. seq counts the calls delivered to this seat,
// from 1, so that a resuming client gets each exactly once.
struct CallDelivered {
  std::int32_t sender = 0;
  std::uint32_t seq = 0;
  std::int32_t viewId = 0;
  std::string method;
  std::vector<Arg> args;
  friend bool operator==(const CallDelivered&, const CallDelivered&) = default;
};
// Answer to LeaveRoom.
struct Left {
  friend bool operator==(const Left&, const Left&) = default;
};
struct Pong {
  std::uint32_t nonce = 0;
  friend bool operator==(const Pong&, const Pong&) = default;
};
// The relay's last word before it closes the connection, for transports that carry no close reason of their own.
struct Goodbye {
  CloseCode code = CloseCode::Normal;
  std::string reason;
  friend bool operator==(const Goodbye&, const Goodbye&) = default;
};

}  // namespace msg

using ClientMessage = std::variant<msg::Hello, msg::SetNickname, msg::JoinRandom, msg::CreateRoom, msg::JoinRoom,
                                   msg::LeaveRoom, msg::Call, msg::Ping>;
using ServerMessage = std::variant<msg::Welcome, msg::Joined, msg::JoinRandomFailed, msg::CreateFailed, msg::JoinFailed,
                                   msg::PlayerEntered, msg::PlayerInactive, msg::PlayerReturned, msg::PlayerLeft,
                                   msg::CallDelivered, msg::Left, msg::Pong, msg::Goodbye>;

// A short fixed name of a close code, for logs and metrics ("malformed", "rate_limited", ...).
const char* CloseCodeName(CloseCode code);

}  // namespace relay
