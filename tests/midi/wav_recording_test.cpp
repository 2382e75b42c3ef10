// Recordings into the audio file (--audio-file) by the real synthesizer in real time: files that
// are not recordings are never replaced, a failed write is reported once and leaves a true
// header, the header keeps up with the data whatever ends the process, the size limit ends the
// recording with a message, and messages land at the samples of their send times however late
// the writer is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/fluidsynth_wav.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/posted_reports.h"
#include "midi/support/real_time.h"
#include "midi/support/render_tool.h"
#include "midi/support/sf2_builder.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"

namespace {

const char kSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char kChildEnv[] = "ORVION_WAV_CHILD_FILE";
const char kChildExitEnv[] = "ORVION_WAV_CHILD_EXIT";

struct Header {
  bool riff = false;
  uint32_t data = 0;   // the data chunk's size as the header says
  uint64_t bytes = 0;  // after the 44-byte header, on disk
};
Header ReadHeader(const std::string& path) {
  Header h;
  std::vector<uint8_t> b;
  if (!testfiles::ReadBytes(path, &b) || b.size() < 44) return h;
  h.riff = memcmp(b.data(), "RIFF", 4) == 0 && memcmp(b.data() + 8, "WAVEfmt ", 8) == 0 &&
           memcmp(b.data() + 36, "data", 4) == 0;
  memcpy(&h.data, &b[40], 4);
  h.bytes = b.size() - 44;
  return h;
}

// Runs a program with fixed arguments; its standard output, "" when it did not run or failed.
std::string Output(std::vector<std::string> args) {
  char name[] = "/tmp/orvion-out-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  close(fd);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, name, O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  unlink(name);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text.str() : "";
}

// What sox and Python's wave module read from the file: samples per channel.
long SoxFrames(const std::string& path) {
  const std::string s = Output({"soxi", "-s", path});
  return s.empty() ? -1 : std::stol(s);
}
long PythonFrames(const std::string& path) {
  const std::string s = Output(
      {"python3", "-c", "import sys, wave; print(wave.open(sys.argv[1]).getnframes())", path});
  return s.empty() ? -1 : std::stol(s);
}

std::vector<std::string> TakeReports() {
  std::vector<std::string> reports;
  char text[512];
  while (PlatTakeReport(text, sizeof text)) reports.push_back(text);
  return reports;
}

// The embedded synthesizer recording into a file, as the player's --audio-file sets it up.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    midi_out_driver = &midi_out_fluidsynth_alsa;
    TakeReports();
  }
  void TearDown() override {
    if (out) {
      EXPECT_EQ(MidiOutClose(out), MMSYSERR_NOERROR);
    }
    PlatSetAudioOptions("", "");
    FluidWavSetWriteRoutine(nullptr);
    FluidWavSetDataLimit(0);
    midi_out_driver = &midi_out_headless;
    TakeReports();
  }
  MMRESULT Open(const std::string& path, const std::string& soundfont = kSoundFont) {
    PlatSetAudioOptions(soundfont.c_str(), path.c_str());
    return MidiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL);
  }
  void Close() {
    ASSERT_EQ(MidiOutClose(out), MMSYSERR_NOERROR);
    out = nullptr;
  }
  // Waits until a report is posted; the reports taken.
  std::vector<std::string> WaitForReport() {
    std::vector<std::string> reports;
    realtime::WaitFor([&] {
      std::vector<std::string> more = TakeReports();
      reports.insert(reports.end(), more.begin(), more.end());
      return !reports.empty();
    });
    return reports;
  }
  testfiles::TempDir dir;
  HMIDIOUT out = nullptr;
};

// --- What an existing file at the audio file's name may be -------------------------------------

enum class Kind { kNone, kWav, kText, kEmpty, kFolder, kFifo };
struct GuardCase {
  const char* name;
  Kind kind;
  bool written;  // a recording is made (else refused, the file untouched)
};
const GuardCase kGuardCases[] = {
    {"NewFile", Kind::kNone, true},      {"ExistingWav", Kind::kWav, true},
    {"EmptyFile", Kind::kEmpty, true},   {"SongOrText", Kind::kText, false},
    {"Folder", Kind::kFolder, false},    {"Fifo", Kind::kFifo, false},
};

// Makes the case's file; what it held.
std::vector<uint8_t> MakeExisting(const std::string& path, Kind kind) {
  std::vector<uint8_t> bytes;
  if (kind == Kind::kWav) {
    bytes.assign(44 + 400, 0x11);
    memcpy(bytes.data(), "RIFF", 4);
    memcpy(bytes.data() + 8, "WAVEfmt ", 8);
  } else if (kind == Kind::kText) {
    bytes = smf::File(0, 96, {smf::Track().End()});  // a song named like a WAV file
  }
  if (kind == Kind::kFolder) mkdir(path.c_str(), 0755);
  if (kind == Kind::kFifo) mkfifo(path.c_str(), 0644);
  if (kind == Kind::kWav || kind == Kind::kText || kind == Kind::kEmpty) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
  }
  return bytes;
}

void ExpectUntouched(const std::string& path, Kind kind, const std::vector<uint8_t>& before) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  if (kind == Kind::kFolder) {
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
  if (kind == Kind::kFifo) {
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  if (kind == Kind::kText) {
    std::vector<uint8_t> after;
    ASSERT_TRUE(testfiles::ReadBytes(path, &after));
    EXPECT_EQ(after, before);
  }
}

class AudioFileGuard : public Recording, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(AudioFileGuard, ThePlayersAudioFile) {
  const GuardCase& c = GetParam();
  const std::string path = dir / "out.wav";
  const std::vector<uint8_t> before = MakeExisting(path, c.kind);
  const MMRESULT r = Open(path);
  if (!c.written) {
    EXPECT_EQ(r, (MMRESULT)MIDIERR_NODEVICE);
    char text[512];
    MidiOutGetErrorText(MIDIERR_NODEVICE, text, sizeof text);
    EXPECT_NE(std::string(text).find(path), std::string::npos) << text;
    ExpectUntouched(path, c.kind, before);
    return;
  }
  ASSERT_EQ(r, MMSYSERR_NOERROR);
  MidiOutShortMsg(out, 0x643C90);
  Close();
  const Header h = ReadHeader(path);
  EXPECT_TRUE(h.riff);
  EXPECT_EQ(h.data, h.bytes);
  EXPECT_TRUE(TakeReports().empty());
}

TEST_P(AudioFileGuard, RenderToolsWav) {
  const GuardCase& c = GetParam();
  const std::string path = dir / "out.wav";
  const std::vector<uint8_t> before = MakeExisting(path, c.kind);
  ASSERT_TRUE(smf::WriteFile(dir / "song.mid",
                             smf::File(0, 96, {smf::Track().NoteOn(0, 0, 60, 100).NoteOff(48, 0, 60).End()})));
  const rendertool::ToolRun run =
      rendertool::Render(dir, {rendertool::kSoundFont, "--wav=" + path, dir / "song.mid"});
  if (!c.written) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    ExpectUntouched(path, c.kind, before);
    return;
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_GT(rendertool::ReadWav(path).frames, 0u);
}

INSTANTIATE_TEST_SUITE_P(Existing, AudioFileGuard, ::testing::ValuesIn(kGuardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Write failures ---------------------------------------------------------------------------

// The disk fills after this much: the write that passes it fails with EIO.
std::atomic<long> bytes_left{0};
ssize_t FailingWrite(int fd, const void* bytes, size_t count, off_t offset) {
  if (offset > 0 && bytes_left.fetch_sub((long)count) < (long)count) {
    errno = EIO;
    return -1;
  }
  return pwrite(fd, bytes, count, offset);
}

// A disk that fills: a small tmpfs where one can be mounted here, and a write routine that fails
// with EIO after a while. Either way the failure is reported once, naming the file; the file
// holds a true header for what was written; the synthesizer plays on, and its close and a later
// open say nothing more.
TEST_F(Recording, AFullDiskOrAFailedWriteIsReportedOnceAndTheHeaderStaysTrue) {
  struct Disk {
    const char* name;
    bool tmpfs;
  };
  for (const Disk disk : {Disk{"tmpfs", true}, Disk{"EIO", false}}) {
    SCOPED_TRACE(disk.name);
    const std::string mount_point = dir / disk.name;
    mkdir(mount_point.c_str(), 0755);
    if (disk.tmpfs) {
      if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=96k") != 0) {
        fprintf(stderr, "no tmpfs here (%s): the full disk is the failing write only\n",
                strerror(errno));
        continue;
      }
    } else {
      bytes_left = 60000;
      FluidWavSetWriteRoutine(FailingWrite);
    }
    const std::string path = mount_point + "/out.wav";
    ASSERT_EQ(Open(path), MMSYSERR_NOERROR);
    MidiOutShortMsg(out, 0x643C90);
    const std::vector<std::string> reports = WaitForReport();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(path), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(disk.tmpfs ? strerror(ENOSPC) : strerror(EIO)), std::string::npos)
        << reports[0];
    EXPECT_EQ(MidiOutShortMsg(out, 0x403C80), MMSYSERR_NOERROR);  // playing on
    Close();
    ASSERT_EQ(Open(path), MMSYSERR_NOERROR);
    Close();
    EXPECT_TRUE(TakeReports().empty());
    const Header h = ReadHeader(path);
    EXPECT_TRUE(h.riff);
    EXPECT_GT(h.data, 0u);
    EXPECT_EQ(h.data, h.bytes);
    EXPECT_EQ(SoxFrames(path), (long)h.data / 4);
    FluidWavSetWriteRoutine(nullptr);
    if (disk.tmpfs) umount(mount_point.c_str());
  }
}

TEST_F(Recording, DevFullIsReportedOnceAndTheMusicGoesOn) {
  ASSERT_EQ(Open("/dev/full"), MMSYSERR_NOERROR);
  const std::vector<std::string> reports = WaitForReport();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("/dev/full"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find(strerror(ENOSPC)), std::string::npos) << reports[0];
  EXPECT_EQ(MidiOutShortMsg(out, 0x643C90), MMSYSERR_NOERROR);
  Close();
  ASSERT_EQ(Open("/dev/full"), MMSYSERR_NOERROR);
  Close();
  EXPECT_TRUE(TakeReports().empty());
}

// orvion-render on a disk that fills: the run fails and says so, and the header counts what
// reached the file.
TEST(RenderToolWav, AFullDiskFailsTheRunAndLeavesATrueHeader) {
  testfiles::TempDir dir;
  const std::string disk = dir / "disk";
  mkdir(disk.c_str(), 0755);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=96k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << strerror(errno);
  smf::Track t;
  for (int i = 0; i < 8; i++) t.NoteOn(0, 0, 60 + i, 100).NoteOff(48, 0, 60 + i);
  ASSERT_TRUE(smf::WriteFile(dir / "song.mid", smf::File(0, 96, {t.End()})));
  const std::string path = disk + "/out.wav";
  const rendertool::ToolRun run =
      rendertool::Render(dir, {rendertool::kSoundFont, "--wav=" + path, dir / "song.mid"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("writing the output failed"), std::string::npos) << run.err;
  const Header h = ReadHeader(path);
  EXPECT_TRUE(h.riff);
  EXPECT_GT(h.data, 0u);
  EXPECT_EQ(h.data, h.bytes / 4 * 4);
  EXPECT_EQ(SoxFrames(path), (long)h.data / 4);
  umount(disk.c_str());
}

// --- The size limit ------------------------------------------------------------------------------

// With the limit at half a second of sound (the 4 GiB of a real file cannot be written here),
// the recording ends at exactly the limit with one message, and readers take the file as it is.
TEST_F(Recording, TheSizeLimitEndsTheRecordingWithAMessageAndATrueHeader) {
  const uint64_t limit = 44100 * 4 / 2;
  FluidWavSetDataLimit(limit);
  const std::string path = dir / "limit.wav";
  ASSERT_EQ(Open(path), MMSYSERR_NOERROR);
  MidiOutShortMsg(out, 0x643C90);
  const std::vector<std::string> reports = WaitForReport();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(path), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("4 GiB"), std::string::npos) << reports[0];
  Close();
  EXPECT_TRUE(TakeReports().empty());
  const Header h = ReadHeader(path);
  EXPECT_TRUE(h.riff);
  EXPECT_EQ(h.data, limit);
  EXPECT_EQ(h.bytes, limit);
  EXPECT_EQ(SoxFrames(path), (long)limit / 4);
  EXPECT_EQ(PythonFrames(path), (long)limit / 4);
}

// --- Header truth when the process is killed --------------------------------------------------

// The recording process of the next tests: records notes until it is killed, or, given a
// number of seconds, until the file holds that much sound, then leaves through exit() with the
// synthesizer still open.
TEST(RecordingChild, RecordsUntilKilledOrExit) {
  const char* path = getenv(kChildEnv);
  if (!path) GTEST_SKIP() << "the recording process of the tests that end it";
  const char* exit_after = getenv(kChildExitEnv);
  midi_out_driver = &midi_out_fluidsynth_alsa;
  PlatSetAudioOptions(kSoundFont, path);
  HMIDIOUT out = nullptr;
  ASSERT_EQ(MidiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  for (int i = 0;; i++) {
    MidiOutShortMsg(out, 0x643C90u + (uint32_t)(i % 12 << 8));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    MidiOutShortMsg(out, 0x003C90u + (uint32_t)(i % 12 << 8));
    if (exit_after && realtime::WavSecondsOnDisk(path) >= atof(exit_after)) std::exit(0);
  }
}

// Starts the recording process; its pid, or -1.
pid_t StartRecorder(const std::string& path, const char* exit_after) {
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=RecordingChild.*"};
  std::vector<std::string> env = {std::string(kChildEnv) + "=" + path};
  if (exit_after) env.push_back(std::string(kChildExitEnv) + "=" + exit_after);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (char** e = environ; *e; e++) envp.push_back(*e);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// SIGKILL at a random moment of a recording: the file is a valid WAV file whose header is at
// most one second of sound behind the data on disk. Two kills, one of them past the first
// refresh of the header (a kill inside the first second finds the header of the open), take the
// few seconds of sound they need.
TEST_F(Recording, KilledAtARandomMomentTheHeaderIsAtMostOneSecondBehind) {
  std::mt19937 random((unsigned)std::chrono::steady_clock::now().time_since_epoch().count());
  for (int run = 0; run < 2; run++) {
    const std::string path = dir / ("killed" + std::to_string(run) + ".wav");
    const double kill_at = std::uniform_real_distribution<double>(run ? 1.2 : 0.2, 2.2)(random);
    SCOPED_TRACE("killed at " + std::to_string(kill_at) + " s");
    const pid_t pid = StartRecorder(path, nullptr);
    ASSERT_GT(pid, 0);
    const bool grown =
        realtime::WaitFor([&] { return realtime::WavSecondsOnDisk(path) >= kill_at; });
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(grown);
    const Header h = ReadHeader(path);
    EXPECT_TRUE(h.riff);
    EXPECT_LE(h.data, h.bytes);
    EXPECT_LE(h.bytes - h.data, 44100u * 4) << "header " << h.data << ", data " << h.bytes;
    EXPECT_EQ(PythonFrames(path), (long)h.data / 4);
  }
}

// exit() with the synthesizer still open (a path that closes nothing): the header is exact.
TEST_F(Recording, AnExitWithTheSynthesizerOpenLeavesAnExactHeader) {
  const std::string path = dir / "exit.wav";
  const pid_t pid = StartRecorder(path, "1.3");
  ASSERT_GT(pid, 0);
  int status = 0;
  const bool exited = realtime::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(exited && WIFEXITED(status));
  const Header h = ReadHeader(path);
  EXPECT_TRUE(h.riff);
  EXPECT_GE(h.data, 44100u * 4);
  EXPECT_EQ(h.data, h.bytes);
  EXPECT_EQ(SoxFrames(path), (long)h.data / 4);
}

// --- Messages at the samples of their send times ------------------------------------------------

// The writer stalls once for 400 ms (a disk or a scheduler holding it up): at its first write
// after `stall_at`, whatever the size of its blocks.
std::atomic<int> writes{0};
std::atomic<bool> stalled{false};
std::atomic<int64_t> stall_at{0};  // steady_clock nanoseconds
ssize_t StallingWrite(int fd, const void* bytes, size_t count, off_t offset) {
  writes.fetch_add(1);
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  if (!stalled.load() && stall_at.load() != 0 && now >= stall_at.load()) {
    stalled = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  return pwrite(fd, bytes, count, offset);
}

// Sample indexes where a sound starts after at least 50 ms of near silence.
std::vector<long> Onsets(const std::string& path) {
  std::vector<uint8_t> b;
  std::vector<long> onsets;
  if (!testfiles::ReadBytes(path, &b) || b.size() < 44) return onsets;
  long quiet = 0;
  for (size_t i = 44; i + 4 <= b.size(); i += 4) {
    int16_t l;
    memcpy(&l, &b[i], 2);
    const int a = std::abs((int)l);
    if (a > 1000 && quiet >= 2205) onsets.push_back((long)(i - 44) / 4);
    quiet = a < 100 ? quiet + 1 : a > 1000 ? 0 : quiet;
  }
  return onsets;
}

// Notes sent at known moments while the writer is held up for 400 ms in the middle: each starts
// in the file at the sample of its send time (the distances between the onsets are those between
// the sends, within a block of the writer and one of the synthesizer), and nothing else sounds.
// With TimGM6mb, loaded whole (read on demand, it sounds the next sample's start about 110 ms
// after each wood block), and with a SoundFont whose samples are read on demand.
TEST_F(Recording, MessagesTakeEffectAtTheSamplesOfTheirSendTimes) {
  const std::string built = dir / "on-demand.sf2";
  sf2::Spec spec;
  spec.sample = sf2::Tone(4410);
  spec.neighbour = sf2::Square(1000);
  ASSERT_TRUE(sf2::Write(built, sf2::Build(spec)));
  const struct {
    std::string soundfont;
    int on_demand;
  } cases[] = {{kSoundFont, 0}, {built, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.soundfont);
    writes = 0;
    stalled = false;
    stall_at = 0;
    FluidWavSetWriteRoutine(StallingWrite);
    const std::string path = dir / (c.on_demand ? "clocked-on-demand.wav" : "clocked.wav");
    ASSERT_EQ(Open(path, c.soundfont), MMSYSERR_NOERROR);
    int on_demand = -1;
    fluid_settings_getint(fluid_synth_get_settings(FluidHostSynth(MidiOutSynthHost())),
                          "synth.dynamic-sample-loading", &on_demand);
    EXPECT_EQ(on_demand, c.on_demand);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point first = Clock::now() + std::chrono::milliseconds(100);
    // While the third note is due.
    stall_at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   (first + std::chrono::milliseconds(300)).time_since_epoch())
                   .count();
    // Each send's moment, within the time the call took (the device takes it inside).
    std::vector<double> sent, spread;
    for (int i = 0; i < 8; i++) {
      std::this_thread::sleep_until(first + std::chrono::milliseconds(150 * i));
      const double before = std::chrono::duration<double>(Clock::now() - first).count();
      MidiOutShortMsg(out, 0x7F4C99);  // a hi wood block (percussion): short, the onsets apart
      const double after = std::chrono::duration<double>(Clock::now() - first).count();
      sent.push_back((before + after) / 2);
      spread.push_back((after - before) / 2);
    }
    std::this_thread::sleep_until(first + std::chrono::milliseconds(150 * 8));
    Close();
    FluidWavSetWriteRoutine(nullptr);
    EXPECT_TRUE(stalled.load());  // the writer did stall
    const std::vector<long> onsets = Onsets(path);
    ASSERT_EQ(onsets.size(), sent.size());
    for (size_t i = 1; i < sent.size(); i++) {
      const double expected = (sent[i] - sent[0]) * 44100.0;
      EXPECT_NEAR((double)(onsets[i] - onsets[0]), expected,
                  128 + 64 + (spread[i] + spread[0]) * 44100.0)
          << "note " << i;
    }
  }
}

// The writer stalls on its tenth write until the test lets it go (at most 20 s).
std::atomic<bool> release_writer{false};
ssize_t HeldWrite(int fd, const void* bytes, size_t count, off_t offset) {
  if (writes.fetch_add(1) == 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!release_writer.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pwrite(fd, bytes, count, offset);
}

// More messages than the queue holds while the writer is held up: they take effect early, in
// their order, and none is lost: the Note Offs queued first, ahead of a flood of controller
// messages, still end the organ's notes (which never fade by themselves).
TEST_F(Recording, AFullQueueAppliesWhatWaitsInOrderAndLosesNothing) {
  writes = 0;
  release_writer = false;
  FluidWavSetWriteRoutine(HeldWrite);
  const std::string path = dir / "full.wav";
  ASSERT_EQ(Open(path), MMSYSERR_NOERROR);
  MidiOutShortMsg(out, 0x13C0);  // church organ
  for (uint32_t note = 48; note < 72; note++) MidiOutShortMsg(out, 0x500090u | note << 8);
  ASSERT_TRUE(realtime::WaitFor([&] { return writes.load() > 10; }));  // held now
  const uint64_t early = FluidWavEarlyCount();
  for (uint32_t note = 48; note < 72; note++) MidiOutShortMsg(out, 0x000080u | note << 8);
  for (int i = 0; i < 20000; i++) MidiOutShortMsg(out, 0x7F0BB0u);  // expression, unchanged
  release_writer = true;
  EXPECT_GT(FluidWavEarlyCount(), early);
  // Half a second of sound after the stall, then the close.
  const double stalled_at = realtime::WavSecondsOnDisk(path);
  ASSERT_TRUE(realtime::WaitFor([&] { return realtime::WavSecondsOnDisk(path) >= stalled_at + 0.5; }));
  Close();
  std::vector<uint8_t> b;
  ASSERT_TRUE(testfiles::ReadBytes(path, &b));
  ASSERT_GT(b.size(), 44u + 44100u);
  int peak = 0;
  for (size_t i = b.size() - 4410 * 4; i + 2 <= b.size(); i += 2) {
    int16_t v;
    memcpy(&v, &b[i], 2);
    peak = std::max(peak, std::abs((int)v));
  }
  EXPECT_LT(peak, 50);
}

}  // namespace
