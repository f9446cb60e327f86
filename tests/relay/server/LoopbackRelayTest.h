#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Clock.h"
#include "RelayServer.h"

namespace relay::test {

// A test with a real relay on a free loopback port, on the hand clock; the relay stops at the end of the test.
class LoopbackRelayTest : public ::testing::Test {
 protected:
  void Start(ServerOptions options = {}) {
    options.address = "127.0.0.1";
    options.port = 0;
    options.logConnections = false;
    server_ = std::make_unique<RelayServer>(options, clock_);
    server_->Start();
  }
  void StopServer() {
    if (!server_) return;
    server_->Stop();
    server_->Wait();
    server_.reset();
  }
  void TearDown() override { StopServer(); }

  ManualClock clock_;
  std::unique_ptr<RelayServer> server_;
};

}  // namespace relay::test
