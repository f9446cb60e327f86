/*
 * Checks how a ClientSession keeps its state across connections, with no socket or relay involved.
 * The tests hand it relay messages through Apply, which returns the messages to send back, while
 * events for the game gather until TakeEvents empties the queue. A usual run is a Welcome, a room
 * request, a Joined and then calls. Break loses the connection and opens the next one, and the
 * Welcome after it tells the session what survived: the session itself, the seat, and how many of
 * its calls arrived.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "relay/client/ClientSession.h"

namespace relay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The client's half of the protocol, fed by hand with what a relay would send.
class Session : public ::testing::Test {
 protected:
  // The defaults describe a brand-new session. `callsReceived` is the relay's count of this
  // client's calls, from which the session works out what to send again.
  void Welcome(const std::string& token = "tok", bool resumed = false, bool inRoom = false,
               std::uint32_t callsReceived = 0) {
    replies = session.Apply(msg::Welcome{token, resumed, inRoom, callsReceived});
  }
  // Seats the client as player 2 beside player 1 and discards the events so far, so a test starts
  // with an empty queue.
  void Seat() {
    Welcome();
    ASSERT_TRUE(session.JoinRandomRoom().accepted);
    session.Apply(msg::Joined{"r", false, 2, {}, {{1, "1A", true}, {2, "2B", true}}});
    session.TakeEvents();
  }
  // The sequence number doubles as the argument, so a test can tell from the event which call got
  // through.
  void Call(std::uint32_t seq) { session.Apply(msg::CallDelivered{1, seq, 5, "Move", {std::int32_t(seq)}}); }
  // Drops the connection; the next Hello asks to resume.
  msg::Hello Break() {
    // True means that the session means to resume, so no end is reported to the game.
    EXPECT_TRUE(session.ConnectionLost(CloseCode::ConnectionLost, "gone"));
    return session.ConnectionOpened(ConnectSettings{});
  }

  ClientSession session;
  std::vector<ClientMessage> replies;
};

TEST_F(Session, ACallAlreadyReceivedIsNotDeliveredAgain) {
  Seat();
  Call(1);
  Call(2);
  const msg::Hello hello = Break();
  EXPECT_EQ(hello.resumeToken, "tok");
  // Tells the relay where to go on: calls 1 and 2 are here, so the next one due is 3.
  EXPECT_EQ(hello.lastCallSeq, 2u);
  Welcome("tok", true, true);
  session.Apply(msg::Joined{"r", false, 2, {}, {{1, "1A", true}, {2, "2B", true}}});
  Call(2);  // a relay that sends too much again
  Call(3);
  std::vector<std::uint32_t> seqs;
  // The queue was last emptied in Seat, so it also holds the calls from before the break; a
  // repeated 2 would show up here.
  for (const ClientEvent& e : session.TakeEvents()) {
    if (const auto* call = std::get_if<event::CallReceived>(&e)) seqs.push_back(std::get<std::int32_t>(call->args[0]));
  }
  EXPECT_THAT(seqs, ElementsAre(1, 2, 3));
}

TEST_F(Session, AfterResumingOnlyTheCallsTheRelayMissedAreSentAgain) {
  Seat();
  for (std::int32_t move = 1; move <= 3; ++move) ASSERT_TRUE(session.SendCall(Target::Others, 5, "Move", {move}).send);
  Break();
  // Accepted but not to be sent: the session keeps the call and its place in the order.
  const Outgoing whileAway = session.SendCall(Target::Others, 5, "Move", {std::int32_t{4}});
  EXPECT_TRUE(whileAway.accepted);
  EXPECT_FALSE(whileAway.send) << "kept until the relay welcomes the session back";
  // The relay has counted two calls, so 1 and 2 are dropped and 3, lost in the break, goes out
  // again ahead of 4.
  Welcome("tok", true, true, 2);
  std::vector<std::int32_t> resent;
  for (const ClientMessage& m : replies) {
    if (const auto* call = std::get_if<msg::Call>(&m)) resent.push_back(std::get<std::int32_t>(call->args[0]));
  }
  EXPECT_THAT(resent, ElementsAre(3, 4));
}

TEST_F(Session, WhatChangedInTheRoomDuringABreakBecomesEvents) {
  Welcome();
  session.JoinRandomRoom();
  session.Apply(msg::Joined{"r", false, 2, {3, true, 1000}, {{1, "1A", true}, {2, "2B", true}, {3, "3C", true}}});
  session.TakeEvents();
  Break();
  Welcome("tok", true, true);
  // The new player list is compared with the old one: 1 is missing and so has left, 3 has turned
  // inactive and 4 is new. Player 2 is the client itself. The game gets these differences instead
  // of a second Joined event.
  session.Apply(msg::Joined{"r", false, 2, {3, true, 1000}, {{2, "2B", true}, {3, "3C", false}, {4, "4D", true}}});
  EXPECT_THAT(
      session.TakeEvents(),
      ElementsAre(ClientEvent(event::Reconnecting{}), ClientEvent(event::Resumed{}), ClientEvent(event::PlayerLeft{1}),
                  ClientEvent(event::PlayerInactive{3}), ClientEvent(event::PlayerEntered{Player{4, "4D", true}})));
  EXPECT_THAT(session.OtherPlayers(), ElementsAre(Player{3, "3C", false}, Player{4, "4D", true}));
  EXPECT_EQ(session.SeatTtlMs(), 1000);
}

TEST_F(Session, ARoomRequestTheRelayNeverActedOnIsSentAgain) {
  Welcome();
  EXPECT_THAT(session.TakeEvents(), ElementsAre(ClientEvent(event::Connected{})));
  ASSERT_TRUE(session.CreateRoom("mine", {}).send);
  Break();
  // Resumed but in no room, with a request still open: the relay cannot have acted on it, so the
  // session sends it again.
  Welcome("tok", true, false);
  EXPECT_THAT(replies, ElementsAre(ClientMessage(msg::CreateRoom{"mine", {}})));
  // The relay did act on it this time: the seat's Joined follows the welcome and nothing is sent again.
  Break();
  Welcome("tok", true, true);
  EXPECT_THAT(replies, IsEmpty());
  session.Apply(msg::Joined{"mine", true, 1, {}, {{1, "", true}}});
  EXPECT_THAT(session.TakeEvents(), ElementsAre(ClientEvent(event::Reconnecting{}), ClientEvent(event::Resumed{}),
                                                ClientEvent(event::Reconnecting{}), ClientEvent(event::Resumed{}),
                                                ClientEvent(event::Joined{true})));
}

TEST_F(Session, ALeaveTheRelayTookBeforeTheBreakEndsInLeft) {
  Seat();
  ASSERT_TRUE(session.LeaveRoom(true).send);
  Break();
  // The same welcome as for a lost seat, but a leave was pending, so being in no room is its
  // expected outcome and is reported as Left.
  Welcome("tok", true, false);
  EXPECT_THAT(session.TakeEvents(), ElementsAre(ClientEvent(event::Reconnecting{}), ClientEvent(event::Left{}),
                                                ClientEvent(event::Resumed{})));
  EXPECT_FALSE(session.InRoom());
  EXPECT_THAT(replies, IsEmpty());
}

TEST_F(Session, ASeatLostDuringTheBreakIsReportedAsADisconnectionAndAFreshConnection) {
  Seat();
  Break();
  // No leave was pending here, so the missing seat is a loss. The game sees an end and a new
  // start, although the connection itself is usable at once.
  Welcome("tok", true, false);
  EXPECT_THAT(session.TakeEvents(),
              ElementsAre(ClientEvent(event::Reconnecting{}),
                          ClientEvent(event::Disconnected{CloseCode::SeatLost, "seat lost while away"}),
                          ClientEvent(event::Connected{})));
  EXPECT_FALSE(session.InRoom());
  EXPECT_TRUE(session.JoinRandomRoom().accepted);
}

TEST_F(Session, TheNicknameIsSentOnEveryWelcome) {
  EXPECT_TRUE(session.SetNickname("3Mia").accepted);
  // A control character is refused, and the nickname set before stays in force, as the welcome
  // below shows.
  EXPECT_FALSE(session.SetNickname("bad\x01name").accepted);
  Welcome();
  EXPECT_THAT(replies, ElementsAre(ClientMessage(msg::SetNickname{"3Mia"})));
  Break();
  // A welcome that does not resume stands for a new session on the relay, which has to be told the
  // nickname again.
  Welcome("other", false, false);
  EXPECT_THAT(replies, ElementsAre(ClientMessage(msg::SetNickname{"3Mia"})));
}

TEST_F(Session, TheRelaysGoodbyeEndsTheSessionOnce) {
  Seat();
  session.Apply(msg::Goodbye{CloseCode::RateLimited, "rate limited"});
  // The goodbye has already ended the session, so the closing connection adds no second event and
  // the relay's own reason is the one reported.
  EXPECT_FALSE(session.ConnectionLost(CloseCode::ConnectionLost, "closed"));
  EXPECT_THAT(session.TakeEvents(),
              ElementsAre(ClientEvent(event::Disconnected{CloseCode::RateLimited, "rate limited"})));
  EXPECT_FALSE(session.IsConnected());
  EXPECT_FALSE(session.InRoom());
  EXPECT_EQ(session.ConnectionOpened(ConnectSettings{}).resumeToken, "") << "a later connection starts afresh";
}

TEST_F(Session, AConnectionThatNeverGotItsWelcomeIsNotResumed) {
  session.ConnectionOpened(ConnectSettings{});
  // Without a welcome there is no session to resume, so the failure goes straight to the game as
  // Disconnected, not as Reconnecting.
  EXPECT_FALSE(session.ConnectionLost(CloseCode::ConnectFailed, "refused"));
  EXPECT_THAT(session.TakeEvents(), ElementsAre(ClientEvent(event::Disconnected{CloseCode::ConnectFailed, "refused"})));
}

}  // namespace
}  // namespace relay
