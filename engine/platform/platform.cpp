// The service pointers of the platform layer; a binding's PlatformUse routine fills them.
#include "engine/platform/platform.h"

#include "engine/platform/audio.h"
#include "engine/platform/clock.h"
#include "engine/platform/codec.h"
#include "engine/platform/d3d.h"
#include "engine/platform/dialog.h"
#include "engine/platform/ddraw.h"
#include "engine/platform/file.h"
#include "engine/platform/font.h"
#include "engine/platform/input.h"
#include "engine/platform/mci.h"
#include "engine/platform/media_control.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/mmtimer.h"
#include "engine/platform/session.h"
#include "engine/platform/window.h"

// Defines the one global pointer per service through which the engine reaches the chosen binding.
// All start null as constants, so they are null before any constructor runs, and a call through
// one is valid only once a binding has been selected.
const WindowDriver* window_driver = nullptr;
const ClockDriver* clock_driver = nullptr;
const AudioDriver* audio_driver = nullptr;
// Null is a usable state here: text_codec.cpp then checks CP932 by structure alone and takes the
// detector as unsure.
const CodecDriver* codec_driver = nullptr;
const D3DDriver* d3d_driver = nullptr;
const DialogDriver* dialog_driver = nullptr;
const DDrawDriver* ddraw_driver = nullptr;
const FileDriver* file_driver = nullptr;
const FontDriver* font_driver = nullptr;
const InputDriver* input_driver = nullptr;
const MciDriver* mci_driver = nullptr;
const MidiOutDriver* midi_out_driver = nullptr;
const MidiStreamDriver* midi_stream_driver = nullptr;
// TimeSetEvent and TimeKillEvent dereference this without a check, so it must be set before the
// first timer call.
const MmTimerDriver* mmtimer_driver = nullptr;
const SessionDriver* session_driver = nullptr;
const MediaControlDriver* media_control_driver = nullptr;
