/*
 * Turns the command line into an Options record or a single error text. ParseOptions walks the
 * arguments once from left to right, takes the next argument where an option needs a value, and
 * stops at the first one it refuses. An option given twice keeps its last value. Callers must look
 * at the error first, because the options read before a failure are still in the result.
 */
#include "app/Options.h"

#include <charconv>
#include <cstdio>

#include "platform/Script.h"
#include "relay/client/websocket/WebSocketClient.h"

namespace ttt::app {

// The defaults quoted here, such as seed 1 and ads ok, are written by hand and must be kept in
// step with the initial values in Options.
const char* const kUsage =
    "usage: noughts-and-crosses [--script FILE [--realtime]] [--seed N] [--data-dir DIR] [--assets DIR]\n"
    "                           [--size WxH] [--stats] [--ads ok|fail|off] [--relay URL]\n"
    "  --script FILE  run the timed actions of FILE on a fixed 1/60 s clock, without a person (no display needed)\n"
    "  --realtime     run the script against the real clock in a real window\n"
    "  --seed N       seed of the random source, 0 to 4294967295 (default 1)\n"
    "  --data-dir DIR where the saved files live (default: the system's folder for this game)\n"
    "  --assets DIR   where the font is (default: next to the program)\n"
    "  --size WxH     window size in points\n"
    "  --stats        print timing and memory figures on standard output at the end\n"
    "  --ads MODE     test adverts that load (ok, the default), fail to load (fail), or none at all (off)\n"
    "  --relay URL    the relay of online play, ws://host:port/ or wss://host:port/ (default: relay.json beside the\n"
    "                 program, else the build's relay)\n";

namespace {

// Only plain decimal digits that fit: no sign, no spaces, no wrap-around.
bool ParseSeed(const std::string& text, std::uint32_t& seed) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seed);
  // Both tests are needed: "4294967296" is all digits but reports out of range, while "12x" parses
  // as 12 and stops before the end.
  return error == std::errc() && stop == end;
}

// Both numbers must be read: "800x600" gives two conversions, "800" only one and is refused.
bool ParseSize(const std::string& text, int& w, int& h) { return std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2; }

}  // namespace

OptionsParse ParseOptions(const std::vector<std::string>& args) {
  OptionsParse result;
  Options& o = result.options;
  auto fail = [&](const std::string& why) {
    result.error = why;
    return result;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "--script" || arg == "--seed" || arg == "--data-dir" || arg == "--assets" ||
                            arg == "--size" || arg == "--ads" || arg == "--relay";
    // Checked before the index moves on, so a trailing "--seed" is reported instead of reading
    // past the end of the list.
    if (takesValue && i + 1 >= args.size()) return fail(arg + " needs a value");
    // The next argument is taken whatever it looks like: in "--script --stats" the script's name
    // is "--stats". The extra step of the index keeps the value from being read as an option.
    const std::string value = takesValue ? args[++i] : std::string();
    if (arg == "--script") {
      o.script = value;
    } else if (arg == "--seed") {
      if (!ParseSeed(value, o.seed)) {
        return fail("--seed takes a whole number from 0 to 4294967295, not " + QuotePrefix(value));
      }
    } else if (arg == "--data-dir") {
      o.dataDir = value;
    } else if (arg == "--assets") {
      o.assets = value;
    } else if (arg == "--size") {
      if (!ParseSize(value, o.windowW, o.windowH)) return fail("--size takes WxH, not " + QuotePrefix(value));
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--ads") {
      if (value != "ok" && value != "fail" && value != "off") {
        return fail("--ads takes ok, fail or off, not " + QuotePrefix(value));
      }
      o.ads = value;
    } else if (arg == "--relay") {
      // The search is pinned to position 0, so this tests the prefix only. A wrong scheme gets its
      // own plain message; the rest of the address is judged by ParseRelayUrl, which supplies the
      // reason.
      if (value.rfind("ws://", 0) != 0 && value.rfind("wss://", 0) != 0) {
        return fail("--relay takes a ws:// or wss:// address, not " + QuotePrefix(value));
      }
      if (std::string why; !relay::ParseRelayUrl(value, &why))
        return fail("--relay " + QuotePrefix(value) + ": " + why);
      o.relay = value;
    } else if (arg == "--realtime") {
      o.realtime = true;
    } else {
      return fail("unknown option " + QuotePrefix(arg));
    }
  }
  return result;
}

}  // namespace ttt::app
