#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace relay {

// Items handed from event loops to one other loop in batches: the first item of a batch posts one drain to the target
// loop, and every item queued before that drain runs goes with it, in the order queued. So a busy loop wakes another
// once per batch rather than once per message.
template <typename Item>
class LoopMail {
 public:
  // Queues `item`; calls `postDrain` (with no lock held) when this item starts a batch, to post Drain() to the target.
  template <typename PostDrain>
  void Put(Item item, PostDrain&& postDrain) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = items_.empty();
      items_.push_back(std::move(item));
    }
    if (first) postDrain();
  }

  // On the target loop: takes the batch and calls `handle` with each item.
  template <typename Handle>
  void Drain(Handle&& handle) {
    std::vector<Item> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(items_);
    }
    for (Item& item : batch) handle(item);
  }

 private:
  std::mutex mutex_;
  std::vector<Item> items_;
};

}  // namespace relay
