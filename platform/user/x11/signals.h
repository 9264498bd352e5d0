// Termination signals turned into WM_CLOSE.
#pragma once

namespace kelvane::user::x11 {

// The descriptor a caught termination signal makes readable (-1: none), and
// the WM_CLOSE it asks for, posted once (CloseOnTerminationSignals).
int SignalWakeFd();
void DeliverCaughtSignals();

}  // namespace kelvane::user::x11
