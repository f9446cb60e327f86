/*
 * Checks the codec from both sides: sample messages must survive encoding and decoding, and
 * damaged or hand-built frames must be refused with an exact reason. Calls can be read by two
 * decoders, the full one and the in-place DecodeCall, and the tests hold both to the same verdict:
 * on the hostile list, on sound calls and on randomly damaged ones. Small helpers build the frames
 * byte by byte, so that a single field can be wrong while the rest stays well-formed. The text
 * rules are tested on their own at the end.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "relay/protocol/Codec.h"
#include "relay/protocol/Text.h"
#include "support/SampleMessages.h"

namespace relay {
namespace {

using test::EveryClientMessage;
using test::EveryServerMessage;

TEST(Codec, EveryClientMessageSurvivesTheRoundTrip) {
  for (const ClientMessage& message : EveryClientMessage()) {
    const Bytes frame = Encode(message);
    const auto decoded = DecodeClientMessage(frame);
    // The assertion has to stop the test here, because the next check dereferences the decoded
    // message. The index tells which alternative of the variant failed.
    ASSERT_TRUE(decoded) << "index " << message.index() << ": " << decoded.error.reason;
    EXPECT_EQ(*decoded.message, message) << "index " << message.index();
    // The length worked out from the header alone must cover the whole frame, header included.
    EXPECT_EQ(FrameLength(frame), frame.size());
  }
}

TEST(Codec, EveryServerMessageSurvivesTheRoundTrip) {
  for (const ServerMessage& message : EveryServerMessage()) {
    const Bytes frame = Encode(message);
    const auto decoded = DecodeServerMessage(frame);
    ASSERT_TRUE(decoded) << "index " << message.index() << ": " << decoded.error.reason;
    EXPECT_EQ(*decoded.message, message) << "index " << message.index();
  }
}

TEST(Codec, FloatArgumentsKeepTheirExactBits) {
  for (float value : {0.0f, -0.0f, 1e-45f, 3.4028235e38f, 2.4f}) {
    const auto decoded = DecodeClientMessage(Encode(msg::Call{Target::Others, 1, "m", {value}}));
    ASSERT_TRUE(decoded);
    const float back = std::get<float>(std::get<msg::Call>(*decoded.message).args[0]);
    // Compared as bits, because 0.0f == -0.0f holds and a lost sign would go unnoticed. The list
    // also has the smallest subnormal and the largest finite float.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value));
  }
}

TEST(Codec, AMessageSentTheWrongWayIsUnknown) {
  // A message that comes back to the wrong side must fail on its type byte, not be read as some
  // other message.
  EXPECT_EQ(DecodeServerMessage(Encode(msg::JoinRandom{})).error.reason, "unknown message type");
  EXPECT_EQ(DecodeClientMessage(Encode(msg::Left{})).error.reason, "unknown message type");
}

TEST(Codec, TheHeaderIsVersionTypeAndBodyLength) {
  const Bytes frame = Encode(msg::Ping{0x01020304});
  // Length and integer both go out highest byte first. The four bytes of the value differ, so a
  // swapped order would show.
  EXPECT_EQ(frame, (Bytes{kProtocolVersion, 0x08, 0, 0, 0, 4, 1, 2, 3, 4}));
}

// Frames built by hand, byte by byte.
Bytes Frame(std::uint8_t type, Bytes body, std::uint8_t version = kProtocolVersion) {
  // The header always states the true body size, so cases with a false length write their header
  // out by hand or change the frame afterwards.
  const auto n = static_cast<std::uint32_t>(body.size());
  Bytes frame{version, type};
  // The shifts 24, 16, 8 and 0 put the highest byte first: a body of 258 bytes gives 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(n >> shift));
  for (std::uint8_t b : body) frame.push_back(b);
  return frame;
}
// Two length bytes, highest first, then the bytes as they are: 300 characters start with 0x01,
// 0x2C. The text is not checked, so broken UTF-8 can be put into a frame.
Bytes Str(std::string_view s) {
  Bytes b{static_cast<std::uint8_t>(s.size() >> 8), static_cast<std::uint8_t>(s.size())};
  for (char c : s) b.push_back(static_cast<std::uint8_t>(c));
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// The fixed start is call target 0 and view id 1. The args must bring their own count byte: {1, 3,
// 0, 0, 0, 0} is one argument of type 3 with four bytes of value.
Bytes CallBody(std::string_view method, Bytes args) { return Cat({{0, 0, 0, 0, 1}, Str(method), args}); }
// For a whole frame, n must be below its size, as resize would otherwise pad with zeros. The
// header keeps the old length and so promises more bytes than are left.
Bytes Truncate(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}
// The header is left as it was, so the tail lies beyond the length it declares.
Bytes Append(Bytes b, Bytes tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// One bad frame and the refusal expected for it. The code defaults to Malformed, and only the
// cases with an excessive declared length replace it. The reason is a view, so it must point at
// text that outlives the parameter, as the literals do.
struct HostileFrame {
  const char* what;
  Bytes frame;
  std::string_view reason;
  CloseCode code = CloseCode::Malformed;
};

class HostileClientFrame : public testing::TestWithParam<HostileFrame> {};

TEST_P(HostileClientFrame, IsRefusedWithItsReason) {
  const HostileFrame& c = GetParam();
  const auto decoded = DecodeClientMessage(c.frame);
  EXPECT_FALSE(decoded) << c.what;
  EXPECT_EQ(decoded.error.reason, c.reason) << c.what;
  EXPECT_EQ(decoded.error.code, c.code) << c.what;
  // The relay reads calls in place; it must refuse exactly the same frames, for the same reasons.
  if (IsCall(c.frame)) {
    CallView call;
    // DecodeCall returns an optional error, so this also fails when it accepts the frame: an empty
    // optional never equals an error.
    EXPECT_EQ(DecodeCall(c.frame, call), decoded.error) << c.what;
  }
}

// The hello ends in a four-byte integer and the call in a string argument, so cutting off the last
// byte damages a number in one and text in the other.
const Bytes kHello = Encode(msg::Hello{"app", "1", "tok", 3});
const Bytes kCall = Encode(msg::Call{Target::All, 7, "Move", {std::int32_t{1}, std::string("ab")}});

// Some of these frames break two rules at once, and the expected reason pins which check comes
// first. A declared length of 0xFFFFFFFF with no body is too large, not truncated; a string length
// of 65535 with one byte behind it is longer than allowed, not past the end; 17 arguments with
// none following are too many. Sizes are thus held against their bounds before the bytes they
// announce are looked for. A length of 16 is within the nickname's bound, so there the missing
// bytes are the reason.
INSTANTIATE_TEST_SUITE_P(
    Codec, HostileClientFrame,
    testing::Values(
        HostileFrame{"empty", {}, "frame shorter than its header"},
        HostileFrame{"half a header", {kProtocolVersion, 0x01, 0}, "frame shorter than its header"},
        HostileFrame{"version 0", Frame(0x03, {}, 0), "unsupported protocol version"},
        HostileFrame{"version 2", Frame(0x03, {}, 2), "unsupported protocol version"},
        HostileFrame{"type 0", Frame(0x00, {}), "unknown message type"},
        HostileFrame{"type 0x7F", Frame(0x7F, {}), "unknown message type"},
        HostileFrame{"type 0xFF", Frame(0xFF, {}), "unknown message type"},
        HostileFrame{"hello cut in its last field", Truncate(kHello, kHello.size() - 1), "frame truncated"},
        HostileFrame{"call cut inside a string", Truncate(kCall, kCall.size() - 1), "frame truncated"},
        HostileFrame{"one byte after the frame", Append(kHello, {0}), "bytes after the frame"},
        HostileFrame{"a second frame glued on", Append(kHello, kHello), "bytes after the frame"},
        HostileFrame{"body longer than its fields", Frame(0x03, {0}), "bytes after the message"},
        HostileFrame{"leave with two booleans", Frame(0x06, {1, 1}), "bytes after the message"},
        HostileFrame{"declared length of 4 GB",
                     {kProtocolVersion, 0x07, 0xFF, 0xFF, 0xFF, 0xFF},
                     "frame too large",
                     CloseCode::FrameTooLarge},
        HostileFrame{"declared length one past the bound",
                     {kProtocolVersion, 0x07, 0, 0, (kMaxBodyBytes + 1) >> 8, (kMaxBodyBytes + 1) & 0xFF},
                     "frame too large",
                     CloseCode::FrameTooLarge},
        HostileFrame{"string length past the end", Frame(0x02, {0x00, 0x10, 'a', 'b'}),
                     "field runs past the end of the frame"},
        HostileFrame{"string length of 65535", Frame(0x02, {0xFF, 0xFF, 'a'}), "string longer than allowed"},
        HostileFrame{"nickname one byte too long", Frame(0x02, Str(std::string(kMaxNicknameBytes + 1, 'n'))),
                     "string longer than allowed"},
        HostileFrame{"room name one byte too long", Frame(0x05, Str(std::string(kMaxRoomNameBytes + 1, 'r'))),
                     "string longer than allowed"},
        HostileFrame{"lone continuation byte", Frame(0x02, Str("a\x80")), "text is not valid UTF-8"},
        HostileFrame{"overlong slash", Frame(0x02, Str("\xC0\xAF")), "text is not valid UTF-8"},
        HostileFrame{"surrogate half", Frame(0x05, Str("\xED\xA0\x80")), "text is not valid UTF-8"},
        HostileFrame{"beyond U+10FFFF", Frame(0x05, Str("\xF4\x90\x80\x80")), "text is not valid UTF-8"},
        HostileFrame{"lead byte cut short", Frame(0x05, Str("ab\xE2\x82")), "text is not valid UTF-8"},
        HostileFrame{"bad UTF-8 in a string argument", Frame(0x07, CallBody("m", {1, 2, 0, 1, 0xFF})),
                     "text is not valid UTF-8"},
        HostileFrame{"newline in a nickname", Frame(0x02, Str("Mia\n")), "text holds control characters"},
        HostileFrame{"NUL in a room name", Frame(0x05, Str(std::string("a\0b", 3))), "text holds control characters"},
        HostileFrame{"DEL in a method name", Frame(0x07, CallBody("m\x7F", {0})), "text holds control characters"},
        HostileFrame{"C1 control in a room name", Frame(0x05, Str("\xC2\x85")), "text holds control characters"},
        HostileFrame{"escape in an application id", Frame(0x01, Cat({Str("\x1B[2J"), Str("1"), Str(""), {0, 0, 0, 0}})),
                     "text holds control characters"},
        HostileFrame{"empty method name", Frame(0x07, CallBody("", {0})), "empty string where text is required"},
        HostileFrame{"17 arguments", Frame(0x07, CallBody("m", {17})), "too many arguments"},
        HostileFrame{"255 arguments", Frame(0x07, CallBody("m", {255})), "too many arguments"},
        HostileFrame{"argument type 3", Frame(0x07, CallBody("m", {1, 3, 0, 0, 0, 0})), "unknown argument type"},
        HostileFrame{"argument count larger than the arguments", Frame(0x07, CallBody("m", {2, 0, 0, 0, 0, 1})),
                     "field runs past the end of the frame"},
        HostileFrame{"string argument past the bound",
                     Frame(0x07, CallBody("m", Cat({{1, 2}, Str(std::string(kMaxStringArgBytes + 1, 's'))}))),
                     "string longer than allowed"},
        HostileFrame{"call target 2", Frame(0x07, Cat({{2, 0, 0, 0, 1}, Str("m"), {0}})), "unknown call target"},
        HostileFrame{"boolean 2", Frame(0x06, {2}), "boolean is neither 0 nor 1"},
        HostileFrame{"create without options", Frame(0x04, Str("room")), "field runs past the end of the frame"}));

TEST(Codec, HostileRelayFramesAreRefusedToo) {
  const Bytes joined = Encode(msg::Joined{"r", false, 1, {}, {PlayerInfo{1, "a", true}}});
  EXPECT_EQ(DecodeServerMessage(Truncate(joined, joined.size() - 2)).error.reason, "frame truncated");
  // The last byte, 17, is the player count, and no players follow it: the bound must be checked
  // before the list is read.
  EXPECT_EQ(
      DecodeServerMessage(Frame(0x82, Cat({Str("r"), {0, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0, 0, 0, 17}}))).error.reason,
      "too many players");
  EXPECT_EQ(DecodeServerMessage(Frame(0x83, Cat({{0, 99}, Str("x")}))).error.reason, "unknown failure code");
  // Codes are two bytes, highest first: 0x11, 0x94 is 4500, which is no close code the decoder
  // knows, just as 99 above is no failure code.
  EXPECT_EQ(DecodeServerMessage(Frame(0x8D, Cat({{0x11, 0x94}, Str("x")}))).error.reason, "unknown close code");
  EXPECT_EQ(DecodeServerMessage(Frame(0x86, Cat({{0, 0, 0, 2}, Str("a\tb"), {1}}))).error.reason,
            "text holds control characters");
}

TEST(Codec, TheLongestAllowedFieldsStillFit) {
  std::vector<Arg> args(kMaxArgs, Arg(std::string(kMaxStringArgBytes, 's')));
  const msg::Call call{Target::Others, 1, std::string(kMaxMethodBytes, 'm'), args};
  const Bytes frame = Encode(call);
  // The frame bound must hold every field at its own bound at once. Raising the argument, string
  // or method limit without raising the frame limit to match makes this test fail.
  EXPECT_LE(frame.size(), kMaxFrameBytes);
  const auto decoded = DecodeClientMessage(frame);
  ASSERT_TRUE(decoded) << decoded.error.reason;
  EXPECT_EQ(*decoded.message, ClientMessage(call));
}

TEST(Codec, ACallReadInPlaceIsPassedOnAsTheSameCallDelivered) {
  std::vector<msg::Call> calls;
  for (const ClientMessage& message : EveryClientMessage()) {
    if (const auto* call = std::get_if<msg::Call>(&message)) calls.push_back(*call);
  }
  // The samples are joined by a call with every length at its bound, the most that the in-place
  // reading has to walk through.
  calls.push_back(msg::Call{Target::Others, 5, std::string(kMaxMethodBytes, 'm'),
                            std::vector<Arg>(kMaxArgs, Arg(std::string(kMaxStringArgBytes, 's')))});
  Bytes delivered = {9, 9, 9};  // memory from an earlier call is reused, never carried over
  for (const msg::Call& message : calls) {
    const Bytes frame = Encode(message);
    CallView call;
    const auto error = DecodeCall(frame, call);
    ASSERT_FALSE(error) << error->reason;
    EXPECT_EQ(call.target, message.target);
    EXPECT_EQ(call.viewId, message.viewId);
    EXPECT_EQ(call.method, message.method);
    // The view points into the frame and copies nothing, so the frame must outlive it; here it is
    // declared first.
    EXPECT_EQ(call.frame.data(), frame.data());
    EncodeCallDelivered(-4, 0x01020304, call, delivered);
    // The two encoders must give the same bytes, one working from the view into a reused buffer
    // and the other from the full message. The -4 covers a negative number in the header fields of
    // the delivery.
    EXPECT_EQ(delivered, EncodeCallDelivered(-4, 0x01020304, message)) << message.method;
  }
  EXPECT_FALSE(IsCall(Encode(msg::Ping{1})));
  CallView notACall;
  // DecodeCall checks the type itself and does not rely on the caller having asked IsCall first.
  EXPECT_EQ(DecodeCall(Encode(msg::Ping{1}), notACall)->reason, "unknown message type");
}

// Calls with a byte changed, a length set to a chosen value, bytes cut off or added: the in-place reading and the
// full decoder take and refuse the same frames, for the same reasons, and read the same call.
TEST(Codec, ACallReadInPlaceAgreesWithTheFullDecoderOnDamagedCalls) {
  // Sound calls, and calls at each bound and just past it.
  const auto callOf = [](std::string method, std::vector<Arg> args) {
    return Encode(msg::Call{Target::Others, -3, std::move(method), std::move(args)});
  };
  // Some of these break a rule before any damage is done, such as the empty method name or one
  // argument too many, so even untouched frames give refusals.
  const std::vector<Bytes> seeds = {
      Encode(msg::Call{Target::All, 7, "Move", {std::int32_t{1}, std::string("ab"), 2.5f}}),
      callOf("M\xc3\xa9thode", {std::string("\xe2\x82\xac")}),
      callOf("x", {}),
      callOf("", {}),
      callOf("", {std::int32_t{1}}),
      callOf(std::string(kMaxMethodBytes, 'm'), {}),
      callOf(std::string(kMaxMethodBytes + 1, 'm'), {}),
      callOf("m", std::vector<Arg>(kMaxArgs, Arg(std::int32_t{4}))),
      callOf("m", std::vector<Arg>(kMaxArgs + 1, Arg(std::int32_t{4}))),
      callOf("m", {std::string(kMaxStringArgBytes, 's')}),
      callOf("m", {std::string(kMaxStringArgBytes + 1, 's')}),
  };
  // The fixed seed makes each run the same, so the round number printed by a failure leads back to
  // the same frame.
  std::mt19937 random(11);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes frame = seeds[random() % seeds.size()];
    // From none to four changes; the rounds with none keep whole seeds in the mix.
    const int damage = static_cast<int>(random() % 5);
    for (int d = 0; d < damage; ++d) {
      const std::size_t at = random() % frame.size();
      switch (random() % 5) {
        case 0:
          frame[at] = static_cast<std::uint8_t>(random());
          break;
        case 1:  // a small value where a length or count may lie
          frame[at] = static_cast<std::uint8_t>(random() % 20);
          break;
        case 2:
          // The position is below the size, so this always shortens the frame, down to nothing
          // when it is 0.
          frame.resize(at);
          break;
        case 3:
          frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
          break;
        case 4:  // the header's length made to fit, so the damage reaches the body's own checks
          // The length sits in bytes 2 to 5, highest first: a body of 520 bytes is written as 0,
          // 0, 2, 8. A frame shorter than its header has no room for it.
          if (frame.size() >= kHeaderBytes) {
            const auto body = static_cast<std::uint32_t>(frame.size() - kHeaderBytes);
            for (int k = 0; k < 4; ++k)
              frame[2 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(body >> (24 - 8 * k));
          }
          break;
      }
      // A further change would take a remainder by the size, which must not be 0.
      if (frame.empty()) break;
    }
    // Damage to the type byte, for one, can leave a frame that is no call; such rounds count
    // neither as accepted nor as refused.
    if (!IsCall(frame)) continue;
    const auto decoded = DecodeClientMessage(frame);
    CallView call;
    const auto error = DecodeCall(frame, call);
    // Verdict and reason are compared in one go: no error from one decoder must mean none from the
    // other. Stopping here matters, as the accepted path below reads the decoded message.
    ASSERT_EQ(error, decoded ? std::nullopt : std::optional(decoded.error)) << round;
    if (error) {
      ++refused;
      continue;
    }
    ++accepted;
    const auto& full = std::get<msg::Call>(*decoded.message);
    EXPECT_EQ(call.target, full.target);
    EXPECT_EQ(call.viewId, full.viewId);
    EXPECT_EQ(call.method, full.method);
    // The arguments are compared through their encoding, which shows any difference in them. It
    // also copes with a float that the damage turned into a NaN, which would not equal itself.
    EXPECT_EQ(EncodeCallDelivered(1, 2, full), [&] {
      Bytes out;
      EncodeCallDelivered(1, 2, call, out);
      return out;
    }());
  }
  // Both kinds are met often enough to mean something.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
}

TEST(Codec, FrameLengthWaitsForAWholeHeader) {
  const Bytes frame = Encode(msg::SetNickname{"Mia"});
  // One byte short of a header gives no answer; the bare header already gives the full size, so a
  // reader knows how much to wait for. Here that is 6 header bytes, 2 for the string's length and
  // 3 for its text: 11.
  EXPECT_EQ(FrameLength(std::span(frame).first(kHeaderBytes - 1)), std::nullopt);
  EXPECT_EQ(FrameLength(std::span(frame).first(kHeaderBytes)), frame.size());
}

// The two results are separate because well-formed text may still hold control characters, while
// malformed text is never clean.
struct TextCase {
  std::string text;
  bool utf8;
  bool clean;
};

TEST(Text, Utf8AndControlCharacters) {
  // Neighbours on both sides of a limit are listed where it matters: 0xC2 0x9F is the last C1
  // control and 0xC2 0xA0 the first character after it. 0xF8 would lead a five-byte form, which
  // UTF-8 does not have.
  const std::vector<TextCase> cases = {
      {"", true, true},
      {"Mia", true, true},
      {"Zoë", true, true},
      {"日本", true, true},
      {"\xF0\x9F\x90\xB1", true, true},  // a four-byte cat
      {"\xEF\xBF\xBF", true, true},      // U+FFFF is a noncharacter but well-formed
      {"tab\t", true, false},
      {"\x7F", true, false},
      {"\xC2\x9F", true, false},
      {"\xC2\xA0", true, true},  // no-break space follows the C1 block
      {"\xC3", false, false},
      {"\xE0\x80\x80", false, false},  // overlong
      {"\xF8\x88\x80\x80\x80", false, false},
      {"\xFF", false, false},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.utf8) << c.text;
    EXPECT_EQ(IsCleanText(c.text), c.clean) << c.text;
  }
}

}  // namespace
}  // namespace relay
