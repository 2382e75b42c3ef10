// The engine's angle table: 4096 steps per turn, with a quarter turn of overlap so that the
// cosine of step a is sine_table[(a & 4095) + 1024].
#pragma once

enum : int { SINE_STEPS = 4096, SINE_TABLE_SIZE = 5120 };

extern float sine_table[SINE_TABLE_SIZE];

// Fills sine_table: entry i = sin(i * 2 pi / 4096), computed in double and rounded to float.
void BuildSineTable();

inline float SinStep(int a) { return sine_table[a & (SINE_STEPS - 1)]; }
inline float CosStep(int a) { return sine_table[(a & (SINE_STEPS - 1)) + 1024]; }
