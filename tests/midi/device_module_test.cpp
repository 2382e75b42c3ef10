// The MIDI module's start and stop on the headless devices: which device opens, the buffers it
// takes from the pool, the volume flag, and every failing step with its report.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/frame/pool.h"
#include "engine/midi/stream_driver.h"
#include "midi/support/midi_fixture.h"

namespace {

using midifix::MidiTest;
using midifix::Shown;
using smf::Track;

// The whole second report expected when no output device exists. The comparison is exact, so the
// inner line break and the closing \n\r\n count as much as the words.
const char kNoDevice[] =
    "MIDI: MIDI音源が見付かりませんでした。\nゲームは続行しますが BGM は演奏しません。\n\r\n";

// Adds nothing to MidiTest; the name only groups these tests. The fixture supplies the loaded
// songs and the list of shown reports that the tests read.
class DeviceModule : public MidiTest {};

TEST_F(DeviceModule, InitOpensTheChosenDeviceWithBuffers) {
  struct Case {
    int device_id;
    const char* opened;
    bool volume;
  };
  // -1 is the MIDI mapper. Device 1 is the one without a volume control of its own, so
  // MIDI_DEVICE_VOLUME must stay clear for it.
  const Case cases[] = {{-1, "midiOutOpen -1", true}, {0, "midiOutOpen 0", true},
                        {1, "midiOutOpen 1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_id);
    midifix::ResetMidi();
    midi.midi_device_id = c.device_id;
    HlClearRecord();
    // Taken after the reset and before the init, so live + 1 below proves that all the long
    // buffers come from the pool as one block, and the count after MidiTerm proves that the block
    // went back.
    const int live = PoolLiveCount();
    ASSERT_EQ(MidiInit(), 1);
    EXPECT_EQ(HlCountRecord(c.opened), 1);
    EXPECT_NE(midi.midi_handle.load(), nullptr);
    EXPECT_EQ(PoolLiveCount(), live + 1);
    ASSERT_NE(midi.long_buffers, nullptr);
    // Each header must point at the data array of its own element; a zero dwFlags means it is
    // neither prepared nor queued, which marks the buffer as free.
    for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++) {
      EXPECT_EQ(midi.long_buffers[i].header.lpData, midi.long_buffers[i].data);
      EXPECT_EQ(midi.long_buffers[i].header.dwBufferLength, (DWORD)MIDI_LONG_BUFFER_SIZE);
      EXPECT_EQ(midi.long_buffers[i].header.dwFlags, 0u);
    }
    // Requested and applied start equal at full volume, 127, whether or not the device has a
    // volume control.
    EXPECT_EQ(midi.volume_requested.load(), 127);
    EXPECT_EQ(midi.volume_applied.load(), 127);
    EXPECT_EQ((midi.midi_flags.load() & MIDI_DEVICE_VOLUME) != 0, c.volume);
    MidiTerm();
    EXPECT_EQ(midi.midi_handle.load(), nullptr);
    EXPECT_EQ(midi.long_buffers, nullptr);
    EXPECT_EQ(PoolLiveCount(), live);
    EXPECT_EQ(HlMidiOpenCount(), 0);
    EXPECT_TRUE(Shown().empty());
  }
}

TEST_F(DeviceModule, NoDeviceReportsStepSixAndTheMessage) {
  HlMidiSetDevices({});
  EXPECT_EQ(MidiInit(), 0);
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_EQ(Shown()[0], "(6)No MIDI output device was found.\r\n");
  EXPECT_EQ(Shown()[1], kNoDevice);
  EXPECT_EQ(midi.midi_handle.load(), nullptr);
  MidiTerm();  // safe after a failed init
  EXPECT_EQ(midi.long_buffers, nullptr);
}

TEST_F(DeviceModule, NoDeviceOnTheStreamDriverStillSucceeds) {
  // The stream driver allocates stream_buffers and returns 1 even though it reports the missing
  // device just as the other driver does, so a caller cannot tell from the result that there is no
  // music.
  midifix::ResetMidi(0);
  HlMidiSetDevices({});
  EXPECT_EQ(MidiInit(), 1);
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_EQ(Shown()[0].rfind("(6)", 0), 0u);
  EXPECT_EQ(Shown()[1], kNoDevice);
  ASSERT_NE(midi.stream_buffers, nullptr);
  EXPECT_EQ(midi.stream_buffers[7].header.dwBufferLength, (DWORD)MIDI_STREAM_BUFFER_SIZE);
  MidiTerm();
  EXPECT_EQ(midi.stream_buffers, nullptr);
}

TEST_F(DeviceModule, SecondInitFailsTheOpenSilently) {
  Init();
  // Both pointers are saved before the second init, because a failed open must leave the running
  // device and its buffers exactly as they were.
  void* first = midi.midi_handle.load();
  MidiLongBuffer* buffers = midi.long_buffers;
  EXPECT_EQ(MidiInit(), 0);
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(midi.midi_handle.load(), first);
  EXPECT_EQ(midi.long_buffers, buffers);  // the block the device holds is kept
  EXPECT_EQ(HlMidiOpenCount(), 1);
}

TEST_F(DeviceModule, PoolRefusalFailsInitWithoutOpening) {
  // Static, because the lambda below has to convert to a plain function pointer and so cannot
  // capture a local variable.
  static int refuse = 0;
  const PoolHeap heap = {[](size_t n) { return refuse ? nullptr : malloc(n); }, free};
  PoolSetHeap(&heap);
  // Set once the heap is installed, so that the refusals begin with MidiInit.
  refuse = 1;
  EXPECT_EQ(MidiInit(), 0);
  // No open was even tried: the buffers are taken before the device, so a refused allocation
  // leaves no handle to close.
  EXPECT_EQ(HlCountRecord("midiOutOpen"), 0);
  // refuse is still 1 here, so the heap must be taken out before other tests use the pool.
  PoolSetHeap(nullptr);
}

// Each failing call reports itself with its step number once; the rest of the stop goes on.
TEST_F(DeviceModule, FailingCallsReportTheirSteps) {
  struct Case {
    const char* call;
    int step;
  };
  const Case cases[] = {{"midiOutClose", 0},
                        {"midiOutUnprepareHeader", 2},
                        {"midiOutShortMsg", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    midifix::ResetMidi();
    Init();
    // The note lasts 100 ticks and only 6 ms are played, so it is still sounding when MidiTerm has
    // to stop playback and close the device.
    MidiPlay(Load(96, {Track().NoteOn(0, 0, 60, 100).End(100)}), 0);
    HlAdvanceMs(6);
    Shown().clear();
    // The 1 limits the failure to a single call. Later calls succeed, which lets the second
    // MidiTerm below close the device in the midiOutClose case.
    HlFail(c.call, MMSYSERR_ERROR, 1);
    MidiTerm();
    ASSERT_GE(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], "(" + std::to_string(c.step) +
                              ")An unspecified error occurred in the MIDI output.\r\n");
    EXPECT_EQ(Shown().size(), 1u);
    EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
    if (c.step == 0) {
      // Not closed: the handle and the buffer block stay; a second terminate closes them.
      EXPECT_NE(midi.midi_handle.load(), nullptr);
      EXPECT_NE(midi.long_buffers, nullptr);
      MidiTerm();
    }
    EXPECT_EQ(midi.midi_handle.load(), nullptr);
    EXPECT_EQ(HlMidiOpenCount(), 0);
    HlClearFailures();
    MidiFreeSongs(0);
  }
}

TEST_F(DeviceModule, StopReportsEachGroupOfControllersOnce) {
  Init();
  MidiPlay(Load(96, {Track().NoteOn(0, 0, 60, 100).End(100)}), 0);
  HlAdvanceMs(6);
  Shown().clear();
  // Without a count the failure persists, so every message of the stop is refused.
  HlFail("midiOutShortMsg", MMSYSERR_INVALHANDLE);
  MidiStop();
  // The record was not cleared after playback: the 1 is the note-on already sent. The other 32 fit
  // 16 channels times two groups of controllers, and their 32 failures give just two reports,
  // steps 7 and 8.
  EXPECT_EQ(HlCountRecord("midiOutShortMsg"), 1 + 32);  // every message was still tried
  EXPECT_EQ(Shown(), (std::vector<std::string>{"(7)The MIDI output handle is not valid.\r\n",
                                               "(8)The MIDI output handle is not valid.\r\n"}));
}

TEST_F(DeviceModule, FailingLongMessagesReportAndFreeTheirBuffer) {
  struct Case {
    const char* call;
    int step;
  };
  const Case cases[] = {{"midiOutPrepareHeader", 3}, {"midiOutLongMsg", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    midifix::ResetMidi();
    Init();
    // At 96 ticks per quarter note and the default 500 ms per quarter, a tick is about 5.2 ms. The
    // 12 ms below therefore reach both the exclusive message at tick 0 and the note at tick 1.
    MidiPlay(Load(96, {Track().Sysex(0, 0xF0, {0x7D, 0xF7}).NoteOn(1, 0, 60, 100).End(100)}), 0);
    HlFail(c.call, MMSYSERR_NOMEM, 1);
    HlAdvanceMs(12);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], "(" + std::to_string(c.step) + ")Not enough memory for the MIDI output.\r\n");
    EXPECT_EQ(HlMidiHexMessages(), (std::vector<std::string>{"903c64"}));  // playback goes on
    // Getting the first buffer back shows that the failed send released it; otherwise each failure
    // would use up one buffer for good.
    EXPECT_EQ(FindFreeLongBuffer(), &midi.long_buffers[0]);
    Shown().clear();
    MidiTerm();
    MidiFreeSongs(0);
  }
}

TEST_F(DeviceModule, ReturnedBufferThatCannotBeUnpreparedIsReportedAsStepNine) {
  Init();
  // Holding back the completion notice keeps the buffer with the device, so the failure can be
  // armed before HlMidiReleaseDone triggers the unprepare.
  HlMidiHoldDone(1);
  MidiPlay(Load(96, {Track().Sysex(0, 0xF0, {0x7D, 0xF7}).End(100)}), 0);
  HlAdvanceMs(6);
  HlFail("midiOutUnprepareHeader", MMSYSERR_INVALPARAM, 1);
  HlMidiReleaseDone();
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].rfind("(9)", 0), 0u);
  EXPECT_EQ(midi.long_buffers[0].header.dwFlags, 0u);  // free again all the same
}

TEST_F(DeviceModule, ResetStateRestoresTheStartOfEveryMidiRecord) {
  midi.midi_device_id = 1;  // no device volume: the volume goes out as Master Volume
  Init();
  // 600000 microseconds per quarter note make 60000000 / 600000 = 100 beats per minute, the tempo
  // asserted below. The note is on channel 2, hence index 2 in the level checks after the reset.
  MidiPlay(Load(96, {Track().Tempo(0, 600000).NoteOn(0, 2, 60, 100).End(100)}), 1);
  MidiSetVolume(50);
  HlAdvanceMs(12);
  // These three make sure the state really differs from its start values; without them the checks
  // after the reset could pass on untouched records.
  ASSERT_EQ(sequencer.tempo_bpm.load(), 100);
  ASSERT_EQ(midi.master_volume_sysex[6], 50);
  ASSERT_NE(sequencer.last_status_track, nullptr);
  MidiTerm();
  // What a stream stopped in the middle of a split tick leaves behind.
  streaming.queued_buffers = 3;
  streaming.split_track = 2;
  streaming.split_delta = 7;
  streaming.split_active = true;
  const int live = PoolLiveCount();
  MidiResetState();
  EXPECT_EQ(PoolLiveCount(), live);  // frees nothing: the pool goes with its own reset

  EXPECT_EQ(midi.midi_device_id, -1);
  EXPECT_EQ(midi.midi_handle.load(), nullptr);
  EXPECT_EQ(midi.current_song.load(), nullptr);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(midi.midi_flags.load(), 0u);
  // Zero, not 127: full volume is set by MidiInit, not by the reset.
  EXPECT_EQ(midi.volume_requested.load(), 0);
  EXPECT_EQ(midi.volume_applied.load(), 0);
  EXPECT_EQ(midi.last_midi_result.load(), 0u);
  EXPECT_EQ(midi.long_buffers, nullptr);
  EXPECT_EQ(midi.stream_buffers, nullptr);
  // Byte 6 is the high data byte of the Master Volume message; it held 50 above and must be back
  // at 0x7F.
  const uint8_t master_volume[8] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7};
  EXPECT_EQ(memcmp(midi.master_volume_sysex, master_volume, 8), 0);
  EXPECT_EQ(midi.pending_report.load(), MIDI_NO_REPORT);

  EXPECT_EQ(sequencer.tick_count.load(), 0u);
  EXPECT_EQ(sequencer.ticks_per_second.load(), 0u);
  EXPECT_EQ(sequencer.tempo_bpm.load(), 0);
  EXPECT_EQ(sequencer.note_on_level[2].load(), 0);
  EXPECT_EQ(sequencer.note_on_extra[2].load(), 0);
  EXPECT_EQ(sequencer.last_status, 0);
  EXPECT_EQ(sequencer.last_status_track, nullptr);

  EXPECT_EQ(timer.base_time.load(), 0u);
  EXPECT_EQ(timer.base_time_us.load(), 0u);
  EXPECT_EQ(timer.timer_id.load(), 0u);
  EXPECT_EQ(timer.timer_loop_count.load(), 0u);

  EXPECT_EQ(streaming.queued_buffers.load(), 0);
  // -1 stands for no track, since 0 is a valid track index.
  EXPECT_EQ(streaming.split_track, -1);
  EXPECT_EQ(streaming.split_delta, 0u);
  EXPECT_FALSE(streaming.split_active);
}

}  // namespace
