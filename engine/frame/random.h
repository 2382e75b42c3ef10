// The process-wide pseudo-random generator every random choice of the engine and player draws from.
#pragma once
#include <cstdint>

void RandomSeed(uint32_t seed);
// state = state * 214013 + 2531011; returns (state >> 16) & 0x7FFF.
int RandomNext();
