// Deadlines for every wait of the whole-program tests, and a bounded poll.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace e2e {

using namespace std::chrono_literals;

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // A deadline that far from now; implicit so that waits read `wait(..., 10s)`.
  template <class Rep, class Period>
  Deadline(std::chrono::duration<Rep, Period> from_now)  // NOLINT(google-explicit-constructor)
      : at_(Clock::now() + std::chrono::duration_cast<Clock::duration>(from_now)) {}

  Clock::time_point at() const { return at_; }
  bool expired() const { return Clock::now() >= at_; }
  std::chrono::milliseconds remaining() const {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now()),
                    std::chrono::milliseconds{0});
  }

 private:
  Clock::time_point at_;
};

// Calls `done` until it returns true or the deadline passes; true when it did.
// `done` is called at least once, and once more right at the deadline.
template <class F>
bool poll_until(const Deadline& deadline, F&& done,
                std::chrono::milliseconds interval = std::chrono::milliseconds{20}) {
  for (;;) {
    if (done()) return true;
    if (deadline.expired()) return false;
    std::this_thread::sleep_for(std::min(interval, deadline.remaining()));
    if (deadline.expired()) return done();
  }
}

}  // namespace e2e
