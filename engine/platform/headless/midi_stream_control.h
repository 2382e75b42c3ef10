// Control panel of the headless MIDI streams (midiStreamOpen on the virtual clock).
#pragma once
#include <cstdint>

// The earliest virtual time at which an open stream has a record to play (or a played buffer to
// hand back), as its last step of the clock found it; UINT64_MAX when no stream has anything
// queued that will play. A stream that was called since its last step (a buffer queued, a
// restart, a pause …) is not known until the clock's next step: HlNowUs() then.
uint64_t HlStreamNextUs();
