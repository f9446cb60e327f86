/*
 * Plays whole matches between clients and a relay in one process, on a clock that moves only when
 * a test calls Advance. A request returns at once whether it was accepted; its outcome, and what
 * other players did, reaches a client when it calls Poll. The tests therefore poll to discard
 * earlier events before the step they check. Most seat two clients first and then cut, leave or
 * disconnect one of them to see what the other is told and what comes back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "relay/client/InProcessClient.h"

namespace relay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// In milliseconds, the unit of Advance. Tests use kTtl - 1 for a seat that is just still held and
// kTtl for one that has run out.
constexpr std::int32_t kTtl = 20000;
const RoomOptions kTwoPlayers{2, true, kTtl};

// Picks the events of one type in their original order, so a test can check one kind without
// fixing how it mixes with the others.
template <typename E>
std::vector<E> Only(const std::vector<ClientEvent>& events) {
  std::vector<E> of;
  for (const ClientEvent& e : events) {
    if (const auto* p = std::get_if<E>(&e)) of.push_back(*p);
  }
  return of;
}

// Lists the first argument of each call. A call without arguments, or with another type in first
// place, throws and fails the test.
std::vector<std::int32_t> Moves(const std::vector<ClientEvent>& events) {
  std::vector<std::int32_t> moves;
  for (const auto& call : Only<event::CallReceived>(events)) moves.push_back(std::get<std::int32_t>(call.args.at(0)));
  return moves;
}

class InProcess : public ::testing::Test {
 protected:
  // The appId has to match the one in Settings(); a client with another one is turned away at its
  // hello.
  static RoomServiceConfig Config() {
    RoomServiceConfig config;
    config.appId = "ttt";
    return config;
  }

  static ConnectSettings Settings() {
    ConnectSettings settings;
    settings.appId = "ttt";
    return settings;
  }

  // Connects, sets the nickname and looks for a room the way the game does: a random room, else one of its own.
  std::unique_ptr<InProcessClient> Seated(const std::string& nickname, const std::string& roomName) {
    // In an empty relay the random search fails and the client opens `roomName` itself as player
    // 1. A second call finds that room and joins it as player 2, so its own room name goes unused.
    auto client = relay.MakeClient();
    client->Connect(Settings());
    EXPECT_THAT(client->Poll(), ElementsAre(ClientEvent(event::Connected{})));
    client->SetNickname(nickname);
    EXPECT_TRUE(client->JoinRandomRoom());
    auto events = client->Poll();
    if (!Only<event::JoinRandomFailed>(events).empty()) {
      EXPECT_TRUE(client->CreateRoom(roomName, kTwoPlayers));
      events = client->Poll();
    }
    // Other events may come with the seat, so only the number of Joined events is checked.
    EXPECT_EQ(Only<event::Joined>(events).size(), 1u);
    return client;
  }

  // Built anew for each test, so rooms and clock start fresh. The clients are locals of the tests
  // and are destroyed before it.
  InProcessRelay relay{Config()};
};

TEST_F(InProcess, TwoClientsMeetThroughRandomMatchmaking) {
  auto first = relay.MakeClient();
  EXPECT_FALSE(first->JoinRandomRoom()) << "not connected yet";
  first->Connect(Settings());
  EXPECT_FALSE(first->IsConnected()) << "the welcome has not been polled";
  EXPECT_THAT(first->Poll(), ElementsAre(ClientEvent(event::Connected{})));
  EXPECT_TRUE(first->IsConnected());
  first->SetNickname("3Mia");
  EXPECT_TRUE(first->JoinRandomRoom());
  EXPECT_FALSE(first->JoinRandomRoom()) << "a request is already waiting";
  EXPECT_THAT(first->Poll(), ElementsAre(ClientEvent(event::JoinRandomFailed{1, "no open room"})));
  EXPECT_TRUE(first->CreateRoom("mia-room", kTwoPlayers));
  EXPECT_THAT(first->Poll(), ElementsAre(ClientEvent(event::Joined{true})));
  // The extra parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(first->LocalPlayer(), (Player{1, "3Mia", true}));
  EXPECT_THAT(first->OtherPlayers(), IsEmpty());

  auto second = Seated("12Ola", "unused");
  EXPECT_EQ(second->LocalPlayer(), (Player{2, "12Ola", true}));
  EXPECT_THAT(second->OtherPlayers(), ElementsAre(Player{1, "3Mia", true}));
  EXPECT_THAT(first->Poll(), ElementsAre(ClientEvent(event::PlayerEntered{Player{2, "12Ola", true}})));
  EXPECT_THAT(first->OtherPlayers(), ElementsAre(Player{2, "12Ola", true}));
}

TEST_F(InProcess, CallsArriveAtPollWithTheirTypedArgumentsAndTheSendersNumber) {
  auto first = Seated("1A", "r");
  auto second = Seated("2B", "r");
  first->Poll();

  // The target decides who hears a call: Others leaves the sender out, All includes it. Both calls
  // reach the first client in order, marked with the sender's number 2, while the second client
  // gets back only the one sent to All.
  ASSERT_TRUE(second->SendCall(Target::Others, 7, "RPCMultiPlayerPlayMove",
                               {std::int32_t{1}, std::int32_t{2}, 2.4f, 4.8f, std::int32_t{0}}));
  ASSERT_TRUE(second->SendCall(Target::All, 9, "RPCStartPlaying", {}));
  EXPECT_THAT(
      first->Poll(),
      ElementsAre(ClientEvent(event::CallReceived{
                      2, 7, "RPCMultiPlayerPlayMove", {std::int32_t{1}, std::int32_t{2}, 2.4f, 4.8f, std::int32_t{0}}}),
                  ClientEvent(event::CallReceived{2, 9, "RPCStartPlaying", {}})));
  EXPECT_THAT(second->Poll(), ElementsAre(ClientEvent(event::CallReceived{2, 9, "RPCStartPlaying", {}})));
  EXPECT_THAT(first->Poll(), IsEmpty());
}

TEST_F(InProcess, WhatTheRelayWouldRefuseIsRefusedBeforeItIsSent) {
  auto first = Seated("1A", "r");
  // One argument more than allowed. The calls refused here are stopped in the client, so its
  // connection survives them.
  EXPECT_FALSE(first->SendCall(Target::All, 1, "m", std::vector<Arg>(kMaxArgs + 1, Arg(std::int32_t{0}))));
  EXPECT_FALSE(first->SendCall(Target::All, 1, "bad\nname", {}));
  EXPECT_FALSE(first->SendCall(Target::All, 1, "m", {std::string(kMaxStringArgBytes + 1, 's')}));
  EXPECT_FALSE(first->JoinRandomRoom()) << "already in a room";
  EXPECT_TRUE(first->SendCall(Target::All, 1, "m", {}));
  EXPECT_EQ(Only<event::CallReceived>(first->Poll()).size(), 1u) << "only the sound call went out";
  EXPECT_TRUE(first->IsConnected()) << "nothing reached the relay that would get the client cut off";

  auto lobby = relay.MakeClient();
  lobby->Connect(Settings());
  lobby->Poll();
  EXPECT_FALSE(lobby->SendCall(Target::All, 1, "m", {})) << "in no room";
  EXPECT_FALSE(lobby->LeaveRoom(true)) << "in no room";
  // A bad room name returns false and also leaves a failure event for Poll, so a game that listens
  // for events alone still learns of it.
  EXPECT_FALSE(lobby->CreateRoom("tab\there", kTwoPlayers));
  EXPECT_THAT(lobby->Poll(), ElementsAre(ClientEvent(event::CreateFailed{4, "bad room name"})));
  EXPECT_FALSE(lobby->JoinRoom(std::string(kMaxRoomNameBytes + 1, 'r')));
  EXPECT_THAT(lobby->Poll(), ElementsAre(ClientEvent(event::JoinFailed{4, "bad room name"})));
  EXPECT_TRUE(lobby->IsConnected());
}

TEST_F(InProcess, ACutConnectionIsResumedAndNoCallIsLostOrDoubled) {
  auto first = Seated("1A", "r");
  auto second = Seated("2B", "r");
  first->Poll();

  first->SendCall(Target::Others, 1, "Move", {std::int32_t{1}});
  // Takes in move 1 before the break, so it must not turn up again after the resume.
  second->Poll();
  first->SendCall(Target::Others, 1, "Move", {std::int32_t{2}});
  first->SendCall(Target::Others, 1, "Move", {std::int32_t{3}});
  // Moves 2 and 3 are on their way to the second client when its connection breaks; its own move 10 never leaves.
  relay.CutConnection(*second);
  // Accepted although the connection is already cut; the call waits in the client until the
  // session resumes.
  EXPECT_TRUE(second->SendCall(Target::Others, 1, "Move", {std::int32_t{10}}));
  // The relay marks the seat inactive at once, without waiting for the second client to notice the
  // break.
  EXPECT_THAT(first->Poll(), ElementsAre(ClientEvent(event::PlayerInactive{2})));
  first->SendCall(Target::Others, 1, "Move", {std::int32_t{4}});

  // One millisecond before the seat would run out: 20000 - 1 = 19999.
  relay.Advance(kTtl - 1);
  // One Poll notices the break, reconnects and resumes. It returns moves 2 and 3, lost on the way,
  // and move 4, sent during the absence.
  const auto events = second->Poll();
  EXPECT_THAT(Moves(events), ElementsAre(2, 3, 4));
  EXPECT_THAT(Only<event::Disconnected>(events), IsEmpty()) << "the game never sees the session end";
  EXPECT_THAT(Only<event::Reconnecting>(events), SizeIs(1));
  EXPECT_THAT(Only<event::Resumed>(events), SizeIs(1));
  EXPECT_TRUE(second->IsConnected());
  EXPECT_TRUE(second->InRoom());
  const auto firstEvents = first->Poll();
  EXPECT_THAT(Only<event::PlayerReturned>(firstEvents), ElementsAre(event::PlayerReturned{2}));
  // Move 10 arrives once, after the resume.
  EXPECT_THAT(Moves(firstEvents), ElementsAre(10));

  // Later calls flow as before, once each.
  first->SendCall(Target::Others, 1, "Move", {std::int32_t{5}});
  EXPECT_THAT(Moves(second->Poll()), ElementsAre(5));
}

TEST_F(InProcess, ABreakLongerThanTheTimeToLiveLosesTheSeat) {
  auto first = Seated("1A", "r");
  auto second = Seated("2B", "r");
  first->Poll();
  relay.CutConnection(*second);
  // The limit itself counts as expired: at exactly 20000 ms the seat is gone.
  relay.Advance(kTtl);
  EXPECT_THAT(first->Poll(), ElementsAre(ClientEvent(event::PlayerInactive{2}), ClientEvent(event::PlayerLeft{2})));

  // The second client learns of all this at its next Poll: the attempt to resume fails, and a new
  // session without a room takes its place.
  EXPECT_THAT(second->Poll(),
              ElementsAre(ClientEvent(event::Reconnecting{}),
                          ClientEvent(event::Disconnected{CloseCode::ConnectionLost, "session expired"}),
                          ClientEvent(event::Connected{})));
  EXPECT_FALSE(second->InRoom());
  EXPECT_THAT(second->OtherPlayers(), IsEmpty());
  EXPECT_TRUE(second->JoinRandomRoom()) << "a new session, free to look for a room";
}

TEST_F(InProcess, LeavingAsInactiveAndJoiningAgainKeepsTheNumberAndTheMissedCalls) {
  auto first = Seated("1A", "r");
  auto second = Seated("2B", "r");
  first->Poll();
  ASSERT_TRUE(second->LeaveRoom(true));
  // Between the request to leave and its Left event the client still counts as seated, yet calls
  // are already refused.
  EXPECT_FALSE(second->SendCall(Target::All, 1, "Move", {std::int32_t{0}})) << "on the way out";
  EXPECT_THAT(second->Poll(), ElementsAre(ClientEvent(event::Left{})));
  EXPECT_FALSE(second->InRoom());
  EXPECT_THAT(second->OtherPlayers(), IsEmpty());
  EXPECT_EQ(second->LocalPlayer(), std::nullopt);

  first->SendCall(Target::Others, 1, "Move", {std::int32_t{6}});
  // Joining by name takes the held seat back, so the number stays 2 and the call sent in the
  // meantime is delivered.
  ASSERT_TRUE(second->JoinRoom("r"));
  const auto events = second->Poll();
  EXPECT_EQ(Only<event::Joined>(events).size(), 1u);
  EXPECT_THAT(Moves(events), ElementsAre(6));
  EXPECT_EQ(second->LocalPlayer()->number, 2);
  // The first client polls only now and so sees both steps together, with no PlayerLeft between
  // them.
  EXPECT_THAT(first->Poll(), ElementsAre(ClientEvent(event::PlayerInactive{2}), ClientEvent(event::PlayerReturned{2})));
}

TEST_F(InProcess, DisconnectGivesTheSeatUpAtOnce) {
  auto first = Seated("1A", "r");
  auto second = Seated("2B", "r");
  first->Poll();
  second->Disconnect();
  EXPECT_THAT(second->Poll(), ElementsAre(ClientEvent(event::Disconnected{CloseCode::Normal, "disconnected"})));
  EXPECT_FALSE(second->IsConnected());
  // Unlike after a cut, there is no PlayerInactive first and the clock need not move.
  EXPECT_THAT(first->Poll(), ElementsAre(ClientEvent(event::PlayerLeft{2})));

  // The same client may connect again, as a new session.
  second->Connect(Settings());
  EXPECT_THAT(second->Poll(), ElementsAre(ClientEvent(event::Connected{})));
}

TEST_F(InProcess, ARefusedHelloReportsTheCause) {
  auto client = relay.MakeClient();
  ConnectSettings settings = Settings();
  settings.appId = "other-game";
  // Connect itself reports nothing; the refusal arrives at Poll as a Disconnected event with the
  // relay's reason.
  client->Connect(settings);
  EXPECT_THAT(client->Poll(),
              ElementsAre(ClientEvent(event::Disconnected{CloseCode::WrongApplication, "unknown application"})));
  EXPECT_FALSE(client->IsConnected());
}

TEST_F(InProcess, TheWakeUpCallbackTellsThatSomethingWaits) {
  auto first = Seated("1A", "r");
  auto second = Seated("2B", "r");
  int wakeUps = 0;
  first->SetWakeUp([&] { ++wakeUps; });
  // Clears the news of the second client's arrival, which was already waiting when the callback
  // was set and does not trigger it.
  first->Poll();
  EXPECT_EQ(wakeUps, 0);
  second->SendCall(Target::Others, 1, "Move", {std::int32_t{1}});
  // The callback ran during the second client's SendCall, before the first one polled.
  EXPECT_EQ(wakeUps, 1);
}

TEST_F(InProcess, TheClockDrivesTheTimeToLiveAndNothingElse) {
  auto first = Seated("1A", "r");
  auto second = Seated("2B", "r");
  first->Poll();
  second->LeaveRoom(true);
  second->Poll();
  // Discards the PlayerInactive event, so that the empty Poll below shows nothing happens before
  // the limit.
  first->Poll();
  relay.Advance(kTtl - 1);
  EXPECT_THAT(first->Poll(), IsEmpty());
  // 19999 + 1 = 20000: the last millisecond alone turns the inactive seat into a departure.
  relay.Advance(1);
  EXPECT_THAT(first->Poll(), ElementsAre(ClientEvent(event::PlayerLeft{2})));
  // The clock started at zero and moved by just the two steps above, so polling and calls take no
  // time.
  EXPECT_EQ(relay.NowMs(), kTtl);
}

}  // namespace
}  // namespace relay
