// Feeds arbitrary bytes to both decoders. Besides the sanitizers' findings, a frame that decodes must encode back to
// the very same bytes: the format has one spelling for each message, so anything else is a decoder fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "relay/protocol/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> frame(data, size);
  const auto check = [&](const auto& decoded) {
    if (!decoded) {
      if (decoded.error.reason.empty()) std::abort();
      return;
    }
    const relay::Bytes again = relay::Encode(*decoded.message);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  };
  const auto client = relay::DecodeClientMessage(frame);
  check(client);
  check(relay::DecodeServerMessage(frame));
  // A call read in place is refused for the same reason, or passed on as the very call the full decoder read.
  if (relay::IsCall(frame)) {
    relay::CallView call;
    const auto error = relay::DecodeCall(frame, call);
    if (error.has_value() == bool(client) || (error && !(*error == client.error))) std::abort();
    if (!error) {
      relay::Bytes delivered;
      relay::EncodeCallDelivered(3, 7, call, delivered);
      if (delivered != relay::EncodeCallDelivered(3, 7, std::get<relay::msg::Call>(*client.message))) std::abort();
    }
  }
  (void)relay::FrameLength(frame);
  return 0;
}
