#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace relay {

// The connections of one loop in the order their timers next need a look, so that the loop's tick visits only those
// due rather than every connection (a pass over thousands of them would hold up their traffic). An entry may come
// early, since traffic pushes a connection's deadlines later: that connection is looked at and filed again. An entry
// of a connection that has gone is dropped when it comes up, or sooner once such entries pile up (each holds on to
// its connection's memory).
template <typename Session>
class SessionTimers {
 public:
  void File(std::int64_t dueMs, std::weak_ptr<Session> session) {
    due_.push_back({dueMs, std::move(session)});
    std::push_heap(due_.begin(), due_.end(), Later{});
    if (due_.size() >= 2 * sizeAfterSweep_ + kSlack) Sweep();
  }

  // Calls `f` with each connection whose entry is due at `nowMs`, and the time that entry was filed for. An entry
  // filed while this runs waits for the next call, whatever its time.
  template <typename F>
  void RunDue(std::int64_t nowMs, F f) {
    std::vector<Entry> ready;
    while (!due_.empty() && due_.front().dueMs <= nowMs) {
      std::pop_heap(due_.begin(), due_.end(), Later{});
      ready.push_back(std::move(due_.back()));
      due_.pop_back();
    }
    for (Entry& entry : ready) {
      if (std::shared_ptr<Session> session = entry.session.lock()) f(*session, entry.dueMs);
    }
  }

  std::size_t Size() const { return due_.size(); }

 private:
  static constexpr std::size_t kSlack = 1024;

  struct Entry {
    std::int64_t dueMs;
    std::weak_ptr<Session> session;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return a.dueMs > b.dueMs; }
  };

  // Drops the entries of connections that have gone.
  void Sweep() {
    std::erase_if(due_, [](const Entry& entry) { return entry.session.expired(); });
    std::make_heap(due_.begin(), due_.end(), Later{});
    sizeAfterSweep_ = due_.size();
  }

  std::vector<Entry> due_;  // a heap, the earliest first
  std::size_t sizeAfterSweep_ = 0;
};

}  // namespace relay
