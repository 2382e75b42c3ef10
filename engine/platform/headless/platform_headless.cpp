// Every service on the headless binding.
#include "engine/platform/audio.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/clock.h"
#include "engine/platform/codec.h"
#include "engine/platform/d3d.h"
#include "engine/platform/dialog.h"
#include "engine/platform/ddraw.h"
#include "engine/platform/file.h"
#include "engine/platform/font.h"
#include "engine/platform/input.h"
#include "engine/platform/locale.h"
#include "engine/platform/mci.h"
#include "engine/platform/media_control.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/mmtimer.h"
#include "engine/platform/platform.h"
#include "engine/platform/session.h"
#include "engine/platform/window.h"

// Rebinds the platform layer by storing the address of one constant driver table in each global
// service pointer. It does nothing but assign: no driver is called and no headless state is reset,
// so the order of the lines does not matter and a second call changes nothing. Calls made through
// these pointers afterwards reach the headless bindings.
void PlatformUseHeadless() {
  window_driver = &window_headless;
  clock_driver = &clock_headless;
  audio_driver = &audio_headless;
  codec_driver = &codec_headless;
  d3d_driver = &d3d_headless;
  dialog_driver = &dialog_headless;
  ddraw_driver = &ddraw_headless;
  file_driver = &file_headless;
  font_driver = &font_headless;
  input_driver = &input_headless;
  locale_driver = &locale_headless;
  mci_driver = &mci_headless;
  midi_out_driver = &midi_out_headless;
  midi_stream_driver = &midi_stream_headless;
  // This table is a SynthControl, not a driver: its Switch and its reset hook also change the
  // process-wide audio options.
  synth_control = &synth_headless;
  mmtimer_driver = &mmtimer_headless;
  session_driver = &session_headless;
  media_control_driver = &media_control_headless;
}
