// Every service on the desktop binding.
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

// Points each service at its desktop driver table by plain pointer assignment, with no lock and no
// device, thread or connection opened here. It therefore belongs before the first use of the
// services and before other threads read these pointers.
void PlatformUseDesktop() {
  window_driver = &window_gtk;
  clock_driver = &clock_posix;
  audio_driver = &audio_sdl;
  codec_driver = &codec_iconv_uchardet;
  d3d_driver = &d3d_gl;
  dialog_driver = &dialog_gtk;
  ddraw_driver = &ddraw_gtk;
  file_driver = &file_posix;
  font_driver = &font_freetype;
  input_driver = &input_gtk;
  locale_driver = &locale_gettext;
  mci_driver = &mci_fluidsynth;
  midi_out_driver = &midi_out_fluidsynth_alsa;
  // Its thread reads clock_posix by name, not through clock_driver, so binding another clock above
  // would not move the stream's deadlines.
  midi_stream_driver = &midi_stream_thread;
  synth_control = &synth_fluidsynth;
  // Timer ids live in this driver's own table, so a timer must be killed through the driver that
  // set it.
  mmtimer_driver = &mmtimer_thread;
  session_driver = &session_gio;
  media_control_driver = &media_control_gdbus;
}
