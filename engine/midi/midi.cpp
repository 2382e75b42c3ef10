// The MIDI module: its state, MidiInit and MidiTerm for both drivers, the timer driver's device
// steps, the volume, the failure reports, and the four playback entry points.
#include "engine/midi/midi.h"

#include <cstring>
#include <thread>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/midi/stream_driver.h"
#include "engine/midi/timer_driver.h"

int midi_device_id = -1;
std::atomic<void*> midi_handle{nullptr};
std::atomic<MidiSong*> current_song{nullptr};
std::atomic<uint8_t> midi_state{MIDI_STOP};
std::atomic<uint32_t> midi_flags{0};
std::atomic<uint8_t> volume_requested{0};
std::atomic<uint8_t> volume_applied{0};
std::atomic<MMRESULT> last_midi_result{0};
MidiLongBuffer* long_buffers = nullptr;
MidiStreamBuffer* stream_buffers = nullptr;
uint8_t master_volume_sysex[8] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7};

static const char kNoDeviceMessage[] =
    "MIDI: MIDI音源が見付かりませんでした。\nゲームは続行しますが BGM は演奏しません。\n";

// The thread that starts the module: the UI thread. A report from a playback thread (a failing
// long message on the timer or driver thread) must not open a message box there; it waits for
// the UI thread's next call into the module.
static std::atomic<std::thread::id> ui_thread{std::this_thread::get_id()};
// The step in the high half and the result in the low half; kNoReport when none waits.
constexpr uint64_t kNoReport = ~0ull;
static std::atomic<uint64_t> pending_report{kNoReport};

static void ShowReport(int step, MMRESULT result) {
  char text[128];
  text[0] = 0;
  MidiOutGetErrorText(result, text, sizeof text);
  text[sizeof text - 1] = 0;
  ShowMessage("(%d)%s", step, text);
}

// Shows a report a playback thread left (UI thread).
static void ShowPendingReport() {
  const uint64_t report = pending_report.exchange(kNoReport);
  if (report != kNoReport) ShowReport((int)(report >> 32), (MMRESULT)(report & 0xFFFFFFFFu));
}

static bool TimerDriver() { return (engine.options & OPT_MIDI_TIMER) != 0; }
static HMIDIOUT Out() { return (HMIDIOUT)midi_handle.load(); }

void MidiResetState() {
  ui_thread = std::this_thread::get_id();
  pending_report = kNoReport;
  midi_handle = nullptr;
  current_song = nullptr;
  midi_state = MIDI_STOP;
  midi_flags = 0;
  volume_requested = 0;
  volume_applied = 0;
  last_midi_result = 0;
  long_buffers = nullptr;
  stream_buffers = nullptr;
  master_volume_sysex[5] = 0x00;
  master_volume_sysex[6] = 0x7F;
  tick_count = 0;
  ticks_per_second = 0;
  tempo_bpm = 0;
  base_time = 0;
  base_time_us = 0;
  timer_id = 0;
  timer_loop_count = 0;
  for (int ch = 0; ch < MIDI_CHANNELS; ch++) {
    note_off_level[ch] = 0;
    note_on_level[ch] = 0;
    note_on_extra[ch] = 0;
  }
  last_status = 0;
  last_status_track = nullptr;
}

MMRESULT MidiResult(MMRESULT result) {
  last_midi_result = result;
  return result;
}

void MidiReportError(int step) {
  const MMRESULT result = last_midi_result.load();
  if (std::this_thread::get_id() == ui_thread.load()) {
    ShowPendingReport();
    ShowReport(step, result);
    return;
  }
  // The first report of a playback thread waits; later ones until it is shown are dropped.
  uint64_t none = kNoReport;
  pending_report.compare_exchange_strong(none, (uint64_t)(uint32_t)step << 32 | result);
}

// Takes a zero-filled block of `bytes` for the buffers from the pool, or keeps the one still
// held (a second init before the terminate must not drop buffers a device may still hold).
static void* TakeBuffers(void* held, uint32_t bytes) {
  return held ? held : PoolAllocZeroed(bytes);
}

int OpenMidiOut() {
  if (midi_handle.load()) return 0;
  HMIDIOUT out = nullptr;
  if (MidiResult(MidiOutOpen(&out, (UINT)midi_device_id, LongMessageDone, 0, CALLBACK_FUNCTION))) {
    MidiReportError(6);
    ShowMessage("%s", kNoDeviceMessage);
    midi_handle = nullptr;
    return 0;
  }
  midi_handle = out;
  return 1;
}

int CloseMidiOut() {
  HMIDIOUT out = Out();
  if (!out) return 1;
  if (MidiResult(MidiOutClose(out))) {
    MidiReportError(0);
    return 0;
  }
  midi_handle = nullptr;
  return 1;
}

int UnprepareLongBuffers() {
  HMIDIOUT out = Out();
  if (!out || !long_buffers) return 1;
  for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++) {
    if (MidiResult(MidiOutUnprepareHeader(out, &long_buffers[i].header, sizeof(MIDIHDR)))) {
      MidiReportError(2);
      return 0;
    }
  }
  return 1;
}

static int InitTimerDriver() {
  volume_requested = 127;
  volume_applied = 127;
  midi_state = MIDI_STOP;
  long_buffers = (MidiLongBuffer*)TakeBuffers(
      long_buffers, (uint32_t)(MIDI_LONG_BUFFER_COUNT * sizeof(MidiLongBuffer)));
  if (!long_buffers) return 0;  // the pool has reported
  midi_flags = 0;
  for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++) {
    long_buffers[i].header.lpData = long_buffers[i].data;
    long_buffers[i].header.dwBufferLength = MIDI_LONG_BUFFER_SIZE;
  }
  if (!OpenMidiOut()) return 0;
  MIDIOUTCAPS caps;
  memset(&caps, 0, sizeof caps);
  if (MidiOutGetDevCaps((UINT)midi_device_id, &caps) == MMSYSERR_NOERROR &&
      (caps.dwSupport & MIDICAPS_VOLUME))
    midi_flags |= MIDI_DEVICE_VOLUME;
  return 1;
}

static int InitStreamDriver() {
  midi_state = MIDI_STOP;
  stream_buffers = (MidiStreamBuffer*)TakeBuffers(
      stream_buffers, (uint32_t)(MIDI_STREAM_BUFFER_COUNT * sizeof(MidiStreamBuffer)));
  if (!stream_buffers) return 0;
  midi_flags = 0;
  for (int i = 0; i < MIDI_STREAM_BUFFER_COUNT; i++) {
    stream_buffers[i].header.lpData = stream_buffers[i].data;
    stream_buffers[i].header.dwBufferLength = MIDI_STREAM_BUFFER_SIZE;
  }
  // A trial open that has reported its failure; the program goes on without music.
  if (!StreamOpen(1)) return 1;
  MIDIOUTCAPS caps;
  memset(&caps, 0, sizeof caps);
  if (MidiOutGetDevCaps(MIDI_MAPPER, &caps) == MMSYSERR_NOERROR &&
      (caps.dwSupport & MIDICAPS_VOLUME))
    midi_flags |= MIDI_DEVICE_VOLUME;
  return 1;
}

int MidiInit() {
  ui_thread = std::this_thread::get_id();
  ShowPendingReport();
  return TimerDriver() ? InitTimerDriver() : InitStreamDriver();
}

void MidiTerm() {
  ShowPendingReport();
  if (TimerDriver()) {
    TimerStop();
    UnprepareLongBuffers();
    const int closed = CloseMidiOut();
    // A device that could not be closed may still hand buffers back: keep the block then (the
    // pool releases it at shut-down).
    if (closed) {
      PoolFree(long_buffers);
      long_buffers = nullptr;
    }
  } else {
    StreamStop();
    if (!midi_handle.load()) {
      PoolFree(stream_buffers);
      stream_buffers = nullptr;
    }
  }
}

int MidiSetVolume(int volume) {
  ShowPendingReport();
  const uint8_t v = (uint8_t)(volume & 0x7F);
  if (midi_flags & MIDI_DEVICE_VOLUME) {
    volume_applied = v;
    volume_requested = v;
    if (midi_handle.load()) {
      const DWORD w = (DWORD)v * 65535u / 127u;
      // The timer driver's handle is the output device; a stream plays on midi_device_id.
      HMIDIOUT target = TimerDriver() ? Out() : MidiOutDeviceHandle((UINT)midi_device_id);
      MidiOutSetVolume(target, w + w * 65536u);
    }
  } else {
    volume_requested = v;  // the timer driver sends it as Master Volume at its next tick
  }
  return 1;
}

int MidiPlay(int song, int loop) {
  ShowPendingReport();
  return TimerDriver() ? TimerPlay(song, loop) : StreamPlay(song, loop);
}

int MidiStop() {
  ShowPendingReport();
  return TimerDriver() ? TimerStop() : StreamStop();
}

void MidiPause() {
  ShowPendingReport();
  if (TimerDriver()) TimerPause();
  else StreamPause();
}

void MidiResume() {
  ShowPendingReport();
  if (TimerDriver()) TimerResume();
  else StreamResume();
}
