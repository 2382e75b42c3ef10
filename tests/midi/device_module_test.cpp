// The MIDI module's start and stop on the headless devices: which device opens, the buffers it
// takes from the pool, the volume flag, and every failing step with its report.
#include <gtest/gtest.h>

#include "engine/frame/pool.h"
#include "midi/support/midi_fixture.h"

namespace {

using midifix::MidiTest;
using midifix::Shown;
using smf::Track;

const char kNoDevice[] =
    "MIDI: MIDI音源が見付かりませんでした。\nゲームは続行しますが BGM は演奏しません。\n\r\n";

class DeviceModule : public MidiTest {};

TEST_F(DeviceModule, InitOpensTheChosenDeviceWithBuffers) {
  struct Case {
    int device_id;
    const char* opened;
    bool volume;
  };
  const Case cases[] = {{-1, "midiOutOpen -1", true}, {0, "midiOutOpen 0", true},
                        {1, "midiOutOpen 1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_id);
    midifix::ResetMidi();
    midi_device_id = c.device_id;
    HlClearRecord();
    const int live = PoolLiveCount();
    ASSERT_EQ(MidiInit(), 1);
    EXPECT_EQ(HlCountRecord(c.opened), 1);
    EXPECT_NE(midi_handle.load(), nullptr);
    EXPECT_EQ(PoolLiveCount(), live + 1);
    ASSERT_NE(long_buffers, nullptr);
    for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++) {
      EXPECT_EQ(long_buffers[i].header.lpData, long_buffers[i].data);
      EXPECT_EQ(long_buffers[i].header.dwBufferLength, (DWORD)MIDI_LONG_BUFFER_SIZE);
      EXPECT_EQ(long_buffers[i].header.dwFlags, 0u);
    }
    EXPECT_EQ(volume_requested.load(), 127);
    EXPECT_EQ(volume_applied.load(), 127);
    EXPECT_EQ((midi_flags.load() & MIDI_DEVICE_VOLUME) != 0, c.volume);
    MidiTerm();
    EXPECT_EQ(midi_handle.load(), nullptr);
    EXPECT_EQ(long_buffers, nullptr);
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
  EXPECT_EQ(midi_handle.load(), nullptr);
  MidiTerm();  // safe after a failed init
  EXPECT_EQ(long_buffers, nullptr);
}

TEST_F(DeviceModule, NoDeviceOnTheStreamDriverStillSucceeds) {
  midifix::ResetMidi(0);
  HlMidiSetDevices({});
  EXPECT_EQ(MidiInit(), 1);
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_EQ(Shown()[0].rfind("(6)", 0), 0u);
  EXPECT_EQ(Shown()[1], kNoDevice);
  ASSERT_NE(stream_buffers, nullptr);
  EXPECT_EQ(stream_buffers[7].header.dwBufferLength, (DWORD)MIDI_STREAM_BUFFER_SIZE);
  MidiTerm();
  EXPECT_EQ(stream_buffers, nullptr);
}

TEST_F(DeviceModule, SecondInitFailsTheOpenSilently) {
  Init();
  void* first = midi_handle.load();
  MidiLongBuffer* buffers = long_buffers;
  EXPECT_EQ(MidiInit(), 0);
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(midi_handle.load(), first);
  EXPECT_EQ(long_buffers, buffers);  // the block the device holds is kept
  EXPECT_EQ(HlMidiOpenCount(), 1);
}

TEST_F(DeviceModule, PoolRefusalFailsInitWithoutOpening) {
  static int refuse = 0;
  const PoolHeap heap = {[](size_t n) { return refuse ? nullptr : malloc(n); }, free};
  PoolSetHeap(&heap);
  refuse = 1;
  EXPECT_EQ(MidiInit(), 0);
  EXPECT_EQ(HlCountRecord("midiOutOpen"), 0);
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
    MidiPlay(Load(96, {Track().NoteOn(0, 0, 60, 100).End(100)}), 0);
    HlAdvanceMs(6);
    Shown().clear();
    HlFail(c.call, MMSYSERR_ERROR, 1);
    MidiTerm();
    ASSERT_GE(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], "(" + std::to_string(c.step) +
                              ")An unspecified error occurred in the MIDI output.\r\n");
    EXPECT_EQ(Shown().size(), 1u);
    EXPECT_EQ(midi_state.load(), MIDI_STOP);
    if (c.step == 0) {
      // Not closed: the handle and the buffer block stay; a second terminate closes them.
      EXPECT_NE(midi_handle.load(), nullptr);
      EXPECT_NE(long_buffers, nullptr);
      MidiTerm();
    }
    EXPECT_EQ(midi_handle.load(), nullptr);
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
  HlFail("midiOutShortMsg", MMSYSERR_INVALHANDLE);
  MidiStop();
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
    MidiPlay(Load(96, {Track().Sysex(0, 0xF0, {0x7D, 0xF7}).NoteOn(1, 0, 60, 100).End(100)}), 0);
    HlFail(c.call, MMSYSERR_NOMEM, 1);
    HlAdvanceMs(12);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], "(" + std::to_string(c.step) + ")Not enough memory for the MIDI output.\r\n");
    EXPECT_EQ(HlMidiHexMessages(), (std::vector<std::string>{"903c64"}));  // playback goes on
    EXPECT_EQ(FindFreeLongBuffer(), &long_buffers[0]);
    Shown().clear();
    MidiTerm();
    MidiFreeSongs(0);
  }
}

TEST_F(DeviceModule, ReturnedBufferThatCannotBeUnpreparedIsReportedAsStepNine) {
  Init();
  HlMidiHoldDone(1);
  MidiPlay(Load(96, {Track().Sysex(0, 0xF0, {0x7D, 0xF7}).End(100)}), 0);
  HlAdvanceMs(6);
  HlFail("midiOutUnprepareHeader", MMSYSERR_INVALPARAM, 1);
  HlMidiReleaseDone();
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].rfind("(9)", 0), 0u);
  EXPECT_EQ(long_buffers[0].header.dwFlags, 0u);  // free again all the same
}

TEST_F(DeviceModule, ResetStateZeroesTheModule) {
  Init();
  MidiPlay(Load(96, {Track().Tempo(0, 600000).NoteOn(0, 2, 60, 100).End(100)}), 0);
  HlAdvanceMs(12);
  ASSERT_EQ(tempo_bpm.load(), 100);
  MidiTerm();
  midi_device_id = 3;
  MidiResetState();
  EXPECT_EQ(midi_state.load(), MIDI_STOP);
  EXPECT_EQ(current_song.load(), nullptr);
  EXPECT_EQ(tempo_bpm.load(), 0);
  EXPECT_EQ(ticks_per_second.load(), 0u);
  EXPECT_EQ(note_on_level[2].load(), 0);
  EXPECT_EQ(volume_requested.load(), 0);
  EXPECT_EQ(midi_device_id, 3);  // the engine sets it itself
}

}  // namespace
