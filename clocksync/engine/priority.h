// The "real-time priority class" of an exchange or a clock setting: the
// calling thread runs under SCHED_FIFO for the scope, when allowed, and
// gets its former policy back afterwards. Quietly skipped when not allowed.
#pragma once

#include <sched.h>

namespace kavtec::lcs {

class RealTimePriority {
public:
    RealTimePriority()
    {
        policy_ = ::sched_getscheduler(0);
        if (policy_ < 0 || ::sched_getparam(0, &saved_) != 0)
            return;
        sched_param fifo{};
        fifo.sched_priority = 1;
        raised_ = policy_ != SCHED_FIFO && ::sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
    }
    ~RealTimePriority()
    {
        if (raised_)
            ::sched_setscheduler(0, policy_, &saved_);
    }
    RealTimePriority(const RealTimePriority &) = delete;
    RealTimePriority &operator=(const RealTimePriority &) = delete;

private:
    int policy_ = -1;
    sched_param saved_{};
    bool raised_ = false;
};

} // namespace kavtec::lcs
