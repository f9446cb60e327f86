#include "common/Routine.h"

#include <algorithm>

namespace ttt {

namespace {
// Frames are stepped in floating point; a wait that ends within this of a frame counts as over.
constexpr double kTimeTolerance = 1e-6;
}  // namespace

Routine::promise_type::Awaiter Routine::promise_type::await_transform(WaitForSeconds w) {
  wait = WaitKind::Seconds;
  const double seconds = static_cast<double>(w.seconds);
  resumeAt = clock + std::max(0.0, seconds);
  // A wait of no time still lets a frame pass; a real wait may fall due within this frame while catching up.
  resumeFrame = scheduler->Frame() + (seconds > 0.0 ? 0 : 1);
  return Awaiter{this};
}

Routine::promise_type::Awaiter Routine::promise_type::await_transform(WaitForFrame) {
  wait = WaitKind::Frame;
  resumeFrame = scheduler->Frame() + 1;
  return Awaiter{this};
}

Routine::promise_type::Awaiter Routine::promise_type::await_transform(RoutineHandle other) {
  wait = WaitKind::Routine;
  waitingFor = other;
  waitedEndedAt.reset();
  // One that has already ended lets a frame pass first, so that a loop of such waits cannot hold the frame.
  resumeFrame = scheduler->Frame() + (scheduler->IsRunning(other) ? 0 : 1);
  return Awaiter{this};
}

RoutineHandle RoutineScheduler::Start(const void* host, Routine routine) {
  if (!routine.Valid()) return {};
  auto entry = std::make_unique<Entry>();
  entry->handle = RoutineHandle{nextId_++};
  entry->host = host;
  entry->routine = std::move(routine);
  entry->routine.Promise().scheduler = this;
  entry->routine.Promise().clock = StepTime();
  Entry& ref = *entry;
  entries_.push_back(std::move(entry));
  ResumeEntry(ref);
  const RoutineHandle handle = ref.handle;
  Compact();
  return handle;
}

double RoutineScheduler::StepTime() const {
  if (!executing_.empty()) {
    if (const Entry* running = Find(executing_.back()); running != nullptr && running->routine.Valid()) {
      return running->routine.Promise().clock;
    }
  }
  return now_;
}

void RoutineScheduler::ResumeEntry(Entry& entry) {
  auto& promise = entry.routine.Promise();
  switch (promise.wait) {
    case Routine::WaitKind::Seconds:
      promise.clock = promise.resumeAt;
      break;
    case Routine::WaitKind::Frame:
      promise.clock = now_;
      break;
    case Routine::WaitKind::Routine:
      if (promise.waitedEndedAt) promise.clock = std::max(promise.clock, *promise.waitedEndedAt);
      break;
    case Routine::WaitKind::None:
      break;
  }
  executing_.push_back(entry.handle);
  ++depth_;
  entry.routine.Resume();
  --depth_;
  executing_.pop_back();
  if (!entry.stopped && entry.routine.Done()) {
    // Whoever waits for this routine goes on from the moment it ended.
    for (const auto& e : entries_) {
      if (e->stopped || !e->routine.Valid()) continue;
      auto& waiter = e->routine.Promise();
      if (waiter.wait == Routine::WaitKind::Routine && waiter.waitingFor == entry.handle) {
        waiter.waitedEndedAt = promise.clock;
      }
    }
  }
  if (entry.stopped || entry.routine.Done()) {
    entry.stopped = true;
    entry.routine.Reset();
  }
}

RoutineScheduler::Entry* RoutineScheduler::Find(RoutineHandle handle) const {
  if (!handle) return nullptr;
  for (const auto& e : entries_) {
    if (e->handle == handle) return e->stopped ? nullptr : e.get();
  }
  return nullptr;
}

bool RoutineScheduler::IsRunning(RoutineHandle handle) const { return Find(handle) != nullptr; }

std::size_t RoutineScheduler::RunningCount() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->stopped; }));
}

void RoutineScheduler::Stop(RoutineHandle handle) {
  Entry* entry = Find(handle);
  if (entry == nullptr) return;
  entry->stopped = true;
  // A routine whose body is on the stack right now is destroyed once it suspends (ResumeEntry).
  if (std::find(executing_.begin(), executing_.end(), handle) == executing_.end()) entry->routine.Reset();
  ++depth_;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = *entries_[i];
    if (!e.stopped && e.routine.Valid() && e.routine.Promise().wait == Routine::WaitKind::Routine &&
        e.routine.Promise().waitingFor == handle) {
      Stop(e.handle);
    }
  }
  --depth_;
  Compact();
}

void RoutineScheduler::StopAll(const void* host) {
  std::vector<RoutineHandle> owned;
  for (const auto& e : entries_) {
    if (!e->stopped && e->host == host) owned.push_back(e->handle);
  }
  for (RoutineHandle h : owned) Stop(h);
}

bool RoutineScheduler::IsDue(const Entry& entry) const {
  if (entry.stopped || !entry.routine.Valid()) return false;
  const auto& p = entry.routine.Promise();
  switch (p.wait) {
    case Routine::WaitKind::Seconds:
      return frame_ >= p.resumeFrame && now_ + kTimeTolerance >= p.resumeAt;
    case Routine::WaitKind::Frame:
      return frame_ >= p.resumeFrame;
    case Routine::WaitKind::Routine:
      return frame_ >= p.resumeFrame && !IsRunning(p.waitingFor);
    case Routine::WaitKind::None:
      return false;
  }
  return false;
}

void RoutineScheduler::Tick(double deltaSeconds) {
  ++frame_;
  now_ += deltaSeconds;
  ++depth_;
  // Passes until nothing is due: a routine whose next wait is already over (a late frame), one whose routine has
  // just ended and one started during a pass all go on in this frame. Every pass but the last moves some routine's
  // clock on by a wait of real length or ends a routine, so the passes come to an end.
  for (bool resumed = true; resumed;) {
    resumed = false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = *entries_[i];
      if (!IsDue(entry)) continue;
      ResumeEntry(entry);
      resumed = true;
    }
  }
  --depth_;
  Compact();
}

// A routine waiting for another one counts once that one has ended: it goes on at the next frame, which must come
// even when nothing else moves.
bool RoutineScheduler::HasWaiting() const {
  return std::any_of(entries_.begin(), entries_.end(), [this](const auto& e) {
    if (e->stopped || !e->routine.Valid()) return false;
    const auto& p = e->routine.Promise();
    return p.wait != Routine::WaitKind::Routine || !IsRunning(p.waitingFor);
  });
}

std::optional<double> RoutineScheduler::NextDueIn() const {
  std::optional<double> soonest;
  for (const auto& e : entries_) {
    if (e->stopped || !e->routine.Valid()) continue;
    const auto& p = e->routine.Promise();
    double in = 0.0;
    if (p.wait == Routine::WaitKind::Seconds) {
      in = p.resumeAt - now_;
    } else if (p.wait == Routine::WaitKind::Routine && IsRunning(p.waitingFor)) {
      continue;
    }
    if (!soonest || in < *soonest) soonest = in;
  }
  if (soonest && *soonest < 0.0) soonest = 0.0;
  return soonest;
}

void RoutineScheduler::Compact() {
  if (depth_ != 0) return;
  std::erase_if(entries_, [](const auto& e) { return e->stopped; });
}

}  // namespace ttt
