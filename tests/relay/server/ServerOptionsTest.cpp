/*
 * Checks how command-line arguments become a ServerOptions, how a token bucket limits a rate, and
 * which key a peer's address is counted under. ParseServerOptions returns a variant of options, an
 * error or a request for help, so a test asks which one it holds before reading it. The bucket is
 * handed its time in milliseconds instead of reading a clock, which lets a test step to the exact
 * moment a token comes due. No server is started here.
 */
#include <gtest/gtest.h>

#include "ServerOptions.h"
#include "Session.h"
#include "TokenBucket.h"
#include "relay/rooms/RoomService.h"

namespace relay {
namespace {

// Options take their value either from the next argument or after an equals sign, and both forms
// are mixed here. Each number is different, so a value stored in the wrong field shows up.
TEST(ServerOptionsTest, ReadsEveryOptionInBothSpellings) {
  auto parsed = ParseServerOptions({"--address",
                                    "127.0.0.1",
                                    "--port=9000",
                                    "--threads",
                                    "4",
                                    "--cert",
                                    "c.pem",
                                    "--key=k.pem",
                                    "--app-id",
                                    "game",
                                    "--app-versions",
                                    "1,2,,3",
                                    "--max-frame-bytes",
                                    "8192",
                                    "--rate",
                                    "10",
                                    "--burst=15",
                                    "--max-send-queue-bytes",
                                    "65536",
                                    "--socket-receive-buffer-bytes=32768",
                                    "--slow-reader-timeout-ms=7000",
                                    "--hello-timeout-ms",
                                    "1000",
                                    "--ping-interval-ms",
                                    "2000",
                                    "--ping-timeout-ms",
                                    "3000",
                                    "--idle-timeout-ms",
                                    "4000",
                                    "--max-connections",
                                    "100",
                                    "--max-rooms",
                                    "200",
                                    "--max-sessions-per-address=300",
                                    "--max-rooms-per-address",
                                    "400",
                                    "--exit-when-idle",
                                    "90",
                                    "--quiet"});
  // An ASSERT rather than an EXPECT: std::get on the wrong alternative would throw and hide the
  // real failure.
  ASSERT_TRUE(std::holds_alternative<ServerOptions>(parsed));
  const auto& o = std::get<ServerOptions>(parsed);
  EXPECT_EQ(o.address, "127.0.0.1");
  EXPECT_EQ(o.port, 9000);
  EXPECT_EQ(o.threads, 4u);
  EXPECT_EQ(o.certFile, "c.pem");
  EXPECT_EQ(o.keyFile, "k.pem");
  EXPECT_EQ(o.appId, "game");
  // The empty piece between the two commas of "1,2,,3" is dropped, not kept as an empty version.
  EXPECT_EQ(o.appVersions, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(o.maxFrameBytes, 8192u);
  EXPECT_EQ(o.ratePerSecond, 10u);
  EXPECT_EQ(o.rateBurst, 15u);
  EXPECT_EQ(o.maxSendQueueBytes, 65536u);
  EXPECT_EQ(o.socketReceiveBufferBytes, 32768);
  EXPECT_EQ(o.slowReaderTimeoutMs, 7000);
  EXPECT_EQ(o.helloTimeoutMs, 1000);
  EXPECT_EQ(o.pingIntervalMs, 2000);
  EXPECT_EQ(o.pingTimeoutMs, 3000);
  EXPECT_EQ(o.idleTimeoutMs, 4000);
  EXPECT_EQ(o.maxConnections, 100u);
  EXPECT_EQ(o.maxRooms, 200u);
  EXPECT_EQ(o.maxSessionsPerAddress, 300u);
  EXPECT_EQ(o.maxRoomsPerAddress, 400u);
  // This option is given in seconds but held in milliseconds: 90 becomes 90000.
  EXPECT_EQ(o.exitWhenIdleMs, 90000);
  // --quiet takes no value; it turns off a setting that is on by default.
  EXPECT_FALSE(o.logConnections);
}

TEST(ServerOptionsTest, NoArgumentsGiveTheDefaults) {
  auto parsed = ParseServerOptions({});
  ASSERT_TRUE(std::holds_alternative<ServerOptions>(parsed));
  const auto& o = std::get<ServerOptions>(parsed);
  EXPECT_EQ(o.port, 8765);
  EXPECT_EQ(o.maxFrameBytes, 4096u);
  EXPECT_TRUE(o.certFile.empty());
  EXPECT_TRUE(o.logConnections);
  EXPECT_EQ(o.exitWhenIdleMs, 0) << "a relay runs until it is told to stop";
  EXPECT_EQ(o.socketReceiveBufferBytes, 131072);
  // Compared with the other struct's own default instead of a number, so changing only one of the
  // two fails here.
  EXPECT_EQ(o.helloTimeoutMs, RoomServiceConfig{}.helloTimeoutMs) << "the relay and its rules agree";
}

// Each case pairs the arguments with text the error message must contain. Among them are a port
// one above the 16-bit limit, a number with trailing letters, an option whose value is absent, a
// version list with nothing but a comma, and a certificate without its key.
TEST(ServerOptionsTest, RefusesBadArgumentsNamingThem) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--port", "65536"}, "--port"},
      {{"--port", "80x"}, "--port"},
      {{"--threads", "0"}, "--threads"},
      {{"--rate", "-1"}, "--rate"},
      {{"--max-frame-bytes", "10"}, "--max-frame-bytes"},
      {{"--hello-timeout-ms", "0"}, "--hello-timeout-ms"},
      {{"--slow-reader-timeout-ms", "-5"}, "--slow-reader-timeout-ms"},
      {{"--address"}, "--address"},
      {{"--app-versions", ","}, "--app-versions"},
      {{"--cert", "c.pem"}, "--cert"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"--max-sessions-per-address", "0"}, "--max-sessions-per-address"},
      {{"--exit-when-idle", "0"}, "--exit-when-idle"},
      {{"--socket-receive-buffer-bytes", "-1"}, "--socket-receive-buffer-bytes"},
  };
  for (const auto& [args, named] : cases) {
    auto parsed = ParseServerOptions(args);
    ASSERT_TRUE(std::holds_alternative<OptionsError>(parsed)) << args[0];
    EXPECT_NE(std::get<OptionsError>(parsed).message.find(named), std::string::npos)
        << std::get<OptionsError>(parsed).message;
  }
  // Help wins even when a valid option comes before it.
  EXPECT_TRUE(std::holds_alternative<OptionsHelp>(ParseServerOptions({"--port", "1", "--help"})));
}

// At 4 per second one token takes 250 ms to come back. The bucket starts full, so two takes
// succeed at time 0 and the third fails.
TEST(TokenBucketTest, AllowsTheBurstThenRefillsAtTheRate) {
  TokenBucket bucket(4, 2, 0);  // 4 per second, 2 at once
  EXPECT_TRUE(bucket.TryTake(0));
  EXPECT_TRUE(bucket.TryTake(0));
  EXPECT_FALSE(bucket.TryTake(0));
  // 249 ms bring back 0.996 of a token. The refused take must not lose that fraction, or the take
  // one millisecond later would fail too.
  EXPECT_FALSE(bucket.TryTake(249));  // a quarter second, less one millisecond, refills less than one
  EXPECT_TRUE(bucket.TryTake(250));
  EXPECT_FALSE(bucket.TryTake(250));
  // The 9750 ms since the last take would be worth 39 tokens; the cap leaves 2, so the third take
  // fails.
  EXPECT_TRUE(bucket.TryTake(10'000));  // a long pause refills only up to the burst
  EXPECT_TRUE(bucket.TryTake(10'000));
  EXPECT_FALSE(bucket.TryTake(10'000));
}

// An IPv4 address written in its IPv6-mapped form must share the key of the plain one, or a peer
// could be counted twice. The last two cases differ only in their lower 64 bits and so get the
// same key.
TEST(AddressKeyTest, AnIpv4AddressCountsAloneAndAnIpv6OneByItsSlash64) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"203.0.113.7", "203.0.113.7"},
      {"::ffff:203.0.113.7", "203.0.113.7"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
  };
  for (const auto& [address, key] : cases) {
    EXPECT_EQ(AddressKey(boost::asio::ip::make_address(address)), key) << address;
  }
}

}  // namespace
}  // namespace relay
