// The MIDI module: its state, MidiInit and MidiTerm for both drivers, the timer driver's device
// steps, the volume, the failure reports, and the four playback entry points.
#include "engine/midi/midi.h"

#include <cstring>
#include <thread>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/midi/song_loop.h"
#include "engine/midi/stream_driver.h"
#include "engine/midi/timer_driver.h"
#include "engine/platform/locale.h"

MidiState midi;

static const char kNoDeviceMessage[] =
    PLAT_TEXT("MIDI: MIDI音源が見付かりませんでした。\nゲームは続行しますが BGM は演奏しません。\n");

static void ShowReport(int step, MMRESULT result) {
  char text[128];
  text[0] = 0;
  MidiOutGetErrorText(result, text, sizeof text);
  text[sizeof text - 1] = 0;
  ShowMessage("(%d)%s", step, text);
}

// Shows a report a playback thread left (UI thread).
static void ShowPendingReport() {
  const uint64_t report = midi.pending_report.exchange(MIDI_NO_REPORT);
  if (report != MIDI_NO_REPORT) ShowReport((int)(report >> 32), (MMRESULT)(report & 0xFFFFFFFFu));
}

static bool TimerDriver() { return (engine.options & OPT_MIDI_TIMER) != 0; }
static HMIDIOUT Out() { return (HMIDIOUT)midi.midi_handle.load(); }

void MidiResetState() {
  midi.midi_device_id = -1;
  midi.midi_handle = nullptr;
  midi.current_song = nullptr;
  midi.midi_state = MIDI_STOP;
  midi.midi_flags = 0;
  midi.volume_requested = 0;
  midi.volume_applied = 0;
  midi.last_midi_result = 0;
  midi.long_buffers = nullptr;
  midi.stream_buffers = nullptr;
  static const uint8_t kMasterVolume[8] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7};
  memcpy(midi.master_volume_sysex, kMasterVolume, sizeof kMasterVolume);
  midi.ui_thread = std::this_thread::get_id();
  midi.pending_report = MIDI_NO_REPORT;
  for (uint8_t& p : midi.paused_pedal) p = 0;
  SequencerResetState();
  TimerResetState();
  SongLoopResetState();
  StreamResetState();
}

MMRESULT MidiResult(MMRESULT result) {
  midi.last_midi_result = result;
  return result;
}

void MidiReportError(int step) {
  const MMRESULT result = midi.last_midi_result.load();
  if (std::this_thread::get_id() == midi.ui_thread.load()) {
    ShowPendingReport();
    ShowReport(step, result);
    return;
  }
  // The first report of a playback thread waits; later ones until it is shown are dropped.
  uint64_t none = MIDI_NO_REPORT;
  midi.pending_report.compare_exchange_strong(none, (uint64_t)(uint32_t)step << 32 | result);
}

// Takes a zero-filled block of `bytes` for the buffers from the pool, or keeps the one still
// held (a second init before the terminate must not drop buffers a device may still hold).
static void* TakeBuffers(void* held, uint32_t bytes) {
  return held ? held : PoolAllocZeroed(bytes);
}

int OpenMidiOut() {
  if (midi.midi_handle.load()) return 0;
  HMIDIOUT out = nullptr;
  if (MidiResult(
          MidiOutOpen(&out, (UINT)midi.midi_device_id, LongMessageDone, 0, CALLBACK_FUNCTION))) {
    MidiReportError(6);
    ShowMessage("%s", PlatTranslate(kNoDeviceMessage));
    midi.midi_handle = nullptr;
    return 0;
  }
  midi.midi_handle = out;
  return 1;
}

int CloseMidiOut() {
  HMIDIOUT out = Out();
  if (!out) return 1;
  if (MidiResult(MidiOutClose(out))) {
    MidiReportError(0);
    return 0;
  }
  midi.midi_handle = nullptr;
  return 1;
}

int UnprepareLongBuffers() {
  HMIDIOUT out = Out();
  if (!out || !midi.long_buffers) return 1;
  for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++) {
    if (MidiResult(MidiOutUnprepareHeader(out, &midi.long_buffers[i].header, sizeof(MIDIHDR)))) {
      MidiReportError(2);
      return 0;
    }
  }
  return 1;
}

static int InitTimerDriver() {
  midi.volume_requested = 127;
  midi.volume_applied = 127;
  midi.midi_state = MIDI_STOP;
  midi.long_buffers = (MidiLongBuffer*)TakeBuffers(
      midi.long_buffers, (uint32_t)(MIDI_LONG_BUFFER_COUNT * sizeof(MidiLongBuffer)));
  if (!midi.long_buffers) return 0;  // the pool has reported
  midi.midi_flags = 0;
  for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++) {
    midi.long_buffers[i].header.lpData = midi.long_buffers[i].data;
    midi.long_buffers[i].header.dwBufferLength = MIDI_LONG_BUFFER_SIZE;
  }
  if (!OpenMidiOut()) return 0;
  MIDIOUTCAPS caps;
  memset(&caps, 0, sizeof caps);
  if (MidiOutGetDevCaps((UINT)midi.midi_device_id, &caps) == MMSYSERR_NOERROR &&
      (caps.dwSupport & MIDICAPS_VOLUME))
    midi.midi_flags |= MIDI_DEVICE_VOLUME;
  return 1;
}

static int InitStreamDriver() {
  midi.midi_state = MIDI_STOP;
  midi.stream_buffers = (MidiStreamBuffer*)TakeBuffers(
      midi.stream_buffers, (uint32_t)(MIDI_STREAM_BUFFER_COUNT * sizeof(MidiStreamBuffer)));
  if (!midi.stream_buffers) return 0;
  midi.midi_flags = 0;
  for (int i = 0; i < MIDI_STREAM_BUFFER_COUNT; i++) {
    midi.stream_buffers[i].header.lpData = midi.stream_buffers[i].data;
    midi.stream_buffers[i].header.dwBufferLength = MIDI_STREAM_BUFFER_SIZE;
  }
  // A trial open that has reported its failure; the program goes on without music.
  if (!StreamOpen(1)) return 1;
  MIDIOUTCAPS caps;
  memset(&caps, 0, sizeof caps);
  if (MidiOutGetDevCaps(MIDI_MAPPER, &caps) == MMSYSERR_NOERROR &&
      (caps.dwSupport & MIDICAPS_VOLUME))
    midi.midi_flags |= MIDI_DEVICE_VOLUME;
  return 1;
}

int MidiInit() {
  midi.ui_thread = std::this_thread::get_id();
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
      PoolFree(midi.long_buffers);
      midi.long_buffers = nullptr;
    }
  } else {
    StreamStop();
    if (!midi.midi_handle.load()) {
      PoolFree(midi.stream_buffers);
      midi.stream_buffers = nullptr;
    }
  }
}

int MidiSetVolume(int volume) {
  ShowPendingReport();
  const uint8_t v = (uint8_t)(volume & 0x7F);
  if (midi.midi_flags & MIDI_DEVICE_VOLUME) {
    midi.volume_applied = v;
    midi.volume_requested = v;
    const DWORD w = (DWORD)v * 65535u / 127u;
    // The timer driver's handle is the output device. A stream plays on midi_device_id, whose
    // volume is the device's own: it is set with no stream open as well (after a stop), or the
    // next song would play at the volume of the last one.
    if (TimerDriver()) {
      if (Out()) MidiOutSetVolume(Out(), w + w * 65536u);
    } else {
      MidiOutSetVolume(MidiOutDeviceHandle((UINT)midi.midi_device_id), w + w * 65536u);
    }
  } else {
    midi.volume_requested = v;  // the timer driver sends it as Master Volume at its next tick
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

uint32_t MidiPlayTimeMs() {
  if (TimerDriver()) return TimerElapsedMs();
  if (!midi.midi_handle.load()) return 0;
  // The stream counts from where it last started in the song.
  const uint64_t ms = (streaming.seek_us.load() + (uint64_t)MidiStreamPositionMs() * 1000u) / 1000u;
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)ms;
}

int MidiSeekMs(uint64_t ms) {
  ShowPendingReport();
  const uint64_t us = ms > UINT64_MAX / 1000u ? UINT64_MAX : ms * 1000u;
  return TimerDriver() ? TimerSeek(us) : StreamSeek(us);
}

void MidiControllerToAllChannels(HMIDIOUT out, uint32_t controller, uint32_t value, int step) {
  bool reported = false;
  for (int ch = 0; ch < MIDI_CHANNELS; ch++) {
    const DWORD message = (0xB0u + (DWORD)ch) | (controller & 0x7F) << 8 | (value & 0x7F) << 16;
    if (MidiResult(MidiOutShortMsg(out, message)) && !reported) {
      MidiReportError(step);
      reported = true;
    }
  }
}

uint8_t MidiPauseSilence(HMIDIOUT out, const uint8_t pedal[MIDI_CHANNELS]) {
  for (int ch = 0; ch < MIDI_CHANNELS; ch++) midi.paused_pedal[ch] = pedal[ch];
  // Notes held by the pedal would sound on through the pause: the pedal goes up first.
  MidiControllerToAllChannels(out, 64, 0, 7);
  MidiControllerToAllChannels(out, 120, 0, 7);  // All Sound Off
  return 0xBF;
}

uint8_t MidiResumePedal(HMIDIOUT out) {
  uint8_t status = 0;
  bool reported = false;
  for (int ch = 0; ch < MIDI_CHANNELS; ch++) {
    const uint8_t value = midi.paused_pedal[ch];
    if (!value) continue;
    status = (uint8_t)(0xB0 + ch);
    if (MidiResult(MidiOutShortMsg(out, status | 64u << 8 | (DWORD)value << 16)) && !reported) {
      MidiReportError(7);
      reported = true;
    }
  }
  return status;
}
