#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "RedisProcess.h"

namespace relay::test {
namespace {

// True while the process runs (a zombie waiting for its parent to reap it has ended).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A test process killed or crashed runs no destructors: its redis-server must not outlive it.
TEST(RedisProcessTest, ARedisServerEndsWithTheTestProcessThatStartedIt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    auto* redis = new RedisProcess();  // never destroyed: the process ends as a killed one would
    const pid_t started = redis->Pid();
    if (write(fds[1], &started, sizeof started) != sizeof started) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  pid_t redis = 0;
  const bool got = read(fds[0], &redis, sizeof redis) == sizeof redis;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(got) << "the child did not start redis-server";
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Alive(redis) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool outlived = Alive(redis);
  if (outlived) kill(redis, SIGKILL);
  EXPECT_FALSE(outlived) << "redis-server " << redis << " outlived the process that started it";
}

}  // namespace
}  // namespace relay::test
