/*
 * Renders the relay's counters as text for a Prometheus scrape. PrometheusText loads each counter
 * and writes it under its help and type lines, then writes one labelled series for each refusal
 * cause, with the label taken from RefusalName. It only reads, so event loops can go on counting
 * meanwhile.
 */
#include "Metrics.h"

#include <sstream>

namespace relay {

// These names become the values of the cause label, so renaming one starts a new series and
// queries on the old name stop matching. They are string literals, so the returned view stays
// valid.
std::string_view RefusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::kConnectionCap:
      return "connection_cap";
    case Refusal::kBadHttp:
      return "bad_http";
    case Refusal::kTlsHandshake:
      return "tls_handshake";
    case Refusal::kHelloTimeout:
      return "hello_timeout";
    case Refusal::kFrameTooBig:
      return "frame_too_big";
    case Refusal::kBadMessage:
      return "bad_message";
    case Refusal::kUnexpected:
      return "unexpected_message";
    case Refusal::kWrongApp:
      return "wrong_application";
    case Refusal::kTakenOver:
      return "session_taken_over";
    case Refusal::kSeatLost:
      return "seat_lost";
    case Refusal::kPeerLimit:
      return "peer_limit";
    case Refusal::kRateLimited:
      return "rate_limited";
    case Refusal::kSlowReader:
      return "slow_reader";
    case Refusal::kPingTimeout:
      return "ping_timeout";
    case Refusal::kIdleTimeout:
      return "idle_timeout";
    case Refusal::kCount:
      // kCount is the size of the refusals array, not a cause, and shares the fallback with values
      // outside the enum. With no default label, compilers that check enum switches can report a
      // cause added without a name.
      break;
  }
  return "unknown";
}

std::string Metrics::PrometheusText() const {
  std::ostringstream out;
  auto metric = [&out](const char* name, const char* type, const char* help, auto value) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n'
        << name << ' ' << value << '\n';
  };
  // Relaxed loads are not ordered with each other, so one output may mix values from slightly
  // different moments.
  constexpr auto relaxed = std::memory_order_relaxed;
  metric("relay_connections", "gauge", "Connections open now.", connectionsOpen.load(relaxed));
  metric("relay_connections_accepted_total", "counter", "Connections accepted since start.",
         connectionsAccepted.load(relaxed));
  metric("relay_websockets", "gauge", "WebSocket connections the room service holds.", websockets.load(relaxed));
  metric("relay_rooms", "gauge", "Rooms that exist now.", rooms.load(relaxed));
  metric("relay_sessions", "gauge", "Sessions the room service holds, connected or keeping a seat.",
         sessions.load(relaxed));
  metric("relay_calls_relayed_total", "counter", "Remote calls passed on to a room.", callsRelayed.load(relaxed));
  metric("relay_messages_received_total", "counter", "Messages received from clients.", messagesReceived.load(relaxed));
  metric("relay_messages_sent_total", "counter", "Messages queued to clients.", messagesSent.load(relaxed));
  metric("relay_send_queue_drops_total", "counter", "Messages dropped because a connection's send queue was full.",
         sendQueueDrops.load(relaxed));
  metric("relay_senders_paused_total", "counter",
         "Times the relay stopped reading a sender until a receiver's send queue drained.",
         sendersPaused.load(relaxed));
  metric("relay_connections_moved_total", "counter", "Connections moved to the event loop of their room.",
         connectionsMoved.load(relaxed));
  metric("relay_loop_handoffs_total", "counter", "Messages, frames and events handed from one event loop to another.",
         loopHandoffs.load(relaxed));
  // The format allows one HELP and one TYPE line per metric name, so they are written once here;
  // the metric helper would repeat them for each cause.
  out << "# HELP relay_refusals_total Connections the server closed on its own, by cause.\n"
      << "# TYPE relay_refusals_total counter\n";
  // The index is the enum's numeric value, the same slot Refused adds to: 0 is connection_cap. A
  // cause that never occurred is still listed, with 0.
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    out << "relay_refusals_total{cause=\"" << RefusalName(static_cast<Refusal>(i)) << "\"} "
        << refusals[i].load(relaxed) << '\n';
  }
  return out.str();
}

}  // namespace relay
