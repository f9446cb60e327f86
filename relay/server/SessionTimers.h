#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

namespace relay {

// The connections of one loop in the order their timers next need a look, so that the loop's tick visits only those
// due rather than every connection (a pass over thousands of them would hold up their traffic). An entry may come
// early, since traffic pushes a connection's deadlines later: that connection is looked at and filed again. An entry
// of a connection that has gone is dropped when it comes up.
template <typename Session>
class SessionTimers {
 public:
  void File(std::int64_t dueMs, std::weak_ptr<Session> session) { due_.push({dueMs, std::move(session)}); }

  // Calls `f` with each connection whose entry is due at `nowMs`, and the time that entry was filed for. An entry
  // filed while this runs waits for the next call, whatever its time.
  template <typename F>
  void RunDue(std::int64_t nowMs, F f) {
    std::vector<Entry> ready;
    while (!due_.empty() && due_.top().dueMs <= nowMs) {
      ready.push_back(due_.top());
      due_.pop();
    }
    for (Entry& entry : ready) {
      if (std::shared_ptr<Session> session = entry.session.lock()) f(*session, entry.dueMs);
    }
  }

  std::size_t Size() const { return due_.size(); }

 private:
  struct Entry {
    std::int64_t dueMs;
    std::weak_ptr<Session> session;
    bool operator>(const Entry& other) const { return dueMs > other.dueMs; }
  };
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> due_;
};

}  // namespace relay
