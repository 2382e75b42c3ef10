// mkmidi: turns a readable note list into a Standard MIDI File (format 1).
//
//   mkmidi NOTES_FILE OUTPUT.MID
//
// The note list is line oriented; '#' starts a comment. Global lines:
//   title TEXT            track name of the first (conductor) track: the song's title
//   copyright TEXT        copyright notice in the conductor track
//   division N            ticks per quarter note (default 480)
//   time N/D              time signature (default 4/4), also sets the bar length for '|'
//   define NAME TOKENS    a macro: the token NAME in a note line expands to TOKENS
// Track lines (a "track" line starts a new track; the first lines before any track, and the
// track named by "conductor", belong to the conductor track):
//   track NAME            starts a track with this track name
//   conductor             continues the conductor track (for tempo changes)
//   tempo BPM             a tempo change at the current position (conductor track)
//   channel N             MIDI channel 1..16 (10 is the General MIDI drum channel)
//   program N             General MIDI program 1..128
//   volume N, pan N, reverb N, chorus N, expression N   controllers 7, 10, 91, 93, 11
//   velocity N            velocity of the following notes (1..127)
//   gate N                sounding part of each note in percent (default 92)
//   length D              default note length (see below)
//   repeat N ... end      repeats the enclosed lines N times (nesting allowed)
//   notes TOKENS          or any line starting with a note token: a sequence of notes
// Note tokens: PITCH[/LEN][*COUNT][!VELOCITY]
//   PITCH: c d e f g a b with optional # or b and an octave (c4 = middle C = 60), n60 for a
//   number, a drum name (kick snare rim clap chh phh ohh crash ride splash tom1..tom4 tamb
//   cowbell shaker), r for a rest; several pitches joined by + sound together (a chord).
//   LEN: 1 2 4 8 16 32 for whole to thirty-second notes, a trailing '.' dots it, a 't' makes it
//   a triplet, and '~' ties lengths (1~1 is two whole notes); COUNT repeats the token. '|' marks a bar line and is checked against the bar
//   length, so a miscounted bar is reported with its line number.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/smf/smf_writer.h"

namespace {

struct Event {
  uint32_t tick;
  int order;  // at equal ticks: 0 meta/controls, 1 note off, 2 note on
  int seq;    // insertion order, keeps the sort stable
  std::vector<uint8_t> bytes;
};

struct Track {
  std::string name;
  std::vector<Event> events;
  uint32_t time = 0;
  int channel = 0;
  int velocity = 96;
  int gate = 92;
  uint32_t length = 480;
};

struct Song {
  uint32_t division = 480;
  uint32_t bar_ticks = 1920;
  int time_num = 4, time_den = 4;
  std::vector<Track> tracks;  // tracks[0] is the conductor
  std::map<std::string, std::string> macros;
  int current = 0;
  int seq = 0;
  std::string file;
  int line = 0;
  bool failed = false;
};

void Fail(Song* s, const char* what, const std::string& detail) {
  fprintf(stderr, "%s:%d: %s: %s\n", s->file.c_str(), s->line, what, detail.c_str());
  s->failed = true;
}

void AddEvent(Song* s, Track* t, uint32_t tick, int order, std::vector<uint8_t> bytes) {
  t->events.push_back({tick, order, s->seq++, std::move(bytes)});
}

void AddMetaText(Song* s, Track* t, uint8_t type, const std::string& text) {
  SmfBytes b;
  SmfPutMetaEvent(&b, type, (const uint8_t*)text.data(), text.size());
  AddEvent(s, t, t->time, 0, b);
}

int DrumNote(const std::string& name) {
  static const std::map<std::string, int> drums = {
      {"kick", 36},  {"snare", 38},  {"rim", 37},   {"clap", 39},  {"chh", 42},
      {"phh", 44},   {"ohh", 46},    {"crash", 49}, {"ride", 51},  {"splash", 55},
      {"tom1", 50},  {"tom2", 48},   {"tom3", 45},  {"tom4", 41},  {"tamb", 54},
      {"cowbell", 56}, {"shaker", 70},
  };
  auto it = drums.find(name);
  return it == drums.end() ? -1 : it->second;
}

// One pitch: note name with octave, n<number>, or a drum name. -1 for a rest, -2 on error.
int ParsePitch(const std::string& p) {
  if (p == "r") return -1;
  int d = DrumNote(p);
  if (d >= 0) return d;
  if (p.size() >= 2 && p[0] == 'n' && isdigit((unsigned char)p[1])) {
    int n = atoi(p.c_str() + 1);
    return n >= 0 && n <= 127 ? n : -2;
  }
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  if (p.empty() || p[0] < 'a' || p[0] > 'g') return -2;
  int n = base[p[0] - 'a'];
  size_t i = 1;
  if (i < p.size() && (p[i] == '#' || p[i] == 'b')) {
    n += p[i] == '#' ? 1 : -1;
    i++;
  }
  if (i >= p.size()) return -2;
  char* end = nullptr;
  long octave = strtol(p.c_str() + i, &end, 10);
  if (*end != 0 || octave < -1 || octave > 9) return -2;
  n += (int)(octave + 1) * 12;
  return n >= 0 && n <= 127 ? n : -2;
}

// "4", "8.", "4t", "2.": a note length in ticks; lengths joined by '~' are tied ("1~1" lasts
// two whole notes). 0 on error.
uint32_t ParseLength(Song* s, const std::string& text) {
  size_t tie = text.find('~');
  if (tie != std::string::npos) {
    uint32_t a = ParseLength(s, text.substr(0, tie)), b = ParseLength(s, text.substr(tie + 1));
    return a && b ? a + b : 0;
  }
  if (text.empty()) return 0;
  char* end = nullptr;
  long d = strtol(text.c_str(), &end, 10);
  if (d <= 0 || (d & (d - 1)) != 0 || d > 64) return 0;
  uint32_t t = s->division * 4 / (uint32_t)d;
  for (; *end; end++) {
    if (*end == '.') t += t / 2;
    else if (*end == 't') t = t * 2 / 3;
    else return 0;
  }
  return t;
}

void PlayToken(Song* s, Track* t, const std::string& token) {
  if (token == "|") {
    if (t->time % s->bar_ticks != 0)
      Fail(s, "bar line off the bar",
           "beat " + std::to_string((double)(t->time % s->bar_ticks) / s->division + 1) +
               " of bar " + std::to_string(t->time / s->bar_ticks + 1));
    return;
  }
  std::string body = token;
  int velocity = t->velocity;
  int count = 1;
  size_t bang = body.find('!');
  if (bang != std::string::npos) {
    velocity = atoi(body.c_str() + bang + 1);
    body.resize(bang);
    if (velocity < 1 || velocity > 127) return Fail(s, "bad velocity", token);
  }
  size_t star = body.find('*');
  if (star != std::string::npos) {
    count = atoi(body.c_str() + star + 1);
    body.resize(star);
    if (count < 1) return Fail(s, "bad count", token);
  }
  uint32_t length = t->length;
  size_t slash = body.find('/');
  if (slash != std::string::npos) {
    length = ParseLength(s, body.substr(slash + 1));
    body.resize(slash);
    if (length == 0) return Fail(s, "bad length", token);
  }
  std::vector<int> pitches;
  size_t start = 0;
  while (start <= body.size()) {
    size_t plus = body.find('+', start);
    std::string p = body.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    int n = ParsePitch(p);
    if (n == -2) return Fail(s, "bad pitch", token);
    if (n >= 0) pitches.push_back(n);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (int c = 0; c < count; c++) {
    uint32_t sounding = length * (uint32_t)t->gate / 100;
    if (sounding == 0) sounding = 1;
    for (int n : pitches) {
      AddEvent(s, t, t->time, 2, {(uint8_t)(0x90 | t->channel), (uint8_t)n, (uint8_t)velocity});
      AddEvent(s, t, t->time + sounding, 1, {(uint8_t)(0x80 | t->channel), (uint8_t)n, 64});
    }
    t->time += length;
  }
}

void PlayTokens(Song* s, Track* t, const std::string& text, int depth) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isspace((unsigned char)text[i])) i++;
    size_t j = i;
    while (j < text.size() && !isspace((unsigned char)text[j])) j++;
    if (j == i) break;
    std::string token = text.substr(i, j - i);
    i = j;
    auto m = s->macros.find(token);
    if (m != s->macros.end()) {
      if (depth > 16) return Fail(s, "macros nested too deep", token);
      PlayTokens(s, t, m->second, depth + 1);
    } else {
      PlayToken(s, t, token);
    }
  }
}

void Controller(Song* s, Track* t, int number, int value) {
  if (value < 0 || value > 127) return Fail(s, "controller value out of range", std::to_string(value));
  AddEvent(s, t, t->time, 0, {(uint8_t)(0xB0 | t->channel), (uint8_t)number, (uint8_t)value});
}

std::string Rest(const std::string& line, size_t from) {
  while (from < line.size() && isspace((unsigned char)line[from])) from++;
  size_t end = line.size();
  while (end > from && isspace((unsigned char)line[end - 1])) end--;
  return line.substr(from, end - from);
}

void RunLines(Song* s, const std::vector<std::pair<int, std::string>>& lines, size_t begin,
              size_t end);

// Finds the "end" matching the "repeat" at index i; returns its index or lines.size().
size_t MatchingEnd(const std::vector<std::pair<int, std::string>>& lines, size_t i, size_t end) {
  int depth = 0;
  for (size_t k = i; k < end; k++) {
    std::string w = lines[k].second.substr(0, lines[k].second.find_first_of(" \t"));
    if (w == "repeat") depth++;
    else if (w == "end" && --depth == 0) return k;
  }
  return end;
}

void RunLines(Song* s, const std::vector<std::pair<int, std::string>>& lines, size_t begin,
              size_t end) {
  for (size_t i = begin; i < end; i++) {
    s->line = lines[i].first;
    const std::string& line = lines[i].second;
    size_t sp = line.find_first_of(" \t");
    std::string word = line.substr(0, sp);
    std::string arg = sp == std::string::npos ? "" : Rest(line, sp);
    int value = atoi(arg.c_str());
    Track* t = &s->tracks[(size_t)s->current];
    if (word == "title") {
      AddMetaText(s, &s->tracks[0], SMF_META_TRACK_NAME, arg);
    } else if (word == "copyright") {
      AddMetaText(s, &s->tracks[0], SMF_META_COPYRIGHT, arg);
    } else if (word == "division") {
      if (value < 24 || value > 0x7FFF) Fail(s, "bad division", arg);
      else s->division = (uint32_t)value;
      s->bar_ticks = s->division * 4 * (uint32_t)s->time_num / (uint32_t)s->time_den;
      for (Track& k : s->tracks) k.length = s->division;
    } else if (word == "time") {
      int num = 0, den = 0;
      if (sscanf(arg.c_str(), "%d/%d", &num, &den) != 2 || num < 1 || den < 1 || (den & (den - 1)))
        Fail(s, "bad time signature", arg);
      else {
        s->time_num = num;
        s->time_den = den;
        s->bar_ticks = s->division * 4 * (uint32_t)num / (uint32_t)den;
        int pow = 0;
        while ((1 << pow) < den) pow++;
        const uint8_t signature[] = {(uint8_t)num, (uint8_t)pow, 24, 8};
        SmfBytes b;
        SmfPutMetaEvent(&b, SMF_META_TIME_SIGNATURE, signature, sizeof signature);
        AddEvent(s, &s->tracks[0], s->tracks[0].time, 0, b);
      }
    } else if (word == "define") {
      size_t sp2 = arg.find_first_of(" \t");
      if (sp2 == std::string::npos) Fail(s, "empty macro", arg);
      else s->macros[arg.substr(0, sp2)] = Rest(arg, sp2);
    } else if (word == "track") {
      Track k;
      k.name = arg;
      k.length = s->division;
      s->tracks.push_back(k);
      s->current = (int)s->tracks.size() - 1;
      AddMetaText(s, &s->tracks.back(), SMF_META_TRACK_NAME, arg);
    } else if (word == "conductor") {
      s->current = 0;
    } else if (word == "tempo") {
      if (value < 20 || value > 400) Fail(s, "bad tempo", arg);
      else {
        SmfBytes b;
        SmfPutTempoEvent(&b, 60000000u / (uint32_t)value);
        AddEvent(s, &s->tracks[0], t->time, 0, b);
      }
    } else if (word == "channel") {
      if (value < 1 || value > 16) Fail(s, "bad channel", arg);
      else t->channel = value - 1;
    } else if (word == "program") {
      if (value < 1 || value > 128) Fail(s, "bad program", arg);
      else AddEvent(s, t, t->time, 0, {(uint8_t)(0xC0 | t->channel), (uint8_t)(value - 1)});
    } else if (word == "volume") {
      Controller(s, t, 7, value);
    } else if (word == "pan") {
      Controller(s, t, 10, value);
    } else if (word == "expression") {
      Controller(s, t, 11, value);
    } else if (word == "reverb") {
      Controller(s, t, 91, value);
    } else if (word == "chorus") {
      Controller(s, t, 93, value);
    } else if (word == "velocity") {
      if (value < 1 || value > 127) Fail(s, "bad velocity", arg);
      else t->velocity = value;
    } else if (word == "gate") {
      if (value < 1 || value > 100) Fail(s, "bad gate", arg);
      else t->gate = value;
    } else if (word == "length") {
      uint32_t l = ParseLength(s, arg);
      if (l == 0) Fail(s, "bad length", arg);
      else t->length = l;
    } else if (word == "repeat") {
      size_t e = MatchingEnd(lines, i, end);
      if (e == end) {
        Fail(s, "repeat without end", arg);
        return;
      }
      for (int r = 0; r < value; r++) RunLines(s, lines, i + 1, e);
      i = e;
    } else if (word == "end") {
      Fail(s, "end without repeat", "");
    } else if (word == "notes") {
      PlayTokens(s, t, arg, 0);
    } else {
      PlayTokens(s, t, line, 0);
    }
  }
}

// Appends the track's chunk: its events in time order under running status, and the end of
// the track at its last tick.
void PutTrackChunk(SmfBytes* file, Track* t) {
  std::stable_sort(t->events.begin(), t->events.end(), [](const Event& a, const Event& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.order != b.order) return a.order < b.order;
    return a.seq < b.seq;
  });
  SmfBytes body;
  uint32_t last = 0;
  uint8_t running = 0;
  uint32_t end_tick = t->time;
  for (const Event& e : t->events) {
    SmfPutVarLen(&body, e.tick - last);
    last = e.tick;
    if (e.tick > end_tick) end_tick = e.tick;
    SmfPutRunningEvent(&body, &running, e.bytes.data(), e.bytes.size());
  }
  SmfPutVarLen(&body, end_tick - last);
  SmfPutEndEvent(&body);
  SmfPutChunk(file, "MTrk", body);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: mkmidi NOTES_FILE OUTPUT.MID\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "r");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  std::vector<std::pair<int, std::string>> lines;
  char buffer[4096];
  int number = 0;
  while (fgets(buffer, sizeof buffer, in)) {
    number++;
    std::string line = buffer;
    size_t hash = line.find('#');
    // '#' starts a comment unless it is a sharp inside a note name (a letter precedes it).
    while (hash != std::string::npos && hash > 0 && line[hash - 1] >= 'a' && line[hash - 1] <= 'g')
      hash = line.find('#', hash + 1);
    if (hash != std::string::npos) line.resize(hash);
    line = Rest(line, 0);
    if (!line.empty()) lines.push_back({number, line});
  }
  fclose(in);

  Song song;
  song.file = argv[1];
  song.tracks.emplace_back();
  song.tracks[0].length = song.division;
  RunLines(&song, lines, 0, lines.size());
  if (song.failed) return 1;

  // The conductor track lasts as long as the longest track.
  uint32_t longest = 0;
  for (const Track& t : song.tracks)
    if (t.time > longest) longest = t.time;
  song.tracks[0].time = longest;

  SmfBytes file;
  SmfPutHeader(&file, 1, (uint16_t)song.tracks.size(), (uint16_t)song.division, 6);
  for (Track& t : song.tracks) PutTrackChunk(&file, &t);
  if (!SmfWriteFile(argv[2], file)) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
