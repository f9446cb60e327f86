/*
 * Checks how relay settings from a JSON file are laid over the built-in defaults, and which relay
 * URLs count as pointing at this machine. Both tests walk a table. Each loading case gets its own
 * file and its own log, then compares all four settings and the number of lines logged.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "menus/TempDataFolder.h"
#include "online/RelaySettings.h"

namespace ttt::test {
namespace {

TEST(RelaySettings, AFileOverridesTheKeysItNamesAndABrokenOneChangesNothing) {
  TempDataFolder folder;
  const RelaySettings defaults = RelaySettings::BuildDefaults();
  // The table below is written in terms of the defaults, so only this line would notice a changed
  // default address.
  EXPECT_EQ(defaults.url, "ws://127.0.0.1:8765/");
  struct Case {
    const char* name;
    const char* text;  // null: no file
    RelaySettings expected;
    int errors;
  };
  // A missing file is normal and logs nothing, while an unreadable one logs one line and leaves
  // the defaults. A value of the wrong type costs only its own key: with url 5 and appVersion "2",
  // the url stays at its default and the version becomes "2".
  const Case cases[] = {
      {"none", nullptr, defaults, 0},
      {"url only",
       R"({"url": "wss://relay.example.org/"})",
       {"wss://relay.example.org/", defaults.appId, defaults.appVersion, ""},
       0},
      {"every key",
       R"({"url": "ws://10.0.0.2:9/", "appId": "x", "appVersion": "7", "caFile": "/ca.pem"})",
       {"ws://10.0.0.2:9/", "x", "7", "/ca.pem"},
       0},
      {"not an object", R"(["ws://elsewhere/"])", defaults, 1},
      {"not json", "url = ws://elsewhere/", defaults, 1},
      {"a number", R"({"url": 5, "appVersion": "2"})", {defaults.url, defaults.appId, "2", ""}, 1},
  };
  for (const Case& c : cases) {
    const std::string path = folder.File(std::string(c.name) + ".json");
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is loaded.
    if (c.text != nullptr) std::ofstream(path) << c.text;
    DebugLog log;
    const RelaySettings got = LoadRelaySettings(path, log);
    EXPECT_EQ(got.url, c.expected.url) << c.name;
    EXPECT_EQ(got.appId, c.expected.appId) << c.name;
    EXPECT_EQ(got.appVersion, c.expected.appVersion) << c.name;
    EXPECT_EQ(got.caFile, c.expected.caFile) << c.name;
    EXPECT_EQ(static_cast<int>(log.Entries().size()), c.errors) << c.name;
  }
}

TEST(RelaySettings, OnlyAddressesOfThisMachineAreLoopback) {
  // The whole host has to match, so a name that merely begins with localhost is refused. The
  // scheme counts too: http is refused even with a loopback host.
  const std::pair<const char*, bool> cases[] = {{"ws://127.0.0.1:8765/", true},
                                                {"ws://localhost:1/", true},
                                                {"wss://[::1]:443/", true},
                                                {"ws://127.1.2.3/", true},
                                                {"ws://10.0.0.1:8765/", false},
                                                {"wss://relay.example.org/", false},
                                                {"ws://localhost.example.org/", false},
                                                {"http://127.0.0.1/", false},
                                                {"", false}};
  for (const auto& [url, loopback] : cases) EXPECT_EQ(IsLoopbackRelay(url), loopback) << url;
}

}  // namespace
}  // namespace ttt::test
