// The --audio-file WAV writer: the mix of every live synthesizer, written by one thread of ours,
// with the messages to those synthesizers applied at the samples of their send times.
#include "engine/platform/desktop/fluidsynth_wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/posted_reports.h"

namespace {
// About 23 ms per block: well inside the writer's lag behind real time (so every message of a
// block is queued before the block renders), and few wake-ups while the player is idle.
enum { WAV_BLOCK_FRAMES = 1024 };
enum { WAV_HEADER_BYTES = 44, WAV_FRAME_BYTES = 4 };
enum { WAV_QUEUE_MAX = 16384 };   // messages waiting for their sample
// The most data a 44-byte header can describe: the RIFF size (36 + data) in 32 bits, whole frames.
constexpr uint64_t kWavDataMax = (0xFFFFFFFFull - 36) / WAV_FRAME_BYTES * WAV_FRAME_BYTES;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

void WavHeader(uint8_t h[WAV_HEADER_BYTES], uint64_t frames) {
  const uint32_t data = (uint32_t)(frames * WAV_FRAME_BYTES);
  memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + data);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);
  Put32(h + 24, FLUID_HOST_RATE);
  Put32(h + 28, FLUID_HOST_RATE * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
}

struct WavQueued {
  uint64_t ns;
  fluid_synth_t* synth;
  FluidWavApply apply;
  float value;
  std::string bytes;  // short messages stay in the string itself
};

// The file records what a listener hears from the first open on: while no synthesizer is open
// (a song stopped on the stream driver, a driver being switched) the file's time goes on as
// silence, added when one opens again or when the program ends.
struct WavSink {
  std::mutex lock;  // everything up to `writer`; the writer holds it while it renders a block
  std::condition_variable changed;
  std::vector<fluid_synth_t*> hosts;
  std::string path;
  int fd = -1;
  bool written_before = false;  // by this process: later opens append instead of truncating
  bool ended = false;           // the recording into `path` ended (a failure, the size limit)
  bool exit_hook = false;
  uint64_t frames = 0;          // in the file
  uint64_t header_frames = 0;   // what the header on disk says
  uint64_t position = 0;        // frames rendered on the file's time line (the file's, or more
                                // once the recording ended)
  uint64_t start_ns = 0;        // when the writer started, at `start_position`
  uint64_t start_position = 0;
  uint64_t catch_up_ns = 0;     // a close waits until the file reaches this moment
  uint64_t closed_ns = 0;       // the moment the file reached when the last synthesizer closed
  bool stop = false;
  std::thread writer;

  // Messages waiting for their sample, in the order they were sent. Senders take only this
  // lock, never the one above, so a block being rendered holds no sender up.
  std::mutex queue_lock;
  std::deque<WavQueued> queue;
  std::vector<fluid_synth_t*> recorded;  // the synthesizers whose messages are queued
  std::atomic<int> recorded_count{0};
  std::atomic<uint64_t> early{0};

  FluidWavWrite write_routine = nullptr;
  uint64_t data_limit = kWavDataMax;
};
WavSink& Sink() {
  static WavSink* sink = new WavSink;  // never destroyed: its thread may outlive main
  return *sink;
}

ssize_t DefaultWrite(int fd, const void* bytes, size_t count, off_t offset) {
  return pwrite(fd, bytes, count, offset);
}

// Ends the recording for good: the report goes out once, the header says what the file holds,
// the file is closed. The synthesizers go on into silence.
void EndRecording(WavSink& w, const std::string& reason) {
  if (w.fd < 0) return;
  w.ended = true;
  PlatPostReport(("The recording into " + w.path + " stopped: " + reason +
                  ". The file holds the sound up to then; the music goes on without it.")
                     .c_str());
  uint8_t h[WAV_HEADER_BYTES];
  WavHeader(h, w.frames);
  FluidWavWrite put = w.write_routine ? w.write_routine : DefaultWrite;
  if (put(w.fd, h, sizeof h, 0) != (ssize_t)sizeof h) {
    // A header that cannot be written leaves the last one, at most a second behind.
  }
  // A partial frame at the end goes; shrinking needs no space on a full disk.
  if (ftruncate(w.fd, (off_t)(WAV_HEADER_BYTES + w.frames * WAV_FRAME_BYTES)) != 0) {
  }
  close(w.fd);
  w.fd = -1;
}

// Writes all of `bytes` at `offset`; false with errno set when the file took less.
bool WriteAll(WavSink& w, const uint8_t* bytes, size_t count, uint64_t offset, size_t* written) {
  FluidWavWrite put = w.write_routine ? w.write_routine : DefaultWrite;
  *written = 0;
  while (*written < count) {
    const ssize_t n = put(w.fd, bytes + *written, count - *written, (off_t)(offset + *written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    *written += (size_t)n;
  }
  return true;
}

void EndOnError(WavSink& w, int error) { EndRecording(w, strerror(error)); }

// Writes the header for the frames in the file.
bool WriteHeader(WavSink& w) {
  if (w.fd < 0) return false;
  uint8_t h[WAV_HEADER_BYTES];
  WavHeader(h, w.frames);
  size_t written = 0;
  if (!WriteAll(w, h, sizeof h, 0, &written)) {
    EndOnError(w, errno);
    return false;
  }
  w.header_frames = w.frames;
  return true;
}

// Appends samples; the header follows at least every second of sound.
void AppendData(WavSink& w, const int16_t* samples, uint64_t frames) {
  if (w.fd < 0) return;
  const uint64_t room = (w.data_limit - w.frames * WAV_FRAME_BYTES) / WAV_FRAME_BYTES;
  const uint64_t take = frames < room ? frames : room;
  size_t written = 0;
  const bool ok = WriteAll(w, (const uint8_t*)samples, (size_t)(take * WAV_FRAME_BYTES),
                           WAV_HEADER_BYTES + w.frames * WAV_FRAME_BYTES, &written);
  const int error = errno;
  w.frames += written / WAV_FRAME_BYTES;
  if (!ok) {
    EndOnError(w, error);
    return;
  }
  if (take < frames) {
    EndRecording(w, "the file reached 4 GiB, the most a WAV file holds");
    return;
  }
  // Before the data passes a second beyond the header, so a kill between the two writes leaves
  // the header at most one second behind.
  if (w.frames - w.header_frames + WAV_BLOCK_FRAMES > FLUID_HOST_RATE) WriteHeader(w);
}

// Frames of silence from the moment the file reached at the last close until now_ns: the file
// is extended with zero samples (a hole reads as zeros).
void AddSilence(WavSink& w, uint64_t now_ns) {
  if (now_ns <= w.closed_ns || w.fd < 0) return;
  uint64_t add = (now_ns - w.closed_ns) * FLUID_HOST_RATE / 1000000000ull;
  const uint64_t room = (w.data_limit - w.frames * WAV_FRAME_BYTES) / WAV_FRAME_BYTES;
  const bool full = add > room;
  if (full) add = room;
  if (ftruncate(w.fd, (off_t)(WAV_HEADER_BYTES + (w.frames + add) * WAV_FRAME_BYTES)) != 0) {
    EndOnError(w, errno);
    return;
  }
  w.frames += add;
  w.position += add;
  if (full) EndRecording(w, "the file reached 4 GiB, the most a WAV file holds");
}

// At the program's end: the header made exact, with the silence since the last synthesizer
// closed when none is open.
void FinishFileAtExit(WavSink& w) {
  std::unique_lock<std::mutex> l(w.lock);
  if (!w.written_before || w.ended) return;
  if (!w.hosts.empty()) {
    // An exit with a synthesizer still open (exit() on a path that closes nothing): the file up
    // to now, then closed, so the writer's last blocks while the process goes do not pass the
    // header. A writer that does not answer leaves the last header.
    w.catch_up_ns = FluidWavNowNs();
    w.changed.notify_all();
    w.changed.wait_for(l, std::chrono::seconds(2), [&] { return w.catch_up_ns == 0; });
    w.catch_up_ns = 0;
    if (WriteHeader(w)) {
      close(w.fd);
      w.fd = -1;
    }
    return;
  }
  if (w.fd >= 0) return;
  w.fd = open(w.path.c_str(), O_RDWR | O_CLOEXEC);
  if (w.fd < 0) return;
  AddSilence(w, FluidWavNowNs());
  WriteHeader(w);
  if (w.fd >= 0) close(w.fd);
  w.fd = -1;
}

void FinishWavAtExit() {
  FinishFileAtExit(Sink());
  // What went wrong just now has no UI left to show it.
  char text[512];
  while (PlatTakeReport(text, sizeof text)) fprintf(stderr, "%s\n", text);
}

// The sample on the file's time line of a moment.
uint64_t SampleAt(const WavSink& w, uint64_t ns) {
  if (ns <= w.start_ns) return w.start_position;
  return w.start_position + (ns - w.start_ns) * FLUID_HOST_RATE / 1000000000ull;
}

// Applies every queued message due at or before sample `at`; the sample of the next one, or
// UINT64_MAX when none waits.
uint64_t ApplyDue(WavSink& w, uint64_t at) {
  std::lock_guard<std::mutex> g(w.queue_lock);
  while (!w.queue.empty()) {
    WavQueued& m = w.queue.front();
    const uint64_t sample = SampleAt(w, m.ns);
    if (sample > at) return sample;
    m.apply(m.synth, m.value, (const uint8_t*)m.bytes.data(), (int)m.bytes.size());
    w.queue.pop_front();
  }
  return UINT64_MAX;
}

// Renders and mixes one block of every open synthesizer and appends it, each block once its
// time (and the lag) has come; queued messages take effect at their samples inside the block. A
// writer held up catches up.
void WriteWav() {
  WavSink& w = Sink();
  float mix[WAV_BLOCK_FRAMES * 2], voice[WAV_BLOCK_FRAMES * 2];
  int16_t out[WAV_BLOCK_FRAMES * 2];
  std::unique_lock<std::mutex> l(w.lock);
  while (!w.stop) {
    int frames = WAV_BLOCK_FRAMES;
    if (w.catch_up_ns) {
      // A close waits for the file to reach its moment: the last block ends there, not a
      // block's length after it.
      const uint64_t target =
          w.catch_up_ns > w.start_ns
              ? w.start_position + (w.catch_up_ns - w.start_ns) * FLUID_HOST_RATE / 1000000000ull
              : w.start_position;
      if (target <= w.position) {
        w.catch_up_ns = 0;
        w.changed.notify_all();
        frames = 0;
      } else if (target - w.position < (uint64_t)frames) {
        frames = (int)(target - w.position);
      }
    }
    memset(mix, 0, sizeof mix);
    int done = 0;
    while (done < frames) {
      const uint64_t at = w.position + (uint64_t)done;
      int n = frames - done;
      const uint64_t next = ApplyDue(w, at);
      if (next - at < (uint64_t)n) n = (int)(next - at);
      for (fluid_synth_t* synth : w.hosts) {
        fluid_synth_write_float(synth, n, voice, 0, 2, voice, 1, 2);
        for (int i = 0; i < n * 2; i++) mix[done * 2 + i] += voice[i];
      }
      done += n;
    }
    for (int i = 0; i < frames * 2; i++) {
      const float v = mix[i] * 32768.0f;
      out[i] = (int16_t)(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : lrintf(v));
    }
    if (frames > 0) {
      AppendData(w, out, frames);
      w.position += (uint64_t)frames;
    }
    const uint64_t due_ns =
        w.start_ns + (w.position - w.start_position) * 1000000000ull / FLUID_HOST_RATE;
    if (w.catch_up_ns) {
      if (due_ns >= w.catch_up_ns) {
        w.catch_up_ns = 0;
        w.changed.notify_all();
      }
      continue;
    }
    // Behind real time by the lag: a message sent inside this block is queued before it is
    // rendered. A close wakes the writer at once.
    const auto at = std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(due_ns + WAV_LAG_MS * 1000000ull));
    w.changed.wait_until(l, at, [&] { return w.stop || w.catch_up_ns != 0; });
  }
}

}  // namespace

uint64_t FluidWavNowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

bool FluidWavMayReplace(const char* path, std::string* why) {
  struct stat st;
  if (stat(path, &st) != 0) return true;  // a new file (or one the open will fail on)
  if (S_ISCHR(st.st_mode)) return true;   // /dev/null and the like: nothing is replaced
  if (S_ISDIR(st.st_mode)) {
    *why = std::string("the audio file ") + path + " is a folder";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = std::string("the audio file ") + path + " is not a regular file";
    return false;
  }
  if (st.st_size == 0) return true;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  uint8_t h[12];
  const ssize_t n = fd < 0 ? -1 : read(fd, h, sizeof h);
  if (fd >= 0) close(fd);
  const bool wav = n == (ssize_t)sizeof h &&
                   (memcmp(h, "RIFF", 4) == 0 || memcmp(h, "RF64", 4) == 0) &&
                   memcmp(h + 8, "WAVE", 4) == 0;
  if (!wav)
    *why = std::string("the audio file ") + path + " exists and is not a WAV file: it is not replaced";
  return wav;
}

bool FluidWavStart(fluid_synth_t* synth, const char* path, std::string* error) {
  WavSink& w = Sink();
  std::lock_guard<std::mutex> g(w.lock);
  if (!w.hosts.empty() && w.path != path) {
    *error = std::string("the audio file is in use: ") + w.path;
    return false;
  }
  if (w.hosts.empty()) {
    const bool same = w.written_before && w.path == path;
    if (!same) {
      if (!FluidWavMayReplace(path, error)) return false;
      w.ended = false;
    }
    if (!w.ended) {
      w.fd = open(path, same ? O_RDWR | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  0666);
      if (w.fd < 0) {
        *error = std::string("cannot write the audio file ") + path + ": " + strerror(errno);
        return false;
      }
    }
    if (!same) {
      w.frames = w.header_frames = w.position = 0;
      w.closed_ns = 0;
    }
    w.path = path;
    if (!w.exit_hook) std::atexit(FinishWavAtExit);
    w.exit_hook = true;
    w.written_before = true;
    if (same) AddSilence(w, FluidWavNowNs());
    WriteHeader(w);  // a failure ends the recording, not the synthesizer's open
    w.start_ns = FluidWavNowNs();
    w.start_position = w.position;
    w.stop = false;
    try {
      w.writer = std::thread(WriteWav);
    } catch (...) {
      if (w.fd >= 0) close(w.fd);
      w.fd = -1;
      *error = "cannot start the audio file writer";
      return false;
    }
  }
  w.hosts.push_back(synth);
  std::lock_guard<std::mutex> q(w.queue_lock);
  w.recorded.push_back(synth);
  w.recorded_count++;
  return true;
}

void FluidWavFinish(fluid_synth_t* synth) {
  WavSink& w = Sink();
  std::unique_lock<std::mutex> l(w.lock);
  if (std::find(w.hosts.begin(), w.hosts.end(), synth) == w.hosts.end()) return;
  w.catch_up_ns = FluidWavNowNs();
  w.changed.notify_all();
  w.changed.wait(l, [&] { return w.catch_up_ns == 0; });
  {
    // What is still queued for it (sent in the last moment) takes effect now.
    std::lock_guard<std::mutex> q(w.queue_lock);
    for (auto it = w.queue.begin(); it != w.queue.end();) {
      if (it->synth != synth) {
        ++it;
        continue;
      }
      it->apply(it->synth, it->value, (const uint8_t*)it->bytes.data(), (int)it->bytes.size());
      it = w.queue.erase(it);
    }
    w.recorded.erase(std::find(w.recorded.begin(), w.recorded.end(), synth));
    w.recorded_count--;
  }
  w.hosts.erase(std::find(w.hosts.begin(), w.hosts.end(), synth));
  if (!w.hosts.empty()) return;
  w.stop = true;
  w.changed.notify_all();
  l.unlock();
  w.writer.join();
  l.lock();
  w.closed_ns = w.start_ns + (w.position - w.start_position) * 1000000000ull / FLUID_HOST_RATE;
  if (w.fd < 0) return;
  if (WriteHeader(w) && close(w.fd) != 0) {
    w.fd = -1;  // closed whatever close says; what it failed to store is gone
    w.ended = true;
    PlatPostReport(("The recording into " + w.path + " may be incomplete: " +
                    strerror(errno) + ".").c_str());
    return;
  }
  w.fd = -1;
}

int FluidWavQueue(fluid_synth_t* synth, uint64_t send_ns, FluidWavApply apply, float value,
                  const uint8_t* bytes, int length) {
  WavSink& w = Sink();
  if (w.recorded_count.load() == 0) return 0;
  std::lock_guard<std::mutex> g(w.queue_lock);
  if (std::find(w.recorded.begin(), w.recorded.end(), synth) == w.recorded.end()) return 0;
  if (w.queue.size() >= WAV_QUEUE_MAX) {
    // The writer is far behind: what waits takes effect now, in order, rather than be dropped
    // (a lost note-off would hang its note).
    for (WavQueued& m : w.queue)
      m.apply(m.synth, m.value, (const uint8_t*)m.bytes.data(), (int)m.bytes.size());
    w.early += w.queue.size();
    w.queue.clear();
  }
  w.queue.push_back(WavQueued{send_ns, synth, apply, value,
                              std::string((const char*)bytes, length > 0 ? (size_t)length : 0)});
  return 1;
}

void FluidWavSetWriteRoutine(FluidWavWrite routine) {
  WavSink& w = Sink();
  std::lock_guard<std::mutex> g(w.lock);
  w.write_routine = routine;
}

void FluidWavSetDataLimit(uint64_t bytes) {
  WavSink& w = Sink();
  std::lock_guard<std::mutex> g(w.lock);
  w.data_limit = bytes == 0 || bytes > kWavDataMax ? kWavDataMax : bytes / WAV_FRAME_BYTES * WAV_FRAME_BYTES;
}

uint64_t FluidWavEarlyCount() { return Sink().early.load(); }
