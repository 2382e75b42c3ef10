// Control panel of the headless periodic timers (timeSetEvent on the virtual clock).
#pragma once
#include <cstdint>

// The virtual time of the next firing of a running timer (the earliest of them); UINT64_MAX
// when no timer runs.
uint64_t HlTimerNextUs();
