/*
 * Turns the protocol's message values into binary frames and back. To encode, std::visit picks an
 * overload that writes the fields through a Writer, which fills in the body length last. To
 * decode, ReadFrame checks the header and lets a body reader pull the fields from a Reader; the
 * Reader remembers its first failure, so errors are looked at once, at the end. Encoder and body
 * reader must name the fields in the same order, as the body carries no field names. Calls also
 * have a shorter way: DecodeCall leaves the text in the frame, and EncodeCallDelivered copies
 * those bytes behind a new header, sender and seq.
 */
#include "relay/protocol/Codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "relay/protocol/Text.h"

namespace relay {
namespace {

// Message types: client messages below 0x80, relay messages from 0x80, so a message sent the wrong way is unknown.
enum class Type : std::uint8_t {
  Hello = 0x01,
  SetNickname = 0x02,
  JoinRandom = 0x03,
  CreateRoom = 0x04,
  JoinRoom = 0x05,
  LeaveRoom = 0x06,
  Call = 0x07,
  Ping = 0x08,
  Welcome = 0x81,
  Joined = 0x82,
  JoinRandomFailed = 0x83,
  CreateFailed = 0x84,
  JoinFailed = 0x85,
  PlayerEntered = 0x86,
  PlayerInactive = 0x87,
  PlayerReturned = 0x88,
  PlayerLeft = 0x89,
  CallDelivered = 0x8A,
  Left = 0x8B,
  Pong = 0x8C,
  Goodbye = 0x8D,
};

// Stands before each argument, since nothing else in the body tells its type. ReadSoundCall and
// Reader::ReadArgs both know these values; a tag known to ReadArgs alone would still decode, by
// the slower way.
enum class ArgTag : std::uint8_t { Int32 = 0, Float32 = 1, String = 2 };

// How a string field is checked when read.
enum class TextRule { Clean, Utf8 };

constexpr std::string_view kTruncated = "field runs past the end of the frame";

// Most significant byte first: 0x01020304 is stored as 01 02 03 04. The caller must have four
// writable bytes at `at`; nothing is checked here.
void PutU32(std::uint8_t* at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}
std::uint16_t GetU16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }
// The high half is widened to unsigned 32 bits before the shift, which keeps it out of signed
// arithmetic. The caller must have made sure of four readable bytes.
std::uint32_t GetU32(const std::uint8_t* at) { return (std::uint32_t{GetU16(at)} << 16) | GetU16(at + 2); }

// Builds one frame in a single buffer: the header goes in first with its length still zero, the
// body is appended, and Finish sets the length. A Writer makes one frame only.
class Writer {
 public:
  explicit Writer(Type type) {
    bytes_.reserve(64);
    bytes_.push_back(kProtocolVersion);
    bytes_.push_back(static_cast<std::uint8_t>(type));
    // Adds the four length bytes as zeros, so the body starts at offset 6 whatever is written
    // next.
    bytes_.resize(kHeaderBytes);
  }
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v >> 8));
    U8(static_cast<std::uint8_t>(v));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v >> 16));
    U16(static_cast<std::uint16_t>(v));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  // Sends the bit pattern rather than a rounded value, so negative zero and infinities arrive as
  // they were.
  void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  // Longer strings than a length field holds are cut; the decoder refuses such a frame by its bounds anyway.
  void Str(std::string_view s) {
    // Length and copied bytes both come from n, so they agree even for a cut string: 70000 bytes
    // go out as length 65535 with 65535 bytes.
    const std::size_t n = std::min<std::size_t>(s.size(), std::numeric_limits<std::uint16_t>::max());
    U16(static_cast<std::uint16_t>(n));
    bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Held at 255 because a plain cast would wrap: 256 entries would be announced as 0. A loop that
  // writes the entries must stop at 255 too, or the count and the entries disagree.
  void Count(std::size_t n) { U8(static_cast<std::uint8_t>(std::min<std::size_t>(n, 255))); }
  void Args(const std::vector<Arg>& args) {
    Count(args.size());
    for (std::size_t i = 0; i < args.size() && i < 255; ++i) {
      if (const auto* i32 = std::get_if<std::int32_t>(&args[i])) {
        U8(static_cast<std::uint8_t>(ArgTag::Int32));
        I32(*i32);
      } else if (const auto* f32 = std::get_if<float>(&args[i])) {
        U8(static_cast<std::uint8_t>(ArgTag::Float32));
        F32(*f32);
      } else {
        // Arg has three alternatives, so what is neither int nor float is a string. A fourth
        // alternative would make std::get throw here.
        U8(static_cast<std::uint8_t>(ArgTag::String));
        Str(std::get<std::string>(args[i]));
      }
    }
  }
  void Options(const RoomOptions& o) {
    I32(o.maxPlayers);
    Bool(o.visible);
    I32(o.playerTtlMs);
  }
  Bytes Finish() {
    // The length leaves the header out: a Ping is 10 bytes in all, 4 of them body, so bytes 2 to 5
    // become 00 00 00 04.
    const auto body = static_cast<std::uint32_t>(bytes_.size() - kHeaderBytes);
    for (int k = 0; k < 4; ++k)
      bytes_[2 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(body >> (24 - 8 * k));
    // A member is not moved on return by itself, so without std::move the whole frame would be
    // copied. The Writer must not be used afterwards.
    return std::move(bytes_);
  }

 private:
  Bytes bytes_;
};

// Keeps each argument a Reader hands over, as a value of its own.
struct AppendArg {
  // Refers to the caller's vector, which must outlive this object.
  std::vector<Arg>& args;
  void operator()(std::int32_t v) const { args.emplace_back(v); }
  void operator()(float v) const { args.emplace_back(v); }
  // Copies the text, because the view points into the frame and the argument may live longer.
  void operator()(std::string_view v) const { args.emplace_back(std::string(v)); }
};

// Reads the body of one frame. The first problem met is kept; every read after it returns a harmless value.
class Reader {
 public:
  // Keeps a view of the body, not a copy: the frame must outlive the Reader and the views Text
  // returns.
  explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}

  bool Failed() const { return !error_.empty(); }
  std::string_view Error() const { return error_; }
  // Keeps the first reason because later failures mostly follow from it. Only the view is stored
  // and it travels on in DecodeError, so a reason must be a string that lives as long as the
  // program, and must not be empty, since empty means no failure.
  void Fail(std::string_view reason) {
    if (error_.empty()) error_ = reason;
  }
  // Call it after the last field. After a failure pos_ stands somewhere inside the body, so the
  // leftover says nothing then.
  void ExpectEnd() {
    if (!Failed() && pos_ != body_.size()) Fail("bytes after the message");
  }

  std::uint8_t U8() {
    if (!Need(1)) return 0;
    return body_[pos_++];
  }
  std::uint16_t U16() {
    if (!Need(2)) return 0;
    const auto v = static_cast<std::uint16_t>((body_[pos_] << 8) | body_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  std::uint32_t U32() {
    // Two statements fix the order of the reads; inside one expression the compiler could read the
    // low half first. With three bytes left, the high half is read and the low half fails, so the
    // result counts only while Failed is false.
    const std::uint32_t high = U16();
    const std::uint32_t low = U16();
    return (high << 16) | low;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  float F32() { return std::bit_cast<float>(U32()); }
  bool Bool() {
    const std::uint8_t v = U8();
    // Only 0 and 1 are taken, so each boolean has exactly one encoding.
    if (v > 1) Fail("boolean is neither 0 nor 1");
    return v == 1;
  }
  // A string field as it lies in the body.
  std::string_view Text(std::size_t maxBytes, TextRule rule, bool allowEmpty = true) {
    const std::size_t n = U16();
    if (Failed()) return {};
    // Checked before the bytes are known to be there, so an overlong length is reported as such
    // even in a frame that also ends too early.
    if (n > maxBytes) {
      Fail("string longer than allowed");
      return {};
    }
    if (n == 0 && !allowEmpty) {
      Fail("empty string where text is required");
      return {};
    }
    if (!Need(n)) return {};
    std::string_view s(reinterpret_cast<const char*>(body_.data() + pos_), n);
    pos_ += n;
    // One scan for sound text; the reason is looked for only when it fails.
    if (rule == TextRule::Clean ? !IsCleanText(s) : !IsValidUtf8(s)) {
      Fail(IsValidUtf8(s) ? "text holds control characters" : "text is not valid UTF-8");
    }
    // Also returned when the text check failed, so the caller has to go by Failed and not by the
    // string.
    return s;
  }
  std::string Str(std::size_t maxBytes, TextRule rule, bool allowEmpty = true) {
    return std::string(Text(maxBytes, rule, allowEmpty));
  }
  // Reads a call's arguments, handing each to `take` as an std::int32_t, a float or a std::string_view into the body.
  template <typename Take>
  void ReadArgs(Take take) {
    const std::size_t count = U8();
    // Failing here also keeps the loop below from starting, so with a count of 17 no argument is
    // read at all.
    if (count > kMaxArgs) Fail("too many arguments");
    for (std::size_t i = 0; i < count && !Failed(); ++i) {
      switch (U8()) {
        case static_cast<std::uint8_t>(ArgTag::Int32):
          // A value cut short still reaches `take` as a placeholder number before the loop stops.
          // That does no harm as long as whatever `take` gathered is dropped with the refused
          // frame, as DecodeFrame does.
          take(I32());
          break;
        case static_cast<std::uint8_t>(ArgTag::Float32):
          take(F32());
          break;
        case static_cast<std::uint8_t>(ArgTag::String):
          take(Text(kMaxStringArgBytes, TextRule::Utf8));
          break;
        default:
          Fail("unknown argument type");
      }
    }
  }
  std::vector<Arg> Args() {
    std::vector<Arg> args;
    ReadArgs(AppendArg{args});
    return args;
  }
  // A Call's body, each argument handed to `take`.
  template <typename Take>
  void Call(CallView& call, Take take) {
    call.target = ReadTarget();
    // Must stand between the target and the viewId: the rest of the body from here on is what a
    // CallDelivered carries unchanged. It would include stray bytes at the end, which ExpectEnd
    // refuses later.
    call.passOn = body_.subspan(pos_);
    call.viewId = I32();
    // `false` refuses an empty method name; the view stays inside the frame.
    call.method = Text(kMaxMethodBytes, TextRule::Clean, false);
    ReadArgs(take);
  }
  // Only the form is checked here. The numbers are passed on as they came, so whoever uses them
  // must judge their range.
  RoomOptions Options() {
    RoomOptions o;
    o.maxPlayers = I32();
    o.visible = Bool();
    o.playerTtlMs = I32();
    return o;
  }
  Target ReadTarget() {
    const std::uint8_t v = U8();
    if (v > static_cast<std::uint8_t>(Target::All)) Fail("unknown call target");
    // Yields one of the two enumerators even for an unknown byte, so no Target outside the enum
    // gets out.
    return v == static_cast<std::uint8_t>(Target::All) ? Target::All : Target::Others;
  }
  FailCode ReadFailCode() {
    const std::uint16_t v = U16();
    // The codes run from 1 to 7 without a gap, so two bounds are enough: 0 and 8 are refused. A
    // code added after TooManyRooms needs the upper bound moved, or its frames are refused.
    if (v < static_cast<std::uint16_t>(FailCode::NoOpenRoom) || v > static_cast<std::uint16_t>(FailCode::TooManyRooms))
      Fail("unknown failure code");
    return static_cast<FailCode>(v);
  }
  CloseCode ReadCloseCode() {
    const auto code = static_cast<CloseCode>(U16());
    // Close codes have gaps, so CloseCodeName serves as the list of known ones: 1005 has no case
    // there and is refused. A new code needs its case there before frames carrying it decode.
    if (!Failed() && std::string_view(CloseCodeName(code)) == "unknown") Fail("unknown close code");
    return code;
  }

 private:
  bool Need(std::size_t n) {
    if (Failed()) return false;
    // Compares with what is left instead of adding n to pos_, so the sum cannot overflow. The
    // subtraction cannot wrap either, as pos_ moves only after this check and never passes the
    // end.
    if (body_.size() - pos_ < n) {
      Fail(kTruncated);
      return false;
    }
    return true;
  }

  std::span<const std::uint8_t> body_;
  std::size_t pos_ = 0;
  // Empty means no failure so far.
  std::string_view error_;
};

// ---- encoding ----

struct ClientEncoder {
  // std::visit needs an overload for every alternative of ClientMessage, so a message type added
  // without one does not compile.
  Bytes operator()(const msg::Hello& m) const {
    Writer w(Type::Hello);
    w.Str(m.appId);
    w.Str(m.appVersion);
    w.Str(m.resumeToken);
    w.U32(m.lastCallSeq);
    return w.Finish();
  }
  Bytes operator()(const msg::SetNickname& m) const {
    Writer w(Type::SetNickname);
    w.Str(m.nickname);
    return w.Finish();
  }
  Bytes operator()(const msg::JoinRandom&) const { return Writer(Type::JoinRandom).Finish(); }
  Bytes operator()(const msg::CreateRoom& m) const {
    Writer w(Type::CreateRoom);
    w.Str(m.name);
    w.Options(m.options);
    return w.Finish();
  }
  Bytes operator()(const msg::JoinRoom& m) const {
    Writer w(Type::JoinRoom);
    w.Str(m.name);
    return w.Finish();
  }
  Bytes operator()(const msg::LeaveRoom& m) const {
    Writer w(Type::LeaveRoom);
    w.Bool(m.becomeInactive);
    return w.Finish();
  }
  Bytes operator()(const msg::Call& m) const {
    Writer w(Type::Call);
    // The target comes first so that everything behind it is laid out as the tail of a
    // CallDelivered; moving it would break the passing on of calls in place.
    w.U8(static_cast<std::uint8_t>(m.target));
    w.I32(m.viewId);
    w.Str(m.method);
    w.Args(m.args);
    return w.Finish();
  }
  Bytes operator()(const msg::Ping& m) const {
    Writer w(Type::Ping);
    w.U32(m.nonce);
    return w.Finish();
  }
};

// Has static helpers beside the overloads, for messages that share a layout and for calls encoded
// without a message.
struct ServerEncoder {
  Bytes operator()(const msg::Welcome& m) const {
    Writer w(Type::Welcome);
    w.Str(m.sessionToken);
    w.Bool(m.resumed);
    w.Bool(m.inRoom);
    w.U32(m.callsReceived);
    return w.Finish();
  }
  Bytes operator()(const msg::Joined& m) const {
    Writer w(Type::Joined);
    w.Str(m.room);
    w.Bool(m.created);
    w.I32(m.localPlayer);
    w.Options(m.options);
    w.Count(m.players.size());
    // Stops where Count does, so the announced number matches the entries. The decoder takes at
    // most kMaxPlayersPerRoom of them.
    for (std::size_t i = 0; i < m.players.size() && i < 255; ++i) {
      w.I32(m.players[i].number);
      w.Str(m.players[i].nickname);
      w.Bool(m.players[i].active);
    }
    return w.Finish();
  }
  // Serves any message with a code and a message field; the three failures differ only in their
  // type byte.
  template <typename Failure>
  static Bytes EncodeFailure(Type type, const Failure& m) {
    Writer w(type);
    w.U16(static_cast<std::uint16_t>(m.code));
    w.Str(m.message);
    return w.Finish();
  }
  Bytes operator()(const msg::JoinRandomFailed& m) const { return EncodeFailure(Type::JoinRandomFailed, m); }
  Bytes operator()(const msg::CreateFailed& m) const { return EncodeFailure(Type::CreateFailed, m); }
  Bytes operator()(const msg::JoinFailed& m) const { return EncodeFailure(Type::JoinFailed, m); }
  Bytes operator()(const msg::PlayerEntered& m) const {
    Writer w(Type::PlayerEntered);
    w.I32(m.player.number);
    w.Str(m.player.nickname);
    w.Bool(m.player.active);
    return w.Finish();
  }
  static Bytes EncodeNumber(Type type, std::int32_t player) {
    Writer w(type);
    w.I32(player);
    return w.Finish();
  }
  Bytes operator()(const msg::PlayerInactive& m) const { return EncodeNumber(Type::PlayerInactive, m.player); }
  Bytes operator()(const msg::PlayerReturned& m) const { return EncodeNumber(Type::PlayerReturned, m.player); }
  Bytes operator()(const msg::PlayerLeft& m) const { return EncodeNumber(Type::PlayerLeft, m.player); }
  Bytes operator()(const msg::CallDelivered& m) const {
    return EncodeCall(m.sender, m.seq, m.viewId, m.method, m.args);
  }
  // Takes loose fields so that a msg::Call can be encoded without first copying its arguments into
  // a CallDelivered.
  static Bytes EncodeCall(std::int32_t sender, std::uint32_t seq, std::int32_t viewId, std::string_view method,
                          const std::vector<Arg>& args) {
    Writer w(Type::CallDelivered);
    // The sender's four bytes put the seq at kCallSeqOffset, where SetCallSeq overwrites it, so
    // these two fields must stay first.
    w.I32(sender);
    w.U32(seq);
    w.I32(viewId);
    w.Str(method);
    w.Args(args);
    return w.Finish();
  }
  Bytes operator()(const msg::Left&) const { return Writer(Type::Left).Finish(); }
  Bytes operator()(const msg::Pong& m) const {
    Writer w(Type::Pong);
    w.U32(m.nonce);
    return w.Finish();
  }
  Bytes operator()(const msg::Goodbye& m) const {
    Writer w(Type::Goodbye);
    w.U16(static_cast<std::uint16_t>(m.code));
    w.Str(m.reason);
    return w.Finish();
  }
};

// ---- decoding ----

std::optional<ClientMessage> ReadClientBody(Type type, Reader& r) {
  // Fields are read without looking at errors, because ReadFrame asks the Reader afterwards. An
  // empty result means only that the type is not a client message.
  switch (type) {
    case Type::Hello: {
      msg::Hello m;
      m.appId = r.Str(kMaxAppIdBytes, TextRule::Clean);
      m.appVersion = r.Str(kMaxAppVersionBytes, TextRule::Clean);
      m.resumeToken = r.Str(kMaxTokenBytes, TextRule::Clean);
      m.lastCallSeq = r.U32();
      return m;
    }
    case Type::SetNickname:
      return msg::SetNickname{r.Str(kMaxNicknameBytes, TextRule::Clean)};
    case Type::JoinRandom:
      return msg::JoinRandom{};
    case Type::CreateRoom: {
      msg::CreateRoom m;
      m.name = r.Str(kMaxRoomNameBytes, TextRule::Clean);
      m.options = r.Options();
      return m;
    }
    case Type::JoinRoom:
      return msg::JoinRoom{r.Str(kMaxRoomNameBytes, TextRule::Clean)};
    case Type::LeaveRoom:
      return msg::LeaveRoom{r.Bool()};
    case Type::Call: {
      msg::Call m;
      // A view for the moment of reading: the method is copied into the message below, and
      // AppendArg copies the string arguments.
      CallView call;
      r.Call(call, AppendArg{m.args});
      m.target = call.target;
      m.viewId = call.viewId;
      m.method = call.method;
      return m;
    }
    case Type::Ping:
      return msg::Ping{r.U32()};
    // The type was cast from a raw byte, so relay message types and numbers without an enumerator
    // both end here.
    default:
      return std::nullopt;
  }
}

std::optional<ServerMessage> ReadServerBody(Type type, Reader& r) {
  switch (type) {
    case Type::Welcome: {
      msg::Welcome m;
      m.sessionToken = r.Str(kMaxTokenBytes, TextRule::Clean);
      m.resumed = r.Bool();
      m.inRoom = r.Bool();
      m.callsReceived = r.U32();
      return m;
    }
    case Type::Joined: {
      msg::Joined m;
      m.room = r.Str(kMaxRoomNameBytes, TextRule::Clean);
      m.created = r.Bool();
      m.localPlayer = r.I32();
      m.options = r.Options();
      const std::size_t count = r.U8();
      // The loop's own test sees this failure, so a count of 200 reads no players.
      if (count > static_cast<std::size_t>(kMaxPlayersPerRoom)) r.Fail("too many players");
      for (std::size_t i = 0; i < count && !r.Failed(); ++i) {
        PlayerInfo p;
        p.number = r.I32();
        p.nickname = r.Str(kMaxNicknameBytes, TextRule::Clean);
        p.active = r.Bool();
        m.players.push_back(std::move(p));
      }
      return m;
    }
    case Type::JoinRandomFailed: {
      const FailCode code = r.ReadFailCode();
      return msg::JoinRandomFailed{code, r.Str(kMaxTextBytes, TextRule::Clean)};
    }
    case Type::CreateFailed: {
      const FailCode code = r.ReadFailCode();
      return msg::CreateFailed{code, r.Str(kMaxTextBytes, TextRule::Clean)};
    }
    case Type::JoinFailed: {
      const FailCode code = r.ReadFailCode();
      return msg::JoinFailed{code, r.Str(kMaxTextBytes, TextRule::Clean)};
    }
    case Type::PlayerEntered: {
      PlayerInfo p;
      p.number = r.I32();
      p.nickname = r.Str(kMaxNicknameBytes, TextRule::Clean);
      p.active = r.Bool();
      return msg::PlayerEntered{std::move(p)};
    }
    case Type::PlayerInactive:
      return msg::PlayerInactive{r.I32()};
    case Type::PlayerReturned:
      return msg::PlayerReturned{r.I32()};
    case Type::PlayerLeft:
      return msg::PlayerLeft{r.I32()};
    case Type::CallDelivered: {
      msg::CallDelivered m;
      m.sender = r.I32();
      m.seq = r.U32();
      m.viewId = r.I32();
      // An empty method is refused here just as in a client's Call.
      m.method = r.Str(kMaxMethodBytes, TextRule::Clean, false);
      m.args = r.Args();
      return m;
    }
    case Type::Left:
      return msg::Left{};
    case Type::Pong:
      return msg::Pong{r.U32()};
    case Type::Goodbye: {
      const CloseCode code = r.ReadCloseCode();
      return msg::Goodbye{code, r.Str(kMaxTextBytes, TextRule::Clean)};
    }
    default:
      return std::nullopt;
  }
}

// Checks one whole frame's header and has `readBody` read its body; the reason it was refused, if it was.
template <typename ReadBody>
std::optional<DecodeError> ReadFrame(std::span<const std::uint8_t> frame, ReadBody readBody) {
  const auto refused = [](std::string_view reason, CloseCode code = CloseCode::Malformed) {
    return std::optional<DecodeError>(DecodeError{code, reason});
  };
  // Must come first: the lines below index the header and dereference FrameLength, which is empty
  // for fewer than 6 bytes.
  if (frame.size() < kHeaderBytes) return refused("frame shorter than its header");
  if (frame[0] != kProtocolVersion) return refused("unsupported protocol version");
  const std::size_t declared = *FrameLength(frame) - kHeaderBytes;
  // Tested before truncation, so a header that declares 20000 bytes gets FrameTooLarge even if
  // only part of them is present. Exactly 16384 is still taken.
  if (declared > kMaxBodyBytes) return refused("frame too large", CloseCode::FrameTooLarge);
  const std::size_t present = frame.size() - kHeaderBytes;
  if (declared > present) return refused("frame truncated");
  if (declared < present) return refused("bytes after the frame");
  Reader reader(frame.subspan(kHeaderBytes));
  // An unknown type is told apart from a bad body: readBody returns false only for the type, while
  // bad fields show in the Reader below.
  if (!readBody(static_cast<Type>(frame[1]), reader)) return refused("unknown message type");
  // Has to run between the body and the check of Failed, since leftover bytes are themselves a
  // failure.
  reader.ExpectEnd();
  if (reader.Failed()) return refused(reader.Error());
  return std::nullopt;
}

// The body reader is a template argument, so client and relay messages share this code and differ
// only in the function named.
template <typename Message, std::optional<Message> (*ReadBody)(Type, Reader&)>
Decoded<Message> DecodeFrame(std::span<const std::uint8_t> frame) {
  Decoded<Message> result;
  // Kept apart from the result, so a message read halfway from a refused frame never reaches the
  // caller.
  std::optional<Message> read;
  const std::optional<DecodeError> error = ReadFrame(frame, [&read](Type type, Reader& r) {
    read = ReadBody(type, r);
    return read.has_value();
  });
  if (error) {
    result.error = *error;
  } else {
    // No error means the lambda returned true, so `read` holds a message here.
    result.message.emplace(std::move(*read));
  }
  return result;
}

}  // namespace

Bytes Encode(const ClientMessage& message) { return std::visit(ClientEncoder{}, message); }
Bytes Encode(const ServerMessage& message) { return std::visit(ServerEncoder{}, message); }

// The call's target is left out: receivers are told who sent the call, not whom it was meant for.
Bytes EncodeCallDelivered(std::int32_t sender, std::uint32_t seq, const msg::Call& call) {
  return ServerEncoder::EncodeCall(sender, seq, call.viewId, call.method, call.args);
}

// Overwrites bytes 10 to 13 and leaves the length as it is. The frame must be a CallDelivered of
// at least 14 bytes; this is not checked.
void SetCallSeq(std::span<std::uint8_t> frame, std::uint32_t seq) { PutU32(frame.data() + kCallSeqOffset, seq); }

std::uint32_t CallSeq(std::span<const std::uint8_t> frame) { return GetU32(frame.data() + kCallSeqOffset); }

bool IsCall(std::span<const std::uint8_t> frame) {
  return frame.size() >= 2 && frame[1] == static_cast<std::uint8_t>(Type::Call);
}

namespace {

// A sound call read in one straight pass, as nearly every call is. Anything it does not take goes to the full reader,
// which finds the reason.
bool ReadSoundCall(std::span<const std::uint8_t> frame, CallView& call) {
  const std::uint8_t* at = frame.data();
  const std::uint8_t* const end = at + frame.size();
  // Comes to 15 bytes. Once a frame has them, the fields up to the method's length can be read
  // without further bounds checks.
  constexpr std::size_t kLeast = kHeaderBytes + 1 + 4 + 2 + 1 + 1;  // target, viewId, a one-byte method, no arguments
  // The size test has to stay first, because it makes both the indexing and the dereference of
  // FrameLength valid.
  if (frame.size() < kLeast || at[0] != kProtocolVersion || at[1] != static_cast<std::uint8_t>(Type::Call) ||
      *FrameLength(frame) != frame.size() || frame.size() - kHeaderBytes > kMaxBodyBytes) {
    return false;
  }
  at += kHeaderBytes;
  const std::uint8_t target = *at++;
  if (target > static_cast<std::uint8_t>(Target::All)) return false;
  const std::uint8_t* const passOn = at;
  const auto viewId = static_cast<std::int32_t>(GetU32(at));
  at += 4;
  const std::size_t methodBytes = GetU16(at);
  at += 2;
  // The extra byte is the argument count, which is read below without a check of its own: a 4-byte
  // method needs 5 bytes left.
  if (methodBytes == 0 || methodBytes > kMaxMethodBytes || static_cast<std::size_t>(end - at) < methodBytes + 1) {
    return false;
  }
  const std::string_view method(reinterpret_cast<const char*>(at), methodBytes);
  if (!IsCleanText(method)) return false;
  at += methodBytes;
  const std::size_t count = *at++;
  if (count > kMaxArgs) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (at == end) return false;
    const std::uint8_t tag = *at++;
    // Both are four bytes and every bit pattern is a value, so they are stepped over without being
    // looked at.
    if (tag == static_cast<std::uint8_t>(ArgTag::Int32) || tag == static_cast<std::uint8_t>(ArgTag::Float32)) {
      if (end - at < 4) return false;
      at += 4;
    } else if (tag == static_cast<std::uint8_t>(ArgTag::String)) {
      if (end - at < 2) return false;
      const std::size_t bytes = GetU16(at);
      at += 2;
      if (bytes > kMaxStringArgBytes || static_cast<std::size_t>(end - at) < bytes) return false;
      // Arguments need only be valid UTF-8, while the method must also be free of control
      // characters, the same split the full reader makes.
      if (!IsValidUtf8(std::string_view(reinterpret_cast<const char*>(at), bytes))) return false;
      at += bytes;
    } else {
      return false;
    }
  }
  if (at != end) return false;
  // The view is filled only after every check has passed, so a call handed over to the full reader
  // arrives there untouched.
  call.target = target == static_cast<std::uint8_t>(Target::All) ? Target::All : Target::Others;
  call.viewId = viewId;
  call.method = method;
  call.passOn = std::span(passOn, end);
  call.frame = frame;
  return true;
}

}  // namespace

// The quick pass must accept nothing the full reader refuses, so a rule made stricter in Reader
// has to be made stricter in ReadSoundCall as well. The other way round costs only time, as the
// full reader decides. After a refusal `call` may be partly filled and must not be used.
std::optional<DecodeError> DecodeCall(std::span<const std::uint8_t> frame, CallView& call) {
  if (ReadSoundCall(frame, call)) return std::nullopt;
  return ReadFrame(frame, [frame, &call](Type type, Reader& r) {
    if (type != Type::Call) return false;
    // The arguments are checked but not kept; they are passed on as the bytes in passOn.
    r.Call(call, [](auto) {});
    call.frame = frame;
    return true;
  });
}

void EncodeCallDelivered(std::int32_t sender, std::uint32_t seq, const CallView& call, Bytes& out) {
  // The 8 bytes are sender and seq. A 4-byte method with one int has 4 + 2 + 4 + 1 + 5 = 16 bytes
  // to pass on, so the body is 24 and the frame 30. The longest sound call makes a body of 8319,
  // well within kMaxBodyBytes.
  const std::size_t body = 8 + call.passOn.size();
  // May move or shorten the buffer, so `out` must not be the frame that passOn points into. Every
  // byte left from an earlier use is overwritten below.
  out.resize(kHeaderBytes + body);
  out[0] = kProtocolVersion;
  out[1] = static_cast<std::uint8_t>(Type::CallDelivered);
  PutU32(out.data() + 2, static_cast<std::uint32_t>(body));
  PutU32(out.data() + kHeaderBytes, static_cast<std::uint32_t>(sender));
  PutU32(out.data() + kCallSeqOffset, seq);
  std::copy(call.passOn.begin(), call.passOn.end(), out.begin() + kHeaderBytes + 8);
}

Decoded<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> frame) {
  return DecodeFrame<ClientMessage, ReadClientBody>(frame);
}
Decoded<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> frame) {
  return DecodeFrame<ServerMessage, ReadServerBody>(frame);
}

}  // namespace relay
