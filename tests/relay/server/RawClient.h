#pragma once

// A bare WebSocket client for the server tests: it speaks the relay's frames directly, so a test can behave as a
// well-mannered client, or as a hostile or broken one. Every wait is bounded so a fault fails the test, never hangs it.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "relay/protocol/Codec.h"

namespace relay::test {

class RawClient {
 public:
  // What a read ended with: a message, or the end of the connection (a close frame's code, or none for a dropped one).
  struct Closed {
    std::optional<std::uint16_t> code;
    std::string reason;
  };
  using Received = std::variant<ServerMessage, Closed>;

  // Connects and completes the WebSocket handshake. `receiveBuffer` > 0 shrinks the kernel's receive buffer first.
  explicit RawClient(std::uint16_t port, int receiveBuffer = 0) : ws_(ioc_) {
    namespace asio = boost::asio;
    auto& socket = ws_.next_layer();
    socket.open(asio::ip::tcp::v4());
    if (receiveBuffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    ws_.binary(true);
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
  }

  void Send(const ClientMessage& message) { SendBytes(Encode(message)); }
  std::uint16_t LocalPort() { return ws_.next_layer().local_endpoint().port(); }
  void SendBytes(const Bytes& bytes) { ws_.write(boost::asio::buffer(bytes)); }
  void SendText(const std::string& text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
    ws_.binary(true);
  }

  // Sends a message in `pieces` WebSocket fragments.
  void SendFragmented(const Bytes& bytes, std::size_t pieces) {
    const std::size_t step = (bytes.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      const std::size_t n = std::min(step, bytes.size() - at);
      ws_.write_some(at + n == bytes.size(), boost::asio::buffer(bytes.data() + at, n));
    }
  }

  // Writes a binary message's frame onto the socket one byte at a time, so the relay gets it in pieces.
  void SendByteByByte(const Bytes& payload) {
    Bytes frame{0x82, static_cast<std::uint8_t>(0x80 | payload.size()), 1, 2, 3, 4};
    for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(payload[i] ^ frame[2 + (i & 3)]);
    ws_.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    for (std::uint8_t b : frame) boost::asio::write(ws_.next_layer(), boost::asio::buffer(&b, 1));
  }

  // Bytes straight onto the socket, past the WebSocket layer (frames it would never make).
  void SendRaw(const std::vector<std::uint8_t>& bytes) {
    boost::asio::write(ws_.next_layer(), boost::asio::buffer(bytes));
  }

  // The socket itself, for a test that writes past the client's own waits.
  int NativeSocket() { return ws_.next_layer().native_handle(); }

  // A WebSocket ping (a control frame, not a relay message).
  void WebSocketPing() { ws_.ping({}); }

  // Hello with a fresh session; returns the Welcome.
  msg::Welcome Hello(const std::string& appId = "noughts-and-crosses") {
    Send(msg::Hello{appId, "1", "", 0});
    return Expect<msg::Welcome>();
  }

  // The next message or the end of the connection, within `timeout`.
  Received Next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    if (closed_) return *closed_;
    std::optional<Received> result;
    buffer_.clear();
    ws_.async_read(buffer_, [&](boost::system::error_code ec, std::size_t) {
      if (ec) {
        Closed end;
        if (ec == boost::beast::websocket::error::closed) {
          end.code = static_cast<std::uint16_t>(ws_.reason().code);
          end.reason = std::string(ws_.reason().reason.c_str());
        }
        closed_ = end;
        result = end;
        return;
      }
      auto data = buffer_.cdata();
      const auto* bytes = static_cast<const std::uint8_t*>(data.data());
      auto decoded = DecodeServerMessage(std::span<const std::uint8_t>(bytes, data.size()));
      if (!decoded) {
        closed_ = Closed{std::nullopt, "undecodable frame from the relay"};
        result = *closed_;
        return;
      }
      result = *decoded.message;
    });
    ioc_.restart();
    ioc_.run_for(timeout);
    if (!result) {
      // Nothing came: give up the connection so the pending read ends.
      boost::system::error_code ignored;
      ws_.next_layer().close(ignored);
      ioc_.restart();
      ioc_.run_for(std::chrono::seconds(1));
      closed_ = Closed{std::nullopt, "timed out"};
      return Closed{std::nullopt, "timed out"};
    }
    return *result;
  }

  // The next message, which must be an M (else the test fails and a default M is returned).
  template <typename M>
  M Expect() {
    Received got = Next();
    if (auto* message = std::get_if<ServerMessage>(&got)) {
      if (auto* m = std::get_if<M>(message)) return *m;
      ADD_FAILURE() << "another message than the one expected (index " << message->index() << ")";
    } else {
      ADD_FAILURE() << "the connection ended: " << std::get<Closed>(got).reason;
    }
    return M{};
  }

  // Skips other messages up to the next M (the test fails if the connection ends first).
  template <typename M>
  M SkipTo() {
    for (;;) {
      Received got = Next();
      if (auto* message = std::get_if<ServerMessage>(&got)) {
        if (auto* m = std::get_if<M>(message)) return *m;
        continue;
      }
      ADD_FAILURE() << "the connection ended: " << std::get<Closed>(got).reason;
      return M{};
    }
  }

  // Reads until the connection ends (skipping messages) and returns how.
  Closed ExpectClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    for (;;) {
      Received got = Next(timeout);
      if (auto* end = std::get_if<Closed>(&got)) return *end;
    }
  }

  // Ends the connection with a WebSocket close frame carrying `code` and waits for the relay's answer.
  void CloseWith(std::uint16_t code) {
    boost::system::error_code ignored;
    ws_.close(boost::beast::websocket::close_reason(code), ignored);
    closed_ = Closed{code, ""};
  }

  // Drops the TCP connection with no closing handshake, as a lost network would.
  void Drop() {
    boost::system::error_code ignored;
    ws_.next_layer().close(ignored);
    closed_ = Closed{};
  }

 private:
  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  std::optional<Closed> closed_;
};

// One plain HTTP GET to the relay on loopback: its status and body.
inline std::pair<int, std::string> HttpGet(std::uint16_t port, const std::string& target) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return {static_cast<int>(response.result_int()), response.body()};
}

}  // namespace relay::test
