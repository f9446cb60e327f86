#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Metrics.h"
#include "SendQueue.h"
#include "ServerOptions.h"
#include "TokenBucket.h"
#include "relay/protocol/Protocol.h"

namespace relay {

class Clock;
class SessionBase;

// What a session needs from the server around it. Called on the session's own event loop.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  virtual const ServerOptions& Options() const = 0;
  virtual const Clock& GetClock() const = 0;
  virtual Metrics& GetMetrics() = 0;
  // The WebSocket handshake is done: the room service may now hear of this connection.
  virtual void WebSocketOpened(const std::shared_ptr<SessionBase>& session) = 0;
  // A binary message arrived within the limits; `frame` is its bytes, still to be decoded.
  virtual void MessageArrived(SessionBase& session, std::string_view frame) = 0;
  // The server cut the WebSocket connection off for a limit of its own that also costs the client its seat.
  virtual void SessionRefused(SessionBase& session, CloseCode code, std::string_view reason) = 0;
  // The connection is gone (it was opened as a WebSocket if `wasOpen`).
  virtual void SessionEnded(SessionBase& session, bool wasOpen) = 0;
  // The server is shutting down: health checks hear "stopping" and no new WebSocket is opened.
  virtual bool Stopping() const = 0;
  // The text for GET /metrics.
  virtual std::string MetricsText() = 0;
};

// One connection as a small state machine. Everything here runs on the connection's event loop; the room service's
// traffic reaches it through Deliver() and CloseByRooms(), posted there.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  enum class State : std::uint8_t { kTlsHandshake, kHttp, kUpgrading, kOpen, kClosing, kClosed };

  SessionBase(SessionHost& host, std::uint64_t id, std::int64_t nowMs);
  virtual ~SessionBase() = default;

  std::uint64_t Id() const { return id_; }
  State GetState() const { return state_; }
  virtual boost::asio::any_io_executor Executor() = 0;

  // Starts the TLS handshake (if any), then reads the HTTP request.
  virtual void Start() = 0;

  // Queues an encoded frame; a queue that overflows cuts this connection off as a slow reader.
  void Deliver(const SendQueue::Frame& frame);
  // The room service closes this connection: queued frames go first, then the close frame.
  void CloseByRooms(CloseCode code, std::string_view reason);
  // The server is stopping: an open WebSocket is closed with going-away; a connection still on its way to one is
  // left to finish its request, which is answered as the server's state says.
  void GoAway();
  // Refuses the connection for `cause` and closes it with `code` and `reason` (a short fixed text).
  void Refuse(Refusal cause, CloseCode code, std::string_view reason);
  // Drops the TCP connection with no closing handshake (also used by tests to simulate a lost network).
  virtual void Abort() = 0;

  // Checks the hello deadline, pings, the idle cut-off and a closing handshake that takes too long.
  void CheckTimers(std::int64_t nowMs);

  // Where the server's list of this loop's sessions keeps it (for removal in constant time).
  std::size_t slot = 0;
  std::uint32_t loop = 0;
  // Over the connection cap: the WebSocket handshake is answered, then closed with "server full".
  bool refuseAsFull = false;
  // The client's address as the per-address bounds count it: an IPv4 address, or an IPv6 one's /64 prefix.
  virtual std::string AddressKey() = 0;
  // The client ended the connection with a normal close (1000): it gives its seat up rather than losing it.
  bool LeftOnPurpose() const { return leftOnPurpose_; }

 protected:
  virtual void StartWrite(const SendQueue::Frame& frame) = 0;
  virtual void StartPing() = 0;
  virtual void StartClose(CloseCode code, std::string_view reason) = 0;
  virtual std::string PeerText() = 0;

  void HandshakeDone();
  // `peerCloseCode`: the code of the client's close frame, when `ec` says the client closed.
  void ReadDone(boost::system::error_code ec, std::string_view frame, bool binary, std::uint16_t peerCloseCode);
  void WriteDone(boost::system::error_code ec);
  void PingDone(boost::system::error_code ec);
  void CloseDone();
  void SocketFinished();  // no more reads will complete
  void ControlFrameArrived();
  void Pump();
  void BeginClose(CloseCode code, std::string_view reason, bool dropQueue);
  void LogEvent(std::string_view event, std::string_view cause = {});

  SessionHost& host_;
  std::uint64_t id_;
  std::int64_t acceptedMs_;
  std::int64_t lastReceiveMs_;
  std::int64_t lastMessageMs_;
  std::int64_t pingSentMs_ = 0;
  std::int64_t closeDeadlineMs_ = 0;
  TokenBucket bucket_;
  SendQueue queue_;
  State state_ = State::kHttp;
  enum class Writing : std::uint8_t { kNothing, kFrame, kPing, kClose };
  Writing writing_ = Writing::kNothing;  // one write at a time on the WebSocket
  bool pingWanted_ = false;
  bool closeWanted_ = false;
  bool closeSent_ = false;
  bool opened_ = false;
  bool ended_ = false;
  bool leftOnPurpose_ = false;
  CloseCode closeCode_ = CloseCode::Normal;
  std::string closeReason_;
};

// "address:port", as log lines name a peer.
std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint);
// What the per-address bounds count: an IPv4 address (also one mapped into IPv6), or an IPv6 address's /64 prefix, as
// one subscriber usually holds a whole /64.
std::string AddressKey(const boost::asio::ip::address& address);

// Makes the session for an accepted socket: plain WebSocket, or over TLS when `tls` is given.
std::shared_ptr<SessionBase> MakePlainSession(SessionHost& host, std::uint64_t id, std::int64_t nowMs,
                                              boost::asio::ip::tcp::socket socket);

}  // namespace relay

namespace boost::asio::ssl {
class context;
}

namespace relay {
std::shared_ptr<SessionBase> MakeTlsSession(SessionHost& host, std::uint64_t id, std::int64_t nowMs,
                                            boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls);
}  // namespace relay
