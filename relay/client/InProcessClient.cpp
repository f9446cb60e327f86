/*
 * Runs relay and clients in one thread by direct calls. A client's message is encoded and
 * delivered straight to the room service, whose answers come back through Hub into the client's
 * inbox, often before the sending call returns. Poll is where the client decodes that inbox,
 * notices a lost connection and opens a new one. Hub's map holds the connections that are up;
 * taking an entry out first is what keeps later frames and repeated closings from reaching the
 * client.
 */
#include "relay/client/InProcessClient.h"

#include <string>
#include <utility>

namespace relay {

// The relay's side of every in-process connection: frames go straight into the client's inbox.
struct InProcessRelay::Hub : Outbox {
  void Send(ConnectionId connection, const ServerMessage& message) override {
    // A frame for a connection that is no longer in the map is dropped, as one sent into a closed
    // socket would be.
    const auto it = clients.find(connection);
    if (it != clients.end()) it->second->Arrive(Encode(message));
  }
  void Close(ConnectionId connection, CloseCode code, std::string_view reason) override {
    const auto it = clients.find(connection);
    if (it == clients.end()) return;
    InProcessClient* client = it->second;
    // Taken out before the client is told, so a later Hangup or destructor finds no entry and does
    // not report the connection again.
    clients.erase(it);
    client->ClosedByRelay(code, std::string(reason));
  }

  // Plain pointers: each client removes its own entry in its destructor.
  std::unordered_map<ConnectionId, InProcessClient*> clients;
  // Starts at 1 because a client uses 0 for no connection.
  ConnectionId nextConnection = 1;
};

// The hub is made before the service that refers to it, and, by member order, is destroyed after
// it.
InProcessRelay::InProcessRelay(RoomServiceConfig config)
    : config_(std::move(config)),
      hub_(std::make_unique<Hub>()),
      service_(std::make_unique<RoomService>(*hub_, config_)) {}

// Defined here because unique_ptr needs the complete Hub to destroy it.
InProcessRelay::~InProcessRelay() = default;

std::unique_ptr<InProcessClient> InProcessRelay::MakeClient() {
  // The constructor is private to friends, which std::make_unique is not.
  return std::unique_ptr<InProcessClient>(new InProcessClient(*this));
}

void InProcessRelay::Advance(std::int64_t ms) {
  nowMs_ += ms;
  service_->Tick(nowMs_);
}

void InProcessRelay::CutConnection(InProcessClient& client) {
  if (client.connection_ == 0) return;
  const ConnectionId connection = client.connection_;
  // Removed before the service hears of the drop, so nothing it sends in answer reaches the cut
  // client.
  hub_->clients.erase(connection);
  client.Cut();
  service_->Dropped(connection, nowMs_);
}

void InProcessRelay::Restart() {
  // The map is emptied before the clients are cut. nextConnection runs on, so the new service
  // never sees a number that the old one used.
  const auto clients = std::exchange(hub_->clients, {});
  for (const auto& [connection, client] : clients) client->Cut();
  service_ = std::make_unique<RoomService>(*hub_, config_);
}

ConnectionId InProcessRelay::Open(InProcessClient& client) {
  const ConnectionId connection = hub_->nextConnection++;
  // Registered before the service opens it, so frames sent during that call already find the
  // client.
  hub_->clients[connection] = &client;
  service_->Open(connection, nowMs_);
  return connection;
}

void InProcessRelay::Deliver(ConnectionId connection, const Bytes& frame) {
  service_->ReceiveFrame(connection, frame, nowMs_);
}

void InProcessRelay::Hangup(ConnectionId connection) {
  if (hub_->clients.erase(connection) == 0) return;
  // The client closing on purpose ends its session, as a clean close does on the wire.
  service_->Refuse(connection, CloseCode::Normal, "client left", nowMs_);
}

InProcessClient::~InProcessClient() {
  // erase returns 0 when the relay closed or cut the connection earlier, and then there is nothing
  // to report. Unlike Disconnect, destroying a client counts as a dropped connection, not as
  // leaving.
  if (connection_ != 0 && relay_.hub_->clients.erase(connection_) != 0) {
    relay_.service_->Dropped(connection_, relay_.nowMs_);
  }
}

void InProcessClient::Connect(const ConnectSettings& settings) {
  // IsConnected stays true while a session waits to be resumed, so Connect cannot replace a
  // session that Poll is about to take up again.
  if (connection_ != 0 || session_.IsConnected()) return;
  settings_ = settings;
  OpenConnection();
}

void InProcessClient::OpenConnection() {
  lost_ = false;
  // Cleared before Open, since frames may arrive during the calls below; connection_ must be set
  // before Send, which drops everything while it is 0.
  inbox_.clear();
  connection_ = relay_.Open(*this);
  Send(ClientMessage(session_.ConnectionOpened(settings_)));
}

void InProcessClient::Disconnect() {
  // connection_ is already 0 when Hangup runs, so nothing can be sent on it from there.
  if (connection_ != 0) relay_.Hangup(std::exchange(connection_, 0));
  inbox_.clear();
  lost_ = false;
  resuming_ = false;
  session_.End(CloseCode::Normal, "disconnected");
}

bool InProcessClient::IsConnected() const { return session_.IsConnected(); }

void InProcessClient::SetNickname(std::string nickname) { Send(session_.SetNickname(std::move(nickname))); }

bool InProcessClient::JoinRandomRoom() {
  const Outgoing out = session_.JoinRandomRoom();
  Send(out);
  return out.accepted;
}

bool InProcessClient::CreateRoom(std::string name, RoomOptions options) {
  const Outgoing out = session_.CreateRoom(std::move(name), options);
  Send(out);
  return out.accepted;
}

bool InProcessClient::JoinRoom(std::string name) {
  const Outgoing out = session_.JoinRoom(std::move(name));
  Send(out);
  return out.accepted;
}

bool InProcessClient::LeaveRoom(bool becomeInactive) {
  const Outgoing out = session_.LeaveRoom(becomeInactive);
  Send(out);
  return out.accepted;
}

bool InProcessClient::InRoom() const { return session_.InRoom(); }
std::optional<Player> InProcessClient::LocalPlayer() const { return session_.LocalPlayer(); }
std::vector<Player> InProcessClient::OtherPlayers() const { return session_.OtherPlayers(); }

bool InProcessClient::SendCall(Target target, std::int32_t viewId, std::string method, std::vector<Arg> args) {
  const Outgoing out = session_.SendCall(target, viewId, std::move(method), std::move(args));
  Send(out);
  return out.accepted;
}

std::vector<ClientEvent> InProcessClient::Poll() {
  // Frames come first, so what arrived before the loss is applied. A Goodbye among them ends the
  // session, and ConnectionLost then returns false and no resume follows.
  HandleFrames();
  if (lost_) {
    lost_ = false;
    connection_ = 0;
    resuming_ = session_.ConnectionLost(lostCause_, lostReason_);
  }
  // A lost connection is taken up again with the session token as soon as the relay can be reached, as a client on
  // the network would.
  if (resuming_ && relay_.reachable_) {
    resuming_ = false;
    OpenConnection();
    // The relay answers within the call, so its Welcome can already be waiting and a resume may
    // complete in this same poll.
    HandleFrames();
  }
  return session_.TakeEvents();
}

void InProcessClient::SetWakeUp(std::function<void()> wakeUp) { wakeUp_ = std::move(wakeUp); }

void InProcessClient::HandleFrames() {
  while (!inbox_.empty()) {
    // Taken out before it is handled, because a reply sent below can make the relay add new frames
    // to the inbox; the loop goes on until those are handled too.
    const Bytes frame = std::move(inbox_.front());
    inbox_.pop_front();
    auto decoded = DecodeServerMessage(frame);
    if (!decoded) {
      // Cannot happen with our own relay; a client treats it as a broken connection.
      if (connection_ != 0) relay_.Hangup(std::exchange(connection_, 0));
      inbox_.clear();
      session_.End(decoded.error.code, std::string(decoded.error.reason));
      return;
    }
    for (const ClientMessage& reply : session_.Apply(*decoded.message)) Send(reply);
  }
}

void InProcessClient::Send(const Outgoing& outgoing) {
  if (outgoing.send) Send(*outgoing.send);
}

void InProcessClient::Send(const ClientMessage& message) {
  // A message for a lost connection is dropped here; the session keeps its calls and requests to
  // send again after a resume.
  if (connection_ == 0 || lost_) return;
  relay_.Deliver(connection_, Encode(message));
}

void InProcessClient::Arrive(Bytes frame) {
  inbox_.push_back(std::move(frame));
  if (wakeUp_) wakeUp_();
}

void InProcessClient::ClosedByRelay(CloseCode code, std::string reason) {
  // The relay's last word arrives after everything it sent before.
  inbox_.push_back(Encode(msg::Goodbye{code, reason}));
  // connection_ keeps its number until Poll has handled the frames still waiting; lost_ alone
  // stops further sending.
  lost_ = true;
  lostCause_ = code;
  lostReason_ = std::move(reason);
  if (wakeUp_) wakeUp_();
}

void InProcessClient::Cut() {
  // Unlike ClosedByRelay, which leaves earlier frames to be read, a cut loses them, and no Goodbye
  // is added, so the session can be resumed.
  inbox_.clear();
  lost_ = true;
  lostCause_ = CloseCode::ConnectionLost;
  lostReason_ = "connection cut";
}

}  // namespace relay
