// The stream driver on the headless stream device and virtual time: playing, the end of a song,
// looping, a new play, pause and resume, stop, and the failure reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "midi/support/stream_support.h"

using namespace streamtest;
using smf::Bytes;
using smf::Track;

namespace {

// Song of `notes` notes, one every `gap` ticks, at division 96 (a tick is 5.208 ms).
Bytes Notes(int notes, int gap = 1) {
  Track t;
  for (int i = 0; i < notes; i++) t.NoteOn(i ? gap : 0, i % 16, 36 + i % 60, 1 + i % 120);
  t.End();
  return smf::File(0, 96, {t});
}

// The stream calls recorded, in order.
std::vector<std::string> Lines() {
  std::vector<std::string> out;
  for (const std::string& l : HlRecordLines())
    if (StartsWith(l, "midiStream")) out.push_back(l);
  return out;
}

int IndexOf(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
  for (int i = from; i < (int)lines.size(); i++)
    if (StartsWith(lines[i], prefix)) return i;
  return -1;
}

class StreamPlayTest : public StreamDriverTest {};

TEST_F(StreamPlayTest, ASongEndingMidBufferStopsWhenThatBufferComesBack) {
  const int n = Add(smf::File(0, 96, {Track().NoteOn(0, 0, 60, 100).NoteOff(10, 0, 60).End()}));
  ASSERT_EQ(MidiPlay(n, 0), 1);
  EXPECT_EQ(streaming.queued_buffers.load(), 1);
  EXPECT_EQ(HlCountRecord("midiStreamOut"), 1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_TRUE(midi.midi_flags & MIDI_END_PENDING);
  HlAdvanceMs(57);  // the Note Off is due at 11 ticks: 57.3 ms
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  HlAdvanceMs(1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_FALSE(midi.midi_flags & MIDI_END_PENDING);
  EXPECT_EQ(streaming.queued_buffers.load(), 0);
  EXPECT_EQ(Hex(), (std::vector<std::string>{"903c64", "803c40"}));
  EXPECT_EQ(TimesMs(), (std::vector<uint64_t>{6, 58}));
  EXPECT_EQ(midi.current_song.load(), Song(n));  // stays current until the next stop or play
  EXPECT_EQ(HlBoxes().size(), 0u);
}

TEST_F(StreamPlayTest, ALongSongIsRefilledAsBuffersComeBack) {
  const int n = Add(Notes(20000));  // about 15.6 buffers of 1280 notes, a note per tick
  ASSERT_EQ(MidiPlay(n, 0), 1);
  EXPECT_EQ(streaming.queued_buffers.load(), 7);
  HlAdvanceMs(20000 * 5208 / 1000 + 100);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(HlCountRecord("midiStreamOut"), 16);
  // Prepared once each: a buffer that comes back done is refilled without preparing it again.
  EXPECT_EQ(HlCountRecord("midiStreamPrepareHeader"), 7);
  // Every note, then the Note Offs of the stop at the end for the 240 notes left sounding.
  const std::vector<HlMidiMessage> got = HlMidiMessages();
  ASSERT_EQ(got.size(), 20000u + 240u);
  for (size_t i = 20000; i < got.size(); i++) ASSERT_EQ(got[i].bytes[0] & 0xF0, 0x80);
  for (size_t i = 0; i < 20000; i++) {
    // Note i at tick 1 + i: no tick lost or gained across 16 buffers.
    ASSERT_EQ(got[i].time_us, ((1 + i) * 500000 / 96 + 999) / 1000 * 1000) << i;
  }
}

TEST_F(StreamPlayTest, ALoopingSongKeepsSixOrSevenBuffersQueued) {
  const int n = Add(smf::File(
      0, 96, {Track().NoteOn(0, 0, 60, 100).LoopMarker(0).NoteOn(4, 0, 62, 100).NoteOff(4, 0, 62).End(4)}));
  ASSERT_EQ(MidiPlay(n, 1), 1);
  EXPECT_EQ(streaming.queued_buffers.load(), 7);
  int lowest = 7, highest = 0;
  for (int ms = 0; ms < 5000; ms++) {
    HlAdvanceMs(1);
    lowest = std::min(lowest, (int)streaming.queued_buffers.load());
    highest = std::max(highest, (int)streaming.queued_buffers.load());
    ASSERT_EQ(midi.midi_state.load(), MIDI_PLAY) << ms;
  }
  EXPECT_GE(lowest, 6);
  EXPECT_LE(highest, 7);
  // The loop body is 12 ticks from the marker to the End of Track, 62.5 ms: the Note On after
  // the marker at stream tick 5 + 12 k, 80 times round in 5 s (960 ticks), each with its Note Off.
  const std::vector<HlMidiMessage> got = HlMidiMessages();
  ASSERT_EQ(got.size(), 1u + 2u * 80u);
  EXPECT_EQ(Hex()[0], "903c64");
  for (size_t k = 0; k < 80; k++) {
    SCOPED_TRACE(k);
    ASSERT_EQ(Hex()[1 + 2 * k], "903e64");  // every time round starts after the marker
    ASSERT_EQ(got[1 + 2 * k].time_us, ((5 + 12 * k) * 500000 / 96 + 999) / 1000 * 1000);
  }
}

TEST_F(StreamPlayTest, ANewPlayReopensTheStreamAndPrimesSeven) {
  const int a = Add(Notes(20000)), b = Add(Notes(20000));
  ASSERT_EQ(MidiPlay(a, 0), 1);
  HlAdvanceMs(7000);
  EXPECT_GT(HlCountRecord("midiStreamOut"), 7);
  HlClearRecord();
  ASSERT_EQ(MidiPlay(b, 0), 1);
  const std::vector<std::string> lines = Lines();
  const int close = IndexOf(lines, "midiStreamClose"), open = IndexOf(lines, "midiStreamOpen");
  ASSERT_GE(close, 0);
  EXPECT_GT(open, close);
  EXPECT_EQ(lines[open], "midiStreamOpen -1");
  EXPECT_EQ(streaming.queued_buffers.load(), 7);
  EXPECT_EQ(midi.current_song.load(), Song(b));
  EXPECT_EQ(IndexOf(lines, "midiStreamProperty set timediv"), open + 1);
  EXPECT_EQ(lines.back(), "midiStreamRestart");
}

TEST_F(StreamPlayTest, PauseAndResume) {
  const int n = Add(Notes(2000, 48));  // a note every 250 ms
  ASSERT_EQ(MidiPlay(n, 0), 1);
  HlAdvanceMs(600);  // notes at 5.2, 255.2, 505.2 ms
  ASSERT_EQ(Hex().size(), 3u);
  const int32_t queued = streaming.queued_buffers.load();
  MidiPause();
  EXPECT_EQ(midi.midi_state.load(), MIDI_PAUSE);
  EXPECT_EQ(MidiStreamPositionMs(), 600u);
  // The sounding notes are released by the device, then the driver silences every channel as
  // the timer driver does: sustain off, then All Sound Off.
  size_t controllers = 0;
  for (size_t i = 3; i < Hex().size(); i++) {
    if (Hex()[i].substr(0, 1) == "8") continue;
    char want[7];
    snprintf(want, sizeof want, "b%x%s00", (int)(controllers % 16), controllers < 16 ? "40" : "78");
    EXPECT_EQ(Hex()[i], want);
    controllers++;
  }
  EXPECT_EQ(controllers, 32u);
  const size_t released = Hex().size();
  HlClearRecord();
  HlAdvanceMs(10000);
  EXPECT_EQ(Hex().size(), released);
  EXPECT_EQ(streaming.queued_buffers.load(), queued);
  EXPECT_EQ(HlCountRecord("midiStreamOut"), 0);
  MidiPause();  // already paused: nothing
  EXPECT_EQ(HlCountRecord("midiStreamPause"), 0);
  MidiResume();
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  HlAdvanceMs(156);  // the fourth note is due 755.2 ms into the song
  ASSERT_EQ(Hex().size(), released + 1);
  EXPECT_EQ(HlMidiMessages().back().time_us, 10756000u);
  MidiResume();  // already playing: nothing
  EXPECT_EQ(HlCountRecord("midiStreamRestart"), 1);
}

TEST_F(StreamPlayTest, StopWhileBuffersAreQueued) {
  const int n = Add(Notes(20000));
  ASSERT_EQ(MidiPlay(n, 0), 1);
  HlAdvanceMs(100);
  HlClearRecord();
  ASSERT_EQ(MidiStop(), 1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(streaming.queued_buffers.load(), 0);
  EXPECT_EQ(midi.current_song.load(), nullptr);
  EXPECT_EQ(midi.midi_handle.load(), nullptr);
  for (int i = 0; i < MIDI_STREAM_BUFFER_COUNT; i++) EXPECT_EQ(midi.stream_buffers[i].header.dwFlags.load(), 0u);
  std::vector<std::string> expected = {"midiStreamPause", "midiStreamStop", "midiStreamReset"};
  for (int i = 0; i < MIDI_STREAM_BUFFER_COUNT; i++) expected.push_back("midiStreamUnprepareHeader");
  expected.push_back("midiStreamClose");
  EXPECT_EQ(Lines(), expected);  // no buffer refilled after the stop began
  MidiStop();  // nothing open: nothing to do
  EXPECT_EQ(HlCountRecord("midiStreamClose"), 1);
}

TEST_F(StreamPlayTest, ASongWithoutAnyRecordEndsAtOnce) {
  const int n = Add(smf::File(1, 96, {Track().End(), Track().End()}));
  ASSERT_EQ(MidiPlay(n, 0), 1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_FALSE(midi.midi_flags & MIDI_END_PENDING);
  EXPECT_EQ(HlCountRecord("midiStreamOut"), 0);
  const int looping = Add(smf::File(0, 96, {Track().LoopMarker(0).End(5)}));
  ASSERT_EQ(MidiPlay(looping, 1), 1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
}

TEST_F(StreamPlayTest, AnSmpteSongPlaysNothing) {
  const int n = Add(smf::File(0, (int16_t)0xE728, {Track().NoteOn(0, 0, 60, 100).End(10)}));
  ASSERT_GE(n, 0);  // loaded after its "MiTime-" report
  HlClearRecord();
  ASSERT_EQ(MidiPlay(n, 0), 1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(HlCountRecord("midiStreamOut"), 0);
  HlAdvanceMs(100);
  EXPECT_TRUE(Hex().empty());
}

TEST_F(StreamPlayTest, AMissingSongLeavesTheCurrentOnePlaying) {
  const int n = Add(Notes(2000));
  ASSERT_EQ(MidiPlay(n, 0), 1);
  HlClearRecord();
  EXPECT_EQ(MidiPlay(n + 1, 0), 0);
  EXPECT_EQ(MidiPlay(-1, 0), 0);
  ASSERT_EQ(HlBoxes().size(), 2u);
  EXPECT_TRUE(StartsWith(HlBoxes()[0].text, "DirectX Failed(MiPL)"));
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_EQ(midi.current_song.load(), Song(n));
  EXPECT_EQ(HlCountRecord("midiStream"), 0);
}

TEST_F(StreamPlayTest, PositionInMilliseconds) {
  EXPECT_EQ(MidiStreamPositionMs(), 0u);  // the trial stream, never started
  const int n = Add(Notes(20000));
  ASSERT_EQ(MidiPlay(n, 0), 1);
  HlAdvanceMs(1234);
  EXPECT_EQ(MidiStreamPositionMs(), 1234u);
  MidiStop();
  EXPECT_EQ(MidiStreamPositionMs(), 0u);
}

TEST_F(StreamPlayTest, TerminateClosesTheStreamAndFreesTheBuffers) {
  const int n = Add(Notes(20000));
  ASSERT_EQ(MidiPlay(n, 0), 1);
  HlAdvanceMs(10);
  MidiTerm();
  EXPECT_EQ(midi.midi_handle.load(), nullptr);
  EXPECT_EQ(midi.stream_buffers, nullptr);
  EXPECT_EQ(HlMidiOpenCount(), 0);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
}

class StreamNoDeviceTest : public StreamDriverTest {
 protected:
  StreamNoDeviceTest() { init_ = false; }
};

TEST_F(StreamNoDeviceTest, InitReportsButGoesOnAndPlaysNothing) {
  HlMidiSetDevices({});
  EXPECT_EQ(MidiInit(), 1);
  EXPECT_EQ(midi.midi_handle.load(), nullptr);
  const std::vector<HlBox> boxes = HlBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(StartsWith(boxes[0].text, "(6)")) << boxes[0].text;
  EXPECT_EQ(boxes[1].text,
            "MIDI: MIDI音源が見付かりませんでした。\nゲームは続行しますが BGM は演奏しません。\n\r\n");
  const int n = Add(Notes(100));
  EXPECT_EQ(MidiPlay(n, 0), 1);
  EXPECT_EQ(HlCountRecord("midiStreamOut"), 0);
  EXPECT_EQ(HlBoxes().size(), 2u);  // no second message at play time
}

TEST_F(StreamNoDeviceTest, TheTrialOpenDecidesTheVolumeFlag) {
  HlMidiSetDevices({{"Headless Port", 0, MOD_MIDIPORT}});
  ASSERT_EQ(MidiInit(), 1);
  EXPECT_NE(midi.midi_handle.load(), nullptr);
  EXPECT_FALSE(midi.midi_flags & MIDI_DEVICE_VOLUME);
  MidiTerm();
  HlMidiSetDevices({{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH}});
  ASSERT_EQ(MidiInit(), 1);
  EXPECT_TRUE(midi.midi_flags & MIDI_DEVICE_VOLUME);
  // A second init while the stream is open: the open fails, without a message.
  const size_t boxes = HlBoxes().size();
  EXPECT_EQ(StreamOpen(1), 0);
  EXPECT_EQ(HlBoxes().size(), boxes);
}

struct FailureCase {
  const char* call;
  int step;
  bool at_play;        // the call fails while playing starts (else while stopping)
  int32_t queued;      // buffers queued after priming
  bool handle_closed;  // after the stop
};

TEST_F(StreamPlayTest, FailingCallsReportTheirSteps) {
  const FailureCase cases[] = {
      {"midiStreamPrepareHeader", 10, true, 6, true},
      {"midiStreamOut", 11, true, 6, true},
      {"midiStreamRestart", 12, true, 7, true},
      {"midiStreamStop", 14, false, 7, true},
      {"midiStreamReset", 1, false, 7, true},
      {"midiStreamUnprepareHeader", 2, false, 7, true},
      {"midiStreamClose", 0, false, 7, false},
  };
  const int n = Add(Notes(20000));
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.call);
    MidiStop();
    const size_t before = HlBoxes().size();
    if (c.at_play) HlFail(c.call, MMSYSERR_NOMEM, 1);
    ASSERT_EQ(MidiPlay(n, 0), 1);
    EXPECT_EQ(streaming.queued_buffers.load(), c.queued);
    EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
    HlAdvanceMs(20);
    if (!c.at_play) HlFail(c.call, MMSYSERR_NOMEM, 1);
    EXPECT_EQ(MidiStop(), 1);
    const std::vector<HlBox> boxes = HlBoxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text,
              "(" + std::to_string(c.step) + ")Not enough memory for the MIDI output.\r\n");
    EXPECT_EQ(midi.midi_handle.load() == nullptr, c.handle_closed);
    EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  }
}

}  // namespace
