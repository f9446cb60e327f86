#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace relay {

// Items in the order added, each with bytes of its own (a frame) kept in one buffer for all of them. Cleared, it keeps
// its buffers (up to a bound), so a steady stream of items allocates nothing.
template <typename Item>
class ItemBatch {
 public:
  void Add(Item item, std::span<const std::uint8_t> bytes) {
    entries_.push_back({std::move(item), bytes_.size(), bytes.size()});
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  bool Empty() const { return entries_.empty(); }

  // Calls `handle(item, bytes)` with each item in order; `handle` must not add to this batch.
  template <typename Handle>
  void ForEach(Handle&& handle) {
    for (Entry& entry : entries_)
      handle(entry.item, std::span<const std::uint8_t>(bytes_.data() + entry.offset, entry.size));
  }

  void Clear() {
    entries_.clear();
    bytes_.clear();
    // A burst's buffers are given back rather than held for good.
    if (bytes_.capacity() > kKeptBytes) std::vector<std::uint8_t>().swap(bytes_);
    if (entries_.capacity() > kKeptBytes / sizeof(Entry)) std::vector<Entry>().swap(entries_);
  }

 private:
  static constexpr std::size_t kKeptBytes = 1 << 20;
  struct Entry {
    Item item;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<Entry> entries_;
  std::vector<std::uint8_t> bytes_;
};

// Items handed from event loops to one other loop in batches: the first item of a batch posts one drain to the target
// loop, and every item queued before that drain runs goes with it, in the order queued. So a busy loop wakes another
// once per batch rather than once per message.
template <typename Item>
class LoopMail {
 public:
  // Queues `item` with a copy of `bytes`; calls `postDrain` (with no lock held) when this item starts a batch, to post
  // Drain() to the target.
  template <typename PostDrain>
  void Put(Item item, std::span<const std::uint8_t> bytes, PostDrain&& postDrain) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = queued_.Empty();
      queued_.Add(std::move(item), bytes);
    }
    if (first) postDrain();
  }
  template <typename PostDrain>
  void Put(Item item, PostDrain&& postDrain) {
    Put(std::move(item), {}, std::forward<PostDrain>(postDrain));
  }

  // On the target loop: takes the batch and calls `handle(item, bytes)` with each item, in the order queued. Not
  // called again from inside `handle`.
  template <typename Handle>
  void Drain(Handle&& handle) {
    {
      std::lock_guard lock(mutex_);
      std::swap(queued_, draining_);
    }
    draining_.ForEach(handle);
    draining_.Clear();
  }

 private:
  std::mutex mutex_;
  ItemBatch<Item> queued_;
  ItemBatch<Item> draining_;  // the target loop's only
};

}  // namespace relay
