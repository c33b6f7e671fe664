/*
 * Each pause reads the atomic replacement anew and calls it when one is set; otherwise it sleeps
 * on the platform, so a swap takes effect from the next pause.
 */
#include "net/transfer_pause.h"

#include <atomic>

#include "platform/kernel.h"

namespace qv::net {
namespace {

std::atomic<PauseFunction> g_pause{nullptr};

}  // namespace

void PauseTransfer(std::uint32_t milliseconds) {
  PauseFunction pause = g_pause.load(std::memory_order_relaxed);
  if (pause != nullptr) {
    pause(milliseconds);
  } else {
    plat::sleep_milliseconds(milliseconds);
  }
}

void SetTransferPauseForTesting(PauseFunction pause) { g_pause.store(pause); }

}  // namespace qv::net
