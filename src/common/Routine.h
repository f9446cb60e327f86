#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ttt {

class RoutineScheduler;

// Identifies a started routine; 0 names none.
struct RoutineHandle {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

// co_await WaitForSeconds{1.0f}: resume once that much game time has passed since the routine's last wait fell due
// (or since it started), so that waits add up to their sum however late the frames come; a late routine catches up
// within the frame. Zero seconds waits for the next frame.
struct WaitForSeconds {
  float seconds = 0.0f;
};
// co_await WaitForFrame{}: resume on the next frame.
struct WaitForFrame {};

// A timed routine: a coroutine that the frame loop resumes. Owns its coroutine frame; move-only.
class Routine {
 public:
  enum class WaitKind { None, Seconds, Frame, Routine };

  struct promise_type {
    RoutineScheduler* scheduler = nullptr;
    WaitKind wait = WaitKind::None;
    double resumeAt = 0.0;
    std::uint64_t resumeFrame = 0;
    RoutineHandle waitingFor;
    // The game time the routine's current step stands for: when its last wait fell due, when the routine it waited
    // for ended, or the frame it resumed in after a frame wait. Later waits count from here.
    double clock = 0.0;
    // The clock of the routine waited for when it ended.
    std::optional<double> waitedEndedAt;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }

    struct Awaiter {
      promise_type* promise;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<>) const noexcept {}
      void await_resume() const noexcept { promise->wait = WaitKind::None; }
    };
    Awaiter await_transform(WaitForSeconds w);
    Awaiter await_transform(WaitForFrame);
    Awaiter await_transform(RoutineHandle other);
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  bool Valid() const { return static_cast<bool>(handle_); }
  bool Done() const { return !handle_ || handle_.done(); }
  promise_type& Promise() const { return handle_.promise(); }
  void Resume() const { handle_.resume(); }
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }

 private:
  explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

// Runs the routines of one scene: started by their host, resumed by the frame loop.
class RoutineScheduler {
 public:
  RoutineScheduler() = default;
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  // Runs `routine` at once up to its first wait, then keeps it for the frame loop.
  RoutineHandle Start(const void* host, Routine routine);
  // Ends one routine, and every routine waiting for it. Unknown or finished handles are ignored.
  void Stop(RoutineHandle handle);
  // Ends every routine that `host` started.
  void StopAll(const void* host);
  bool IsRunning(RoutineHandle handle) const;
  std::size_t RunningCount() const;

  // One frame: the clock moves on by `deltaSeconds` and every routine whose wait is over resumes, again and again
  // within the frame while its next wait is already over too, so a late frame loses no time.
  void Tick(double deltaSeconds);
  // The clock moves on by `seconds` without a frame, to the moment input is handled, so that a routine that input
  // starts counts from then; routines due by then go on at the next frame.
  void Pass(double seconds) { now_ += seconds; }
  double Now() const { return now_; }
  // Inside a routine's step, the game time that step stands for (behind Now() while a late routine catches up);
  // elsewhere Now().
  double StepTime() const;
  std::uint64_t Frame() const { return frame_; }
  // True when some routine waits for game time, a frame, or a routine that has ended (so the frame loop cannot sleep).
  bool HasWaiting() const;
  // Game time until the first waiting routine is due: 0 for one that waits for a frame or for a routine that has
  // ended; none when no routine waits for time or a frame.
  std::optional<double> NextDueIn() const;

 private:
  struct Entry {
    RoutineHandle handle;
    const void* host = nullptr;
    Routine routine;
    bool stopped = false;
  };

  Entry* Find(RoutineHandle handle) const;
  bool IsDue(const Entry& entry) const;
  void ResumeEntry(Entry& entry);
  void Compact();

  std::vector<std::unique_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 1;
  std::uint64_t frame_ = 0;
  double now_ = 0.0;
  std::vector<RoutineHandle> executing_;
  int depth_ = 0;
};

}  // namespace ttt
