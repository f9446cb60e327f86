#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Metrics.h"
#include "SendQueue.h"
#include "ServerOptions.h"
#include "TokenBucket.h"
#include "WebSocketFrames.h"
#include "relay/protocol/Protocol.h"

struct bio_st;
struct ssl_ctx_st;
struct ssl_st;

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
  // A binary message arrived within the limits; `frame` is its bytes, still to be decoded, and `nowMs` the time they
  // were read.
  virtual void MessageArrived(SessionBase& session, std::span<const std::uint8_t> frame, std::int64_t nowMs) = 0;
  // The server cut the WebSocket connection off for a limit of its own that also costs the client its seat.
  virtual void SessionRefused(SessionBase& session, CloseCode code, std::string_view reason) = 0;
  // The connection is gone (it was opened as a WebSocket if `wasOpen`).
  virtual void SessionEnded(SessionBase& session, bool wasOpen) = 0;
  // The server is shutting down: health checks hear "stopping" and no new WebSocket is opened.
  virtual bool Stopping() const = 0;
  // "ok", or what keeps the relay from serving players (its shared rooms out of reach); GET /healthz shows it.
  virtual std::string Health() = 0;
  // The text for GET /metrics.
  virtual std::string MetricsText() = 0;
};

// One connection as a small state machine, with the WebSocket framing (and TLS, through OpenSSL on the socket itself)
// done here on the bare socket. Everything here runs on the connection's event loop; the room service's traffic
// reaches it through Deliver() and CloseByRooms(), posted there.
//
// An idle connection holds no buffer: reads go through one buffer of the loop's thread, and only a frame cut short by
// the network is kept for the connection; messages delivered during one wake-up are framed into one queue and written
// with one call once the wake-up's work is done.
//
// Backpressure: a message that takes a receiver's queue over half its bound, delivered while a sender's bytes are read
// on the same loop, pauses that sender: its connection reads nothing more (what it already read waits, and the rest
// stays in its socket, where TCP slows the client down) until every receiver it filled is down to a quarter. Time
// paused counts neither towards the sender's idle and ping deadlines nor against its rate limit. A receiver that
// holds senders back for longer than the slow-reader timeout is cut off as too slow to read; one that overflows its
// queue all the same (a message from another loop holds no sender back) is cut off at once.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  enum class State : std::uint8_t { kTlsHandshake, kHttp, kUpgrading, kOpen, kClosing, kClosed };

  // `tls` null: plain WebSocket.
  SessionBase(SessionHost& host, std::uint64_t id, std::int64_t nowMs, boost::asio::ip::tcp::socket socket,
              ssl_ctx_st* tls);
  ~SessionBase();
  SessionBase(const SessionBase&) = delete;
  SessionBase& operator=(const SessionBase&) = delete;

  std::uint64_t Id() const { return id_; }
  State GetState() const { return state_; }
  boost::asio::any_io_executor Executor() { return socket_.get_executor(); }

  // Starts the TLS handshake (if any), then reads the HTTP request.
  void Start();

  // Queues an encoded relay frame as a binary message; a queue that overflows cuts this connection off as a slow
  // reader.
  void Deliver(std::span<const std::uint8_t> frame);
  // The room service closes this connection: queued frames go first, then the close frame.
  void CloseByRooms(CloseCode code, std::string_view reason);
  // The server is stopping: an open WebSocket is closed with going-away; a connection still on its way to one is
  // left to finish its request, which is answered as the server's state says.
  void GoAway();
  // Refuses the connection for `cause` and closes it with `code` and `reason` (a short fixed text).
  void Refuse(Refusal cause, CloseCode code, std::string_view reason);
  // Drops the TCP connection with no closing handshake (also used by tests to simulate a lost network).
  void Abort();

  // Hands an open connection to another loop: returns a session on `target` that carries on where this one stands
  // (socket, TLS state, queued and partly read bytes, deadlines) and leaves this one inert, ending nothing. Called on
  // this session's loop outside its handlers; the new session starts on `target`'s loop with Resume(). Null when the
  // socket could not be handed over, and this session has ended.
  std::shared_ptr<SessionBase> MoveTo(boost::asio::io_context& target);
  // On the new loop: files the deadlines there and goes on reading and writing.
  void Resume();

  // Checks the hello deadline, pings, the idle cut-off and a closing handshake that takes too long, on the calling
  // loop's connections whose next deadline has come.
  static void CheckDueTimers(std::int64_t nowMs);

  // Where the server's list of this loop's sessions keeps it (for removal in constant time).
  std::size_t slot = 0;
  std::uint32_t loop = 0;
  // Over the connection cap: the WebSocket handshake is answered, then closed with "server full".
  bool refuseAsFull = false;
  // The client's address as the per-address bounds count it: an IPv4 address, or an IPv6 one's /64 prefix.
  std::string AddressKey() const;
  // The client ended the connection with a normal close (1000): it gives its seat up rather than losing it.
  bool LeftOnPurpose() const { return leftOnPurpose_; }

 private:
  enum class Io : std::uint8_t { kDone, kWantRead, kWantWrite, kEnd, kError };
  struct IoResult {
    Io status;
    std::size_t bytes;
    // A read found the socket empty behind what it returned: the next bytes come with a new readiness report.
    bool drained = false;
  };

  static IoResult SslStalled(ssl_st* ssl, int n);
  static int TlsSocketRead(bio_st* bio, char* into, int size);
  static int TlsSocketWrite(bio_st* bio, const char* bytes, int size);
  IoResult ReadSome(std::uint8_t* into, std::size_t size);
  IoResult WriteSome(std::span<const std::uint8_t> bytes);
  void WaitRead();
  void WaitWrite();
  void Readable(boost::system::error_code ec);
  void Writable(boost::system::error_code ec);
  void Handshake();
  void ReadAll();
  void ReadLater();
  static void ReadInTurns(const boost::asio::any_io_executor& executor);
  void Take(std::uint8_t* bytes, std::size_t size);
  void ConsumeKept();
  std::size_t Consume(std::span<std::uint8_t> data);
  std::size_t ConsumeRequest(std::span<std::uint8_t> data);
  std::size_t ConsumeFrames(std::span<std::uint8_t> data);
  void Respond(unsigned status, std::string_view body, std::string_view contentType);
  void Accept(std::string_view key);
  bool MessageRead(std::span<const std::uint8_t> payload, bool binary, std::int64_t nowMs);
  void CountSent();
  void PeerClosed(std::uint16_t code);
  void ScheduleFlush();
  void Flush();
  void Finish();
  void SocketFinished();
  void BeginClose(std::uint16_t code, std::string_view reason, bool dropQueue);
  void CheckTimers(std::int64_t nowMs);
  bool Paused() const { return pausedBy_ > 0 && state_ == State::kOpen; }
  void HoldBackSender();
  void LetSendersGo();
  void Unpause();
  std::int64_t NextDueMs() const;
  void FileTimers();
  void LogEvent(std::string_view event, std::string_view cause = {});
  std::string PeerText() const;

  SessionHost& host_;
  std::uint64_t id_;
  std::int64_t acceptedMs_;
  std::int64_t lastReceiveMs_;
  std::int64_t lastMessageMs_;
  std::int64_t pingSentMs_ = 0;
  std::int64_t closeDeadlineMs_ = 0;
  std::int64_t filedDueMs_ = -1;     // when this connection's entry among its loop's timers comes up; -1: none
  std::int64_t holdingSinceMs_ = 0;  // when this connection's queue began to hold senders back
  std::int64_t pausedSinceMs_ = 0;   // when this connection was paused
  std::vector<std::weak_ptr<SessionBase>> heldBack_;  // the senders this connection's queue holds back
  std::uint32_t pausedBy_ = 0;                        // receivers holding this connection back
  std::uint32_t pauseCredit_ = 0;                     // messages past the rate limit owed for the time paused
  TokenBucket bucket_;
  SendQueue queue_;
  ws::FrameReader reader_;
  boost::asio::ip::tcp::socket socket_;
  ssl_st* ssl_ = nullptr;
  std::vector<std::uint8_t> in_;     // a request or frame not yet whole
  std::uint32_t sentUncounted_ = 0;  // messages queued since the last write, not yet in the metrics
  std::size_t tlsRetryBytes_ = 0;    // TLS: the length of a write that must be tried again (OpenSSL holds its record)
  boost::asio::ip::tcp::endpoint peer_;
  State state_ = State::kHttp;
  bool readWaiting_ = false;
  bool writeWaiting_ = false;
  bool flushPosted_ = false;
  bool readPosted_ = false;        // a read goes on in a later turn of the loop
  bool readWantsWrite_ = false;    // TLS: a read waits for the socket to take bytes
  bool writeWantsRead_ = false;    // TLS: a write waits for bytes from the peer
  bool tlsSocketDrained_ = false;  // TLS: OpenSSL's last read from the socket got less than it asked for
  bool closeSent_ = false;         // the close frame is queued
  bool peerClosed_ = false;        // the peer's close frame arrived, or nothing more will be read
  bool finishAfterFlush_ = false;
  bool discardInput_ = false;  // the stream broke the protocol: what still comes is read and dropped
  bool inputHeld_ = false;     // in_ holds whole frames read before a pause
  bool shutdownSent_ = false;
  bool opened_ = false;
  bool ended_ = false;
  bool leftOnPurpose_ = false;
  bool connectLogged_ = false;
  bool probe_ = false;  // a health check or a metrics scrape: not logged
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
