/*
 * Pushes encoded call frames of varying size into a KeptCalls and trims it from the front, then
 * decodes what remains to check order, numbering and content. A second test rewrites the number
 * inside one finished frame. Both rely on the codec's decoder to read the bytes back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/rooms/KeptCalls.h"

namespace relay {
namespace {

Bytes CallFrame(std::uint32_t seq) {
  // Calls of different sizes, so frames do not line up with any fixed stride.
  return EncodeCallDelivered(2, seq, msg::Call{Target::Others, 7, "Move", {std::string(seq % 5, 'x')}});
}

TEST(KeptCallsTest, KeepsTheLatestCallsInOrderAcrossTrimming) {
  KeptCalls kept;
  for (std::uint32_t seq = 1; seq <= 100; ++seq) {
    kept.Push(CallFrame(seq));
    while (kept.Size() > 32) kept.PopFront();
  }
  EXPECT_EQ(kept.Size(), 32u);
  // Pushing 1 to 100 while holding at most 32 leaves 69 to 100, as 100 - 32 + 1 = 69.
  EXPECT_EQ(kept.FirstSeq(), 69u);
  std::vector<std::uint32_t> seqs;
  kept.ForEach([&](std::span<const std::uint8_t> frame) {
    auto decoded = DecodeServerMessage(frame);
    // A failed ASSERT here returns from the lambda only, so the walk goes on to the next frame.
    ASSERT_TRUE(decoded);
    const auto& call = std::get<msg::CallDelivered>(*decoded.message);
    EXPECT_EQ(call.seq, CallSeq(frame));
    EXPECT_EQ(call.args, std::vector<Arg>{std::string(call.seq % 5, 'x')});
    seqs.push_back(call.seq);
  });
  ASSERT_EQ(seqs.size(), 32u);
  for (std::size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], 69u + i);
  while (!kept.Empty()) kept.PopFront();
  EXPECT_EQ(kept.Size(), 0u);
}

TEST(KeptCallsTest, OneEncodingServesEveryReceiverWithItsOwnSeq) {
  Bytes frame = EncodeCallDelivered(3, 0, msg::Call{Target::All, 1, "Move", {1, 2.5f}});
  // 70000 needs more than 16 bits, so a number cut to two bytes would show.
  SetCallSeq(frame, 70000);
  auto decoded = DecodeServerMessage(frame);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::get<msg::CallDelivered>(*decoded.message), (msg::CallDelivered{3, 70000, 1, "Move", {1, 2.5f}}));
  // Encoding afresh with 70000 must give the same bytes as patching the frame made with 0.
  EXPECT_EQ(Encode(*decoded.message), frame);
}

}  // namespace
}  // namespace relay
