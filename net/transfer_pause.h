// The pauses of the transfers: the wait before sending a request again and
// the pacing of throttled downloads. Tests replace the sleep so that they do
// not wait.
#pragma once

#include <cstdint>

namespace qv::net {

// Sleeps for `milliseconds` (or calls the test's replacement).
void PauseTransfer(std::uint32_t milliseconds);

// Replaces the sleep (null restores the real one). For tests only.
using PauseFunction = void (*)(std::uint32_t milliseconds);
void SetTransferPauseForTesting(PauseFunction pause);

}  // namespace qv::net
