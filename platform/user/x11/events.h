// The X events and the wait for them.
#pragma once

#include "platform/user/wall_clock.h"

namespace kelvane::user::x11 {

// Handles every X event that has arrived, without blocking, handing the
// neutral ones to the layer (Deliver); then, when the screen's size or its
// monitors changed, a kDisplayChanged.
void ProcessPendingEvents();
// Waits up to `timeout` ns (-1: no limit) for an X event. The time runs on
// the clock that goes on while the system sleeps, so a wait that spans a
// suspend ends as soon as the system resumes.
void WaitForEvents(Nanos timeout);

}  // namespace kelvane::user::x11
