// A clock that moves only when the program waits: "ten seconds of waiting"
// take none. Every wait is recorded so that tests can count attempts.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/testkit/ForwardingPlatform.h"

namespace kld {

class FakeClockPlatform : public ForwardingPlatform {
 public:
  explicit FakeClockPlatform(Platform& inner, uint32_t start = 1000000)
      : ForwardingPlatform(inner), now_(start) {}

  uint32_t SysTickCount() override { return now_; }
  void UiWaitForMessage(uint32_t milliseconds) override {
    now_ += milliseconds;
    waits_.push_back(milliseconds);
    if (onWait) onWait(milliseconds);
  }

  void Advance(uint32_t milliseconds) { now_ += milliseconds; }
  uint32_t Now() const { return now_; }
  // Total fake time waited, and each wait as it was asked for.
  uint64_t TotalWaited() const {
    uint64_t total = 0;
    for (uint32_t w : waits_) total += w;
    return total;
  }
  const std::vector<uint32_t>& Waits() const { return waits_; }

  // Called after every wait: lets a test act "while" the program waits (a
  // stand-in answering, a process being given real time to end).
  std::function<void(uint32_t)> onWait;

 private:
  uint32_t now_;
  std::vector<uint32_t> waits_;
};

}  // namespace kld
