// The one clock behind GetTickCount and Sleep. Production runs on the steady
// clock; tests install a VirtualClock so that fixed waits cost nothing.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

// Installs a clock; nullptr restores the steady clock. The caller keeps the
// clock alive while it is installed.
void SetClock(Clock* clock);
Clock& CurrentClock();

// Time moves only when someone sleeps or calls Advance, and by a small step on
// every reading, so a loop that polls the tick count for a time-out still ends.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(uint64_t startMs = 1000, uint32_t stepPerReadMs = 1)
        : now_(startMs), step_(stepPerReadMs) {}
    uint64_t NowMs() override { return now_.fetch_add(step_) ; }
    void SleepMs(uint32_t ms) override;
    void Advance(uint64_t ms) { now_ += ms; }
    uint64_t Peek() const { return now_.load(); }
    uint64_t TotalSleptMs() const { return slept_.load(); }
    void SetStepPerRead(uint32_t step) { step_ = step; }

private:
    std::atomic<uint64_t> now_;
    std::atomic<uint32_t> step_;
    std::atomic<uint64_t> slept_{0};
};

}  // namespace platform
