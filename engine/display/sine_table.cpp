/*
 * Fills the table that SinStep and CosStep read, so BuildSineTable must run first.
 */
#include "engine/display/sine_table.h"

#include <cmath>

float sine_table[SINE_TABLE_SIZE];

void BuildSineTable() {
  const double step = 2.0 * M_PI / (double)SINE_STEPS;
  for (int i = 0; i < SINE_TABLE_SIZE; i++) sine_table[i] = (float)std::sin((double)i * step);
}
