// The first start of a user who has no saved principal and realm: the
// library refuses to load without them (it asked on a terminal that a
// desktop program does not have), so the manager asks in its own
// "Initial Configuration" dialog, saves the two, and starts again; the
// library then completes the rest of the defaults itself.
#pragma once

namespace kvkapps {

enum class FirstStart {
    NotNeeded,  // the library is live
    Configured, // principal and realm saved: start again
    Cancelled,  // the user cancelled (told to restart later)
    Failed,     // the library refused for another reason (told why)
};

FirstStart completeFirstStart();

} // namespace kvkapps
