// storm-songs: writes a folder of songs for the player's storm (tools/storm.sh): short good
// songs and damaged copies of every kind the readers must survive.
//
//   storm-songs OUT_DIR [COUNT] [SEED]
//
// Kinds, in turn: good, SysEx lacking F7, SysEx longer than its track, tempo 0, truncated track,
// huge deltas, data bytes without a status, track count lying, chunk length lying, system
// common events, a dense tick, random bytes flipped, an empty file, plain text, a song bundle
// with a damaged entry. COUNT files (default 200) named NNN-KIND.mid; the same SEED gives the
// same files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Must never be 0, since the shifts and xors would then give 0 for ever; main sets the lowest bit
// of the seed for this. Every draw advances it, so an added or removed draw changes all later
// files of the same seed.
uint64_t state = 1;
uint32_t Next() {  // xorshift64*
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return (uint32_t)((state * 0x2545F4914F6CDD1Dull) >> 32);
}
// A number from 0 to n - 1; for n = 0 it returns 0 without dividing or drawing.
uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

void Be32(Bytes* b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back((uint8_t)(v >> s));
}
void VarLen(Bytes* b, uint32_t v) {
  uint8_t t[5];
  int n = 0;
  t[n++] = v & 0x7F;
  while (v >>= 7) t[n++] = (uint8_t)(0x80 | (v & 0x7F));
  while (n) b->push_back(t[--n]);
}
void Add(Bytes* b, std::initializer_list<uint8_t> bytes) { b->insert(b->end(), bytes); }

// length_change alters only the declared length, while the body is written whole: -5 on a 30-byte
// body declares 25.
Bytes Chunk(const char* id, const Bytes& body, int64_t length_change = 0) {
  Bytes c(id, id + 4);
  Be32(&c, (uint32_t)((int64_t)body.size() + length_change));
  c.insert(c.end(), body.begin(), body.end());
  return c;
}
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
  Bytes h = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  Add(&h, {(uint8_t)(format >> 8), (uint8_t)format, (uint8_t)(tracks >> 8), (uint8_t)tracks,
           (uint8_t)(division >> 8), (uint8_t)division});
  return h;
}

// A second or two of notes at a quick tempo, so that auto-play moves through the folder.
Bytes Notes(int count) {
  Bytes t;
  // This event takes exactly 7 bytes and must stay first, because the tempo-0 kind in Make inserts
  // right after it.
  Add(&t, {0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90});  // 250 ms a quarter
  Add(&t, {0x00, (uint8_t)(0xC0 | Below(16)), (uint8_t)Below(128)});
  for (int i = 0; i < count; i++) {
    const uint8_t ch = (uint8_t)Below(16), note = (uint8_t)(36 + Below(60));
    // The velocity is at least 1, since a note-on with velocity 0 means note-off.
    Add(&t, {0x00, (uint8_t)(0x90 | ch), note, (uint8_t)(1 + Below(127))});
    // 12 to 59 ticks, which at 96 ticks and 250 ms a quarter is about 31 to 154 ms. The next note
    // starts as this one ends.
    VarLen(&t, 12 + Below(48));
    Add(&t, {(uint8_t)(0x80 | ch), note, 0x40});
  }
  return t;
}
Bytes EndOfTrack() { return {0x00, 0xFF, 0x2F, 0x00}; }

// Writes a single track whatever count is declared.
Bytes Song(const Bytes& track, uint16_t declared = 1, int64_t length_change = 0) {
  Bytes s = Header(0, declared, 96);
  const Bytes c = Chunk("MTrk", track, length_change);
  s.insert(s.end(), c.begin(), c.end());
  return s;
}

Bytes Make(int kind, std::string* name) {
  // Drawn for every kind, even those that leave the notes unused, such as the empty file and the
  // text.
  Bytes t = Notes(4 + (int)Below(12));
  Bytes eot = EndOfTrack();
  switch (kind) {
    case 0:
      *name = "good";
      t.insert(t.end(), eot.begin(), eot.end());
      return Song(t);
    case 1: {
      *name = "sysex-no-f7";
      Add(&t, {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0x55});  // no F7 at its end
      Add(&t, {0x00, 0xF7, 0x03, 0x43, 0x10, 0x4C});                // a continuation, no end
      t.insert(t.end(), eot.begin(), eot.end());
      return Song(t);
    }
    case 2:
      *name = "sysex-past-end";
      // The length 8F FF 7F says 262143 bytes, but one follows.
      Add(&t, {0x00, 0xF0, 0x8F, 0xFF, 0x7F, 0x41});
      return Song(t);
    case 3: {
      *name = "tempo-0";
      Bytes z = {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00};
      // Past the first tempo event, so a zero tempo follows a valid one on tick 0; a second one
      // comes after the notes.
      t.insert(t.begin() + 7, z.begin(), z.end());
      Add(&t, {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00});
      t.insert(t.end(), eot.begin(), eot.end());
      return Song(t);
    }
    case 4: {
      *name = "truncated";
      t.insert(t.end(), eot.begin(), eot.end());
      Bytes s = Song(t);
      // Keeps the 14-byte file header, the 8-byte chunk header and 0 to size - 1 track bytes, so
      // at least the last byte is lost while the chunk still declares them all.
      s.resize(14 + 8 + Below((uint32_t)t.size()));
      return s;
    }
    case 5:
      *name = "huge-delta";
      // FF FF FF 7F is 268435455 ticks, the largest four-byte delta: about eight days at this
      // tempo. Three of them add up before the track ends.
      Add(&t, {0xFF, 0xFF, 0xFF, 0x7F, 0xF1, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100});
      Add(&t, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00});
      return Song(t);
    case 6: {
      *name = "no-status";
      // Put ahead of the notes, where no status has been seen yet that running status could
      // repeat.
      Bytes s = {0x00, 0x3C, 0x64, 0x10, 0x3C, 0x00};
      s.insert(s.end(), t.begin(), t.end());
      s.insert(s.end(), eot.begin(), eot.end());
      return Song(s);
    }
    case 7:
      *name = "track-count-lies";
      t.insert(t.end(), eot.begin(), eot.end());
      return Song(t, (uint16_t)(2 + Below(60000)));
    case 8:
      *name = "chunk-length-lies";
      t.insert(t.end(), eot.begin(), eot.end());
      // Either 1000 to 100999 bytes too long, or up to size - 1 too short, where a draw of 0
      // leaves the length true. The cast comes before the minus because negating an unsigned value
      // would wrap to a large positive one.
      return Song(t, 1, Below(2) ? 1000 + Below(100000) : -(int64_t)Below((uint32_t)t.size()));
    case 9:
      *name = "system-common";
      // These messages carry 2, 1, 0 and 1 data bytes; a reader that takes a wrong length loses
      // its place among the deltas.
      Add(&t, {0x00, 0xF2, 0x10, 0x20, 0x00, 0xF3, 0x01, 0x00, 0xF6, 0x00, 0xF1, 0x00});
      Add(&t, {0x00, 0x90, 60, 100, 0x30, 0x80, 60, 0});
      t.insert(t.end(), eot.begin(), eot.end());
      return Song(t);
    case 10: {
      *name = "dense-tick";
      const int notes = 20000 + (int)Below(40000);
      // As 16 divides 128, a note number always meets the same channel. Only 128 pairs exist, so
      // each is struck at least 156 times before the note-offs, all on one tick.
      for (int i = 0; i < notes; i++) Add(&t, {0x00, (uint8_t)(0x90 | (i % 16)), (uint8_t)(i % 128), 100});
      for (int i = 0; i < notes; i++) Add(&t, {0x00, (uint8_t)(0x80 | (i % 16)), (uint8_t)(i % 128), 0});
      t.insert(t.end(), eot.begin(), eot.end());
      return Song(t);
    }
    case 11: {
      *name = "flipped";
      t.insert(t.end(), eot.begin(), eot.end());
      Bytes s = Song(t);
      // Flips 1 to 8 single bits anywhere in the file, headers included.
      for (int i = 0, n = 1 + (int)Below(8); i < n; i++) s[Below((uint32_t)s.size())] ^= (uint8_t)(1u << Below(8));
      return s;
    }
    case 12:
      *name = "empty";
      return {};
    case 13: {
      *name = "text";
      const std::string text = "This is not a song.\n";
      return Bytes(text.begin(), text.end());
    }
    default: {
      *name = "bundle";
      t.insert(t.end(), eot.begin(), eot.end());
      Bytes good = Song(t);
      Bytes bad = good;
      // The entry's size field below gives this cut size, so the good entry behind it can still be
      // found.
      bad.resize(bad.size() / 2);
      Bytes b = {'~', 'B', 3, 0};
      for (const Bytes* e : {&good, &bad, &good}) {
        const uint32_t n = (uint32_t)e->size();
        Add(&b, {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)});
        b.insert(b.end(), e->begin(), e->end());
      }
      return b;
    }
  }
}

// Cases 0 to 13 of Make and its default; a new case needs this raised to be reached.
constexpr int KINDS = 15;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: storm-songs OUT_DIR [COUNT] [SEED]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int count = argc > 2 ? atoi(argv[2]) : 200;
  // Because of the set bit, seeds 4 and 5 give the same files.
  state = argc > 3 ? strtoull(argv[3], nullptr, 10) | 1 : 1;
  for (int i = 0; i < count; i++) {
    std::string kind;
    const Bytes bytes = Make(i % KINDS, &kind);
    char name[64];
    // Numbers are padded to three digits and grow wider from 1000 on. The folder must exist, as
    // fopen does not create it.
    snprintf(name, sizeof name, "/%03d-%s.mid", i, kind.c_str());
    FILE* f = fopen((dir + name).c_str(), "wb");
    if (!f) {
      perror((dir + name).c_str());
      return 1;
    }
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      fclose(f);
      return 1;
    }
    if (fclose(f) != 0) return 1;
  }
  return 0;
}
