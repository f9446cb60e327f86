// Relays of a group with several event loops each: the shared rooms work on each relay's first loop, and every
// WebSocket connection moves there once open, wherever it was accepted.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RawClient.h"
#include "RelayGroup.h"

namespace relay {
namespace {

class ThreadedGroupTest : public test::RelayGroupTest {};

TEST_F(ThreadedGroupTest, PlayersAcceptedOnAnyLoopMeetAcrossRelaysAndExchangeCallsInOrder) {
  StartRelays(2, [](ServerOptions& options) { options.threads = 3; });
  // Connections are taken by a relay's loops in turn: the hosts sit on first loops, the guests on second ones.
  test::RawClient host(Port(0));
  test::RawClient skip(Port(1));
  test::RawClient guest(Port(1));
  test::RawClient nearGuest(Port(0));
  host.Hello();
  guest.Hello();
  nearGuest.Hello();
  host.Send(msg::CreateRoom{"threaded", {3, true, 20000}});
  host.Expect<msg::Joined>();
  guest.Send(msg::JoinRoom{"threaded"});
  EXPECT_EQ(guest.Expect<msg::Joined>().players.size(), 2u);
  host.Expect<msg::PlayerEntered>();
  nearGuest.Send(msg::JoinRoom{"threaded"});
  EXPECT_EQ(nearGuest.Expect<msg::Joined>().players.size(), 3u);
  host.Expect<msg::PlayerEntered>();
  guest.Expect<msg::PlayerEntered>();
  for (auto* relay : {relays_[0].get(), relays_[1].get()}) EXPECT_EQ(relay->GetMetrics().connectionsMoved.load(), 1u);

  for (int i = 0; i < 10; ++i) guest.Send(msg::Call{Target::Others, 1, "Far", {std::int32_t{i}}});
  for (int i = 0; i < 10; ++i) nearGuest.Send(msg::Call{Target::Others, 1, "Near", {std::int32_t{i}}});
  std::vector<int> far, near;
  for (int n = 0; n < 20; ++n) {
    msg::CallDelivered call = host.Expect<msg::CallDelivered>();
    (call.method == "Far" ? far : near).push_back(std::get<std::int32_t>(call.args.at(0)));
  }
  EXPECT_EQ(far, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(near, far);
}

}  // namespace
}  // namespace relay
