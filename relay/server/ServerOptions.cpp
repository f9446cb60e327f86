/*
 * Turns the relay's command line into a ServerOptions and prints the usage text from the same
 * struct's defaults. Parsing starts from a default-constructed struct and looks each option name
 * up in a table of setters, which check a value's form and range and write it straight into its
 * field. The first bad argument ends the parse with an error, so a caller gets a complete set of
 * options or none. Rules that span several options are checked after the last argument, as options
 * may come in any order.
 */
#include "ServerOptions.h"

#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "relay/directory/RedisConnection.h"

namespace relay {
namespace {

// Reads the whole of `text` as a decimal number within min and max, both included. std::from_chars
// skips no spaces and takes no plus sign, and it reports a value too large for T as an error
// instead of wrapping: for a 16-bit port "70000" fails there, before the range test. `out` is
// written only on success.
template <typename T>
bool ParseNumber(const std::string& text, T min, T max, T& out) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // ptr short of the end means trailing characters: "10x" parses as 10 but stops at the x and is
  // refused.
  if (ec != std::errc{} || ptr != end || value < min || value > max) return false;
  out = value;
  return true;
}

// Empty items are dropped but spaces are kept: "1.0,,1.1," gives "1.0" and "1.1", while "1.0, 1.1"
// gives a second item that begins with a space.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

}  // namespace

std::string ServerUsage() {
  // Printing from a fresh struct keeps the defaults shown here in step with ServerOptions.h; the
  // names and descriptions are typed by hand and must follow the setter table below.
  ServerOptions d;
  std::ostringstream out;
  out << "usage: relay-server [options]\n"
      << "  --address ADDR            listening address (default " << d.address << ")\n"
      << "  --port N                  listening port, 0 for any free one (default " << d.port << ")\n"
      << "  --threads N               event loops, one per thread (default " << d.threads << ")\n"
      << "  --cert FILE --key FILE    serve wss:// with this certificate chain and private key (PEM)\n"
      << "  --app-id ID               application id clients must present (default " << d.appId << ")\n"
      << "  --app-versions V1,V2      accepted application versions (default: any)\n"
      << "  --max-frame-bytes N       largest message a client may send (default " << d.maxFrameBytes << ")\n"
      << "  --rate N                  messages per second per connection, on average (default " << d.ratePerSecond
      << ")\n"
      << "  --burst N                 messages per connection at once (default " << d.rateBurst << ")\n"
      << "  --max-send-queue-bytes N  unsent bytes a connection may hold before it is cut off (default "
      << d.maxSendQueueBytes << ")\n"
      << "  --socket-receive-buffer-bytes N  the kernel's receive buffer per client socket, 0 for the system's own\n"
      << "                            (default " << d.socketReceiveBufferBytes << ")\n"
      << "  --slow-reader-timeout-ms N  time a connection's send queue may stay over half full, holding back the\n"
      << "                            senders that filled it, before it is cut off (default " << d.slowReaderTimeoutMs
      << ")\n"
      << "  --hello-timeout-ms N      time from connecting to the hello message (default " << d.helloTimeoutMs << ")\n"
      << "  --ping-interval-ms N      silence after which the server pings (default " << d.pingIntervalMs << ")\n"
      << "  --ping-timeout-ms N       time a ping may go unanswered (default " << d.pingTimeoutMs << ")\n"
      << "  --idle-timeout-ms N       time without a message before the connection is closed (default "
      << d.idleTimeoutMs << ")\n"
      << "  --max-connections N       connections held at once (default " << d.maxConnections
      << ", and never more than the open-file limit allows)\n"
      << "  --max-rooms N             rooms held at once (default " << d.maxRooms << ")\n"
      << "  --max-sessions-per-address N  sessions one client address may hold, connected or keeping a seat (default "
      << d.maxSessionsPerAddress << ")\n"
      << "  --max-rooms-per-address N rooms one client address may have created and still hold (default "
      << d.maxRoomsPerAddress << ")\n"
      << "  --redis URL               share rooms with other relays through Redis at "
         "redis://[[user]:password@]host[:port][/db]\n"
      << "  --relay-id ID             this relay's name in the group (default: host name, process id, random bits)\n"
      << "  --relay-timeout-ms N      silence after which another relay takes this one for dead (default "
      << d.relayTimeoutMs << "); Redis silent for half of it is taken for unreachable\n"
      << "  --exit-when-idle SECONDS  stop once no connection has been open for this long (default: never)\n"
      << "  --quiet                   no log line per connection event\n"
      << "  --help                    this text\n";
  return out.str();
}

std::variant<ServerOptions, OptionsHelp, OptionsError> ParseServerOptions(const std::vector<std::string>& args) {
  ServerOptions o;
  constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
  using Setter = std::function<bool(const std::string&)>;
  // Each of these helpers returns a setter that refers to the option's field in `o`, not to the
  // helper's own parameter, so it stays valid after the helper returns and for as long as `o`
  // lives. Times run from 1 ms to a day (86,400,000 ms); 0 is refused, so it cannot be used to
  // switch a deadline off.
  auto ms = [](std::int64_t& field) {
    return Setter([&field](const std::string& v) { return ParseNumber<std::int64_t>(v, 1, kDayMs, field); });
  };
  // The lower bound differs by option; the upper one is 2^32 for all of them, itself included.
  auto size = [](std::size_t& field, std::size_t min) {
    return Setter(
        [&field, min](const std::string& v) { return ParseNumber<std::size_t>(v, min, std::size_t{1} << 32, field); });
  };
  auto u32 = [](std::uint32_t& field) {
    return Setter([&field](const std::string& v) { return ParseNumber<std::uint32_t>(v, 1, 1'000'000, field); });
  };
  // The field is overwritten even when the value is empty, which does no harm because the false
  // result ends the parse and `o` is discarded.
  auto text = [](std::string& field) {
    return Setter([&field](const std::string& v) {
      field = v;
      return !v.empty();
    });
  };
  const std::map<std::string, Setter> valued = {
      {"--address", text(o.address)},
      {"--port", [&](const std::string& v) { return ParseNumber<std::uint16_t>(v, 0, 65535, o.port); }},
      {"--threads", [&](const std::string& v) { return ParseNumber<unsigned>(v, 1, 256, o.threads); }},
      {"--cert", text(o.certFile)},
      {"--key", text(o.keyFile)},
      {"--app-id", text(o.appId)},
      {"--app-versions",
       [&](const std::string& v) {
         // A repeated option replaces the earlier list instead of adding to it. A value of only
         // commas leaves no item and is refused, since an empty list would mean that every version
         // is accepted.
         o.appVersions = SplitList(v);
         return !o.appVersions.empty();
       }},
      {"--max-frame-bytes", size(o.maxFrameBytes, 64)},
      {"--rate", u32(o.ratePerSecond)},
      {"--burst", u32(o.rateBurst)},
      {"--max-send-queue-bytes", size(o.maxSendQueueBytes, 1024)},
      {"--socket-receive-buffer-bytes",
       [&](const std::string& v) { return ParseNumber<int>(v, 0, 64 * 1024 * 1024, o.socketReceiveBufferBytes); }},
      {"--slow-reader-timeout-ms", ms(o.slowReaderTimeoutMs)},
      {"--hello-timeout-ms", ms(o.helloTimeoutMs)},
      {"--ping-interval-ms", ms(o.pingIntervalMs)},
      {"--ping-timeout-ms", ms(o.pingTimeoutMs)},
      {"--idle-timeout-ms", ms(o.idleTimeoutMs)},
      {"--max-connections", size(o.maxConnections, 1)},
      {"--max-rooms", size(o.maxRooms, 1)},
      {"--max-sessions-per-address", size(o.maxSessionsPerAddress, 1)},
      {"--max-rooms-per-address", size(o.maxRoomsPerAddress, 1)},
      {"--redis", text(o.redisUrl)},
      {"--relay-id", text(o.relayId)},
      {"--relay-timeout-ms", ms(o.relayTimeoutMs)},
      {"--exit-when-idle",
       [&](const std::string& v) {
         std::int64_t seconds = 0;
         // The range is checked in seconds, up to 86,400, before the conversion: "30" is stored as
         // 30,000 ms. Never stopping is asked for by leaving the option out, as 0 is refused.
         if (!ParseNumber<std::int64_t>(v, 1, kDayMs / 1000, seconds)) return false;
         o.exitWhenIdleMs = seconds * 1000;
         return true;
       }},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--help" || name == "-h") return OptionsHelp{};
    // Compared before any "=" is split off, because this flag takes no value and is not in the
    // table.
    if (name == "--quiet") {
      o.logConnections = false;
      continue;
    }
    std::string value;
    bool haveValue = false;
    // Only the first "=" separates, so a value may contain more of them: "--app-id=a=b" sets
    // "a=b".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      haveValue = true;
    }
    auto it = valued.find(name);
    if (it == valued.end()) return OptionsError{"unknown option " + name};
    // With "--name=" the value counts as given, though empty, so the next argument is not taken in
    // its place. Otherwise the next argument is the value whatever it looks like, even one
    // starting with dashes.
    if (!haveValue) {
      if (i + 1 >= args.size()) return OptionsError{name + " needs a value"};
      value = args[++i];
    }
    if (!it->second(value)) return OptionsError{"bad value for " + name + ": " + value};
  }
  // True when exactly one of the two is set; both empty means plain ws.
  if (o.certFile.empty() != o.keyFile.empty()) return OptionsError{"--cert and --key go together"};
  // The parsed URL is used only as a test here; the options carry the text itself.
  if (!o.redisUrl.empty() && !ParseRedisUrl(o.redisUrl)) return OptionsError{"bad value for --redis: " + o.redisUrl};
  if (o.rateBurst < 1) return OptionsError{"--burst must be at least 1"};
  return o;
}

}  // namespace relay
