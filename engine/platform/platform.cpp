#include "engine/platform/platform.h"

#include "engine/platform/audio.h"
#include "engine/platform/clock.h"
#include "engine/platform/d3d.h"
#include "engine/platform/ddraw.h"
#include "engine/platform/input.h"
#include "engine/platform/mci.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/mmtimer.h"
#include "engine/platform/window.h"

void PlatformUse(PlatformBinding binding) {
  const bool real = binding == PLAT_GTK;
  window_driver = real ? &window_gtk : &window_headless;
  clock_driver = real ? &clock_real : &clock_headless;
  audio_driver = real ? &audio_gtk : &audio_headless;
  d3d_driver = real ? &d3d_gtk : &d3d_headless;
  ddraw_driver = real ? &ddraw_gtk : &ddraw_headless;
  input_driver = real ? &input_gtk : &input_headless;
  mci_driver = real ? &mci_gtk : &mci_headless;
  midi_out_driver = real ? &midi_out_gtk : &midi_out_headless;
  midi_stream_driver = real ? &midi_stream_gtk : &midi_stream_headless;
  mmtimer_driver = real ? &mmtimer_real : &mmtimer_headless;
}
