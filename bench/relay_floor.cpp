// relay_floor: the floor for the relay's load figures. One epoll thread accepts WebSocket connections, pairs them in
// the order their handshakes finish and forwards every binary message to the partner, unchanged; no rooms, no rules,
// no limits. Each connection keeps no buffer while idle: reads go through one buffer of the thread, and only a
// message cut in two by the network or bytes the socket would not take yet are kept for it. With --cert and --key it
// speaks TLS, with OpenSSL releasing its buffers while a connection is idle.
//
// A pair is told it is complete with a PlayerEntered frame of the relay's protocol, so the load tool (relay_load
// --floor) knows when to start its calls. When one side goes, the other is closed too.
// Usage: relay_floor [--address 127.0.0.1] [--port N] [--cert FILE --key FILE]
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "AcceptKey.h"
#include "relay/protocol/Codec.h"

namespace {

constexpr std::size_t kMaxPayload = 64 * 1024;

enum class State : std::uint8_t { kTls, kHttp, kOpen, kClosed };

struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  Conn* partner = nullptr;
  std::string in;   // a request or frame not yet whole
  std::string out;  // bytes the socket has not taken yet
  State state = State::kHttp;
  bool dirty = false;  // has bytes in `out` to flush at the end of this wake-up
};

SSL_CTX* tlsContext = nullptr;
int epollFd = -1;
Conn* waiting = nullptr;  // an open connection without a partner yet
std::vector<Conn*> dirtyList;
std::vector<Conn*> closedList;
std::string pairedNotice;
volatile std::sig_atomic_t stopRequested = 0;
std::array<char, 256 * 1024> readBuffer;

void Queue(Conn& c, std::string_view bytes) {
  if (c.state == State::kClosed) return;
  c.out.append(bytes);
  if (!c.dirty) {
    c.dirty = true;
    dirtyList.push_back(&c);
  }
}

void QueueFrame(Conn& c, std::uint8_t opcode, std::string_view payload) {
  char header[10];
  std::size_t n = 2;
  header[0] = static_cast<char>(0x80 | opcode);
  if (payload.size() < 126) {
    header[1] = static_cast<char>(payload.size());
  } else if (payload.size() <= 0xFFFF) {
    header[1] = 126;
    header[2] = static_cast<char>(payload.size() >> 8);
    header[3] = static_cast<char>(payload.size());
    n = 4;
  } else {
    header[1] = 127;
    for (int k = 0; k < 8; ++k) header[2 + k] = static_cast<char>(std::uint64_t{payload.size()} >> (56 - 8 * k));
    n = 10;
  }
  if (c.state == State::kClosed) return;
  c.out.append(header, n);
  c.out.append(payload);
  if (!c.dirty) {
    c.dirty = true;
    dirtyList.push_back(&c);
  }
}

void Close(Conn& c) {
  if (c.state == State::kClosed) return;
  c.state = State::kClosed;
  if (waiting == &c) waiting = nullptr;
  epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
  if (c.ssl) SSL_free(c.ssl);
  c.ssl = nullptr;
  close(c.fd);
  closedList.push_back(&c);
  if (Conn* p = c.partner) {
    c.partner = nullptr;
    p->partner = nullptr;
    Close(*p);
  }
}

void Flush(Conn& c) {
  while (!c.out.empty() && c.state != State::kClosed) {
    long n;
    if (c.ssl) {
      ERR_clear_error();
      n = SSL_write(c.ssl, c.out.data(), static_cast<int>(c.out.size()));
      if (n <= 0) {
        int e = SSL_get_error(c.ssl, static_cast<int>(n));
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) return;
        Close(c);
        return;
      }
    } else {
      n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        Close(c);
        return;
      }
    }
    c.out.erase(0, static_cast<std::size_t>(n));
  }
  std::string().swap(c.out);
}

std::string_view HeaderValue(std::string_view request, std::string_view name) {
  std::size_t pos = 0;
  while ((pos = request.find("\r\n", pos)) != std::string_view::npos) {
    pos += 2;
    std::string_view line = request.substr(pos, request.find("\r\n", pos) - pos);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        std::equal(name.begin(), name.end(), line.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      return value;
    }
  }
  return {};
}

void Opened(Conn& c) {
  c.state = State::kOpen;
  if (!waiting) {
    waiting = &c;
    return;
  }
  Conn& other = *waiting;
  waiting = nullptr;
  c.partner = &other;
  other.partner = &c;
  QueueFrame(c, 2, pairedNotice);
  QueueFrame(other, 2, pairedNotice);
}

// Takes what it can from `data`: the request, then whole frames. Returns how many bytes it used.
std::size_t Consume(Conn& c, std::string_view data) {
  std::size_t used = 0;
  if (c.state == State::kHttp) {
    std::size_t end = data.find("\r\n\r\n");
    if (end == std::string_view::npos) {
      if (data.size() > 8192) Close(c);
      return 0;
    }
    std::string_view request = data.substr(0, end + 2);
    std::string_view key = HeaderValue(request, "Sec-WebSocket-Key");
    if (key.empty()) {
      Close(c);
      return 0;
    }
    std::string response =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
        relay::ws::AcceptKey(key) + "\r\n\r\n";
    Queue(c, response);
    used = end + 4;
    Opened(c);
  }
  while (c.state == State::kOpen) {
    std::string_view rest = data.substr(used);
    if (rest.size() < 2) break;
    const auto b0 = static_cast<std::uint8_t>(rest[0]);
    const auto b1 = static_cast<std::uint8_t>(rest[1]);
    std::size_t header = 2;
    std::uint64_t length = b1 & 0x7F;
    if (length == 126) {
      if (rest.size() < 4) break;
      length = (std::uint64_t{static_cast<std::uint8_t>(rest[2])} << 8) | static_cast<std::uint8_t>(rest[3]);
      header = 4;
    } else if (length == 127) {
      if (rest.size() < 10) break;
      length = 0;
      for (int k = 0; k < 8; ++k) length = (length << 8) | static_cast<std::uint8_t>(rest[2 + k]);
      header = 10;
    }
    if ((b1 & 0x80) == 0 || length > kMaxPayload || (b0 & 0x80) == 0) {
      Close(c);  // unmasked, too large or fragmented: a bare forwarder takes none of them
      break;
    }
    if (rest.size() < header + 4 + length) break;
    const char* mask = rest.data() + header;
    // The bytes are the thread's read buffer or the connection's own leftovers: unmasked in place.
    char* payload = const_cast<char*>(rest.data() + header + 4);
    for (std::uint64_t i = 0; i < length; ++i) payload[i] ^= mask[i & 3];
    std::string_view body(payload, length);
    used += header + 4 + length;
    switch (b0 & 0x0F) {
      case 2:
        if (c.partner) QueueFrame(*c.partner, 2, body);
        break;
      case 8:
        QueueFrame(c, 8, body.substr(0, 2));
        Flush(c);
        Close(c);
        break;
      case 9:
        QueueFrame(c, 10, body);
        break;
      case 10:
        break;
      default:
        Close(c);
    }
  }
  return used;
}

void Take(Conn& c, const char* bytes, std::size_t size) {
  if (c.in.empty()) {
    std::size_t used = Consume(c, std::string_view(bytes, size));
    if (c.state != State::kClosed && used < size) c.in.assign(bytes + used, size - used);
    return;
  }
  c.in.append(bytes, size);
  std::size_t used = Consume(c, c.in);
  if (c.state == State::kClosed) return;
  c.in.erase(0, used);
  if (c.in.empty()) std::string().swap(c.in);
}

void Readable(Conn& c) {
  if (c.state == State::kTls) {
    ERR_clear_error();
    int r = SSL_accept(c.ssl);
    if (r <= 0) {
      int e = SSL_get_error(c.ssl, r);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) Close(c);
      return;
    }
    c.state = State::kHttp;
  }
  while (c.state != State::kClosed) {
    long n;
    if (c.ssl) {
      ERR_clear_error();
      n = SSL_read(c.ssl, readBuffer.data(), static_cast<int>(readBuffer.size()));
      if (n <= 0) {
        int e = SSL_get_error(c.ssl, static_cast<int>(n));
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
        Close(c);
        return;
      }
    } else {
      n = recv(c.fd, readBuffer.data(), readBuffer.size(), 0);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        Close(c);
        return;
      }
    }
    Take(c, readBuffer.data(), static_cast<std::size_t>(n));
  }
}

void AcceptAll(int listener) {
  while (true) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto* c = new Conn;
    c->fd = fd;
    if (tlsContext) {
      c->ssl = SSL_new(tlsContext);
      SSL_set_fd(c->ssl, fd);
      c->state = State::kTls;
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.ptr = c;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
    Readable(*c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1", cert, key;
  int port = 8766;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--address") address = argv[i + 1];
    if (name == "--port") port = std::atoi(argv[i + 1]);
    if (name == "--cert") cert = argv[i + 1];
    if (name == "--key") key = argv[i + 1];
  }
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, [](int) { stopRequested = 1; });
  std::signal(SIGINT, [](int) { stopRequested = 1; });

  if (!cert.empty()) {
    tlsContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(tlsContext, TLS1_2_VERSION);
    SSL_CTX_set_mode(tlsContext,
                     SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(tlsContext, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tlsContext, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      std::fprintf(stderr, "relay_floor: cannot load %s / %s\n", cert.c_str(), key.c_str());
      return 1;
    }
  }
  relay::Bytes notice = relay::Encode(relay::ServerMessage{relay::msg::PlayerEntered{{2, "", true}}});
  pairedNotice.assign(notice.begin(), notice.end());

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, 4096) != 0) {
    std::fprintf(stderr, "relay_floor: cannot listen on %s:%d: %s\n", address.c_str(), port, std::strerror(errno));
    return 1;
  }
  epollFd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;
  epoll_ctl(epollFd, EPOLL_CTL_ADD, listener, &ev);
  std::fprintf(stderr, "event=listening port=%d tls=%s\n", port, tlsContext ? "on" : "off");

  std::vector<epoll_event> events(1024);
  bool busySinceTrim = false;
  while (!stopRequested) {
    int n = epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), 500);
    if (n == 0 && busySinceTrim) {
      // Half a second of quiet: hand the pages freed by handshakes and bursts back to the system.
      malloc_trim(0);
      busySinceTrim = false;
    }
    busySinceTrim = busySinceTrim || n > 0;
    for (int i = 0; i < n; ++i) {
      if (events[static_cast<std::size_t>(i)].data.ptr == nullptr) {
        AcceptAll(listener);
        continue;
      }
      Conn& c = *static_cast<Conn*>(events[static_cast<std::size_t>(i)].data.ptr);
      if (c.state == State::kClosed) continue;
      const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
      if (what & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP)) Readable(c);
      if ((what & EPOLLOUT) && c.state != State::kClosed) {
        if (c.state == State::kTls) {
          Readable(c);
        } else if (!c.out.empty()) {
          Flush(c);
        }
      }
    }
    // One write per connection per wake-up, whatever number of messages it got.
    for (std::size_t k = 0; k < dirtyList.size(); ++k) {
      Conn& c = *dirtyList[k];
      c.dirty = false;
      if (c.state != State::kClosed) Flush(c);
    }
    dirtyList.clear();
    for (Conn* c : closedList) delete c;
    closedList.clear();
  }
  return 0;
}
