/*
 * Holds one process-wide atomic count of ended key waits, raised by CountPause, read by
 * PausesSoFar.
 */
#include "platform/pauses.h"

#include <atomic>

namespace fresh {
namespace {

std::atomic<uint64_t> pauses{0};

}  // namespace

void CountPause() { pauses.fetch_add(1, std::memory_order_acq_rel); }

uint64_t PausesSoFar() { return pauses.load(std::memory_order_acquire); }

}  // namespace fresh
