#pragma once

// A WebSocket client over TLS whose records are made in memory before they go out, so a test decides how they reach
// the relay: many records in one write, or records cut into pieces. The socket is blocking and every wait is bounded,
// so a fault fails the test rather than hanging it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/protocol/Codec.h"

namespace relay::test {

class TlsTestClient {
 public:
  // Connects and completes the TLS handshake; the client's last handshake flight stays unsent, to go out with what
  // the test queues next.
  explicit TlsTestClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot connect to port " << port;
      return;
    }
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    ssl_ = SSL_new(context_);
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(ssl_);
    for (int r = SSL_do_handshake(ssl_); r != 1; r = SSL_do_handshake(ssl_)) {
      if (SSL_get_error(ssl_, r) != SSL_ERROR_WANT_READ) {
        ADD_FAILURE() << "the TLS handshake failed";
        return;
      }
      SendQueued();
      if (!ReceiveSome()) {
        ADD_FAILURE() << "the relay stopped answering the TLS handshake";
        return;
      }
    }
  }
  ~TlsTestClient() {
    Close();
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
  }
  TlsTestClient(const TlsTestClient&) = delete;
  TlsTestClient& operator=(const TlsTestClient&) = delete;

  // Queues the WebSocket upgrade request as one record.
  void QueueUpgrade() {
    QueuePlain(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  }

  // Queues a message as one masked binary frame in one record.
  void Queue(const ClientMessage& message) {
    const Bytes payload = Encode(message);
    std::string frame;
    frame += static_cast<char>(0x82);
    if (payload.size() < 126) {
      frame += static_cast<char>(0x80 | payload.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(payload.size() >> 8);
      frame += static_cast<char>(payload.size() & 0xFF);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i & 3]);
    QueuePlain(frame);
  }

  // Writes everything queued, in socket writes of at most `piece` bytes (0: all in one write).
  void SendQueued(std::size_t piece = 0) {
    std::vector<char> bytes(static_cast<std::size_t>(BIO_ctrl_pending(SSL_get_wbio(ssl_))));
    if (bytes.empty()) return;
    BIO_read(SSL_get_wbio(ssl_), bytes.data(), static_cast<int>(bytes.size()));
    if (piece == 0) piece = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t n = std::min(piece, bytes.size() - at);
      if (::send(fd_, bytes.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) {
        ADD_FAILURE() << "the relay stopped taking bytes";
        return;
      }
    }
  }

  // Reads up to the end of the upgrade response; true if the relay switched protocols.
  bool AwaitUpgrade() {
    while (plain_.find("\r\n\r\n") == std::string::npos) {
      if (!ReceiveSome()) return false;
    }
    const std::size_t end = plain_.find("\r\n\r\n") + 4;
    const bool switched = plain_.starts_with("HTTP/1.1 101");
    plain_.erase(0, end);
    return switched;
  }

  // The next relay message, or nothing if none came within the wait or the connection ended.
  std::optional<ServerMessage> Next() {
    for (;;) {
      if (plain_.size() >= 2) {
        std::size_t header = 2;
        std::size_t length = static_cast<std::uint8_t>(plain_[1]) & 0x7F;
        if (length == 126 && plain_.size() >= 4) {
          length = (std::size_t{static_cast<std::uint8_t>(plain_[2])} << 8) | static_cast<std::uint8_t>(plain_[3]);
          header = 4;
        }
        if (length < 126 || header == 4) {
          if (plain_.size() >= header + length) {
            const auto* payload = reinterpret_cast<const std::uint8_t*>(plain_.data() + header);
            auto decoded = DecodeServerMessage(std::span<const std::uint8_t>(payload, length));
            const bool binary = (static_cast<std::uint8_t>(plain_[0]) & 0x0F) == 2;
            plain_.erase(0, header + length);
            if (!binary) continue;  // a ping
            if (!decoded) return std::nullopt;
            return *decoded.message;
          }
        }
      }
      if (!ReceiveSome()) return std::nullopt;
    }
  }

  // The next message, which must be an M.
  template <typename M>
  M Expect() {
    std::optional<ServerMessage> message = Next();
    if (!message) {
      ADD_FAILURE() << "no message came";
      return M{};
    }
    if (auto* m = std::get_if<M>(&*message)) return *m;
    ADD_FAILURE() << "another message than the one expected (index " << message->index() << ")";
    return M{};
  }

  // Closes the socket at once: no close frame, no TLS close notice.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  void QueuePlain(std::string_view text) {
    if (SSL_write(ssl_, text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size())) {
      ADD_FAILURE() << "cannot make a TLS record";
    }
  }

  // Waits for bytes from the relay and decrypts what they complete; false if none came or the connection ended.
  bool ReceiveSome() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    char bytes[16384];
    const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
    if (n <= 0) return false;
    BIO_write(SSL_get_rbio(ssl_), bytes, static_cast<int>(n));
    if (!SSL_is_init_finished(ssl_)) return true;
    char text[16384];
    for (int got; (got = SSL_read(ssl_, text, sizeof text)) > 0;) plain_.append(text, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string plain_;  // decrypted bytes not yet taken
};

}  // namespace relay::test
