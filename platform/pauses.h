// A count of the program's waits for a key. Work done ahead of the program (helper threads
// reading directories) notes the count when it starts; when the count has moved since, the
// program paused in between and the work is done again, so that a pause never shows a state of
// the disk from before it.
#ifndef FRESH_PLATFORM_PAUSES_H_
#define FRESH_PLATFORM_PAUSES_H_

#include <cstdint>

namespace fresh {

// Called when a wait for a key has ended.
void CountPause();
// The waits for a key ended so far.
uint64_t PausesSoFar();

}  // namespace fresh

#endif  // FRESH_PLATFORM_PAUSES_H_
