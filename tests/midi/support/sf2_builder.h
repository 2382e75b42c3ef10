// Builds small SF2 SoundFonts for tests: one instrument playing one sample unlooped, as preset 0
// of bank 0 and of the drum bank 128, with a loud second sample (the neighbour) right after it
// in the sample chunk. How many silent points lie between the two is the builder's to choose;
// the format asks for 46 after every sample.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sf2 {

using Bytes = std::vector<uint8_t>;

struct Spec {
  std::vector<int16_t> sample;     // what a note plays, at key 60
  int silence_after = 46;          // zero points between the sample and its neighbour
  std::vector<int16_t> neighbour;  // a second sample, followed by 46 zero points
  uint16_t sample_type = 1;        // mono; 0x10 marks compressed data, 0x8000 ROM data
};

inline void Put(Bytes* b, uint32_t v, int n) {
  for (int i = 0; i < n; i++) b->push_back((uint8_t)(v >> (8 * i)));
}
inline void PutZeros(Bytes* b, int n) { b->insert(b->end(), (size_t)n, 0); }
inline void PutName(Bytes* b, const char* name) {
  char field[20] = {};
  strncpy(field, name, sizeof field - 1);
  b->insert(b->end(), field, field + sizeof field);
}
inline Bytes Chunk(const char* id, const Bytes& body) {
  Bytes b(id, id + 4);
  Put(&b, (uint32_t)body.size(), 4);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}
inline Bytes List(const char* type, const std::vector<Bytes>& chunks) {
  Bytes body(type, type + 4);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("LIST", body);
}

// A sample header record (shdr): start and end in points, end being the first point after it.
inline void PutSampleHeader(Bytes* b, const char* name, uint32_t start, uint32_t end,
                            uint16_t type) {
  PutName(b, name);
  Put(b, start, 4);
  Put(b, end, 4);
  Put(b, start, 4);  // loop start and end: unused, the zone plays unlooped
  Put(b, end, 4);
  Put(b, 44100, 4);
  b->push_back(60);  // original key
  b->push_back(0);   // correction
  Put(b, 0, 2);      // link
  Put(b, type, 2);
}

inline Bytes Build(const Spec& spec) {
  Bytes smpl;
  for (int16_t v : spec.sample) Put(&smpl, (uint16_t)v, 2);
  const uint32_t sample_end = (uint32_t)spec.sample.size();
  PutZeros(&smpl, 2 * spec.silence_after);
  const uint32_t neighbour_start = (uint32_t)(smpl.size() / 2);
  for (int16_t v : spec.neighbour) Put(&smpl, (uint16_t)v, 2);
  const uint32_t neighbour_end = (uint32_t)(smpl.size() / 2);
  PutZeros(&smpl, 2 * 46);

  Bytes ifil, isng(8, 0), inam(6, 0);
  Put(&ifil, 2, 2);
  Put(&ifil, 1, 2);
  memcpy(isng.data(), "EMU8000", 7);
  memcpy(inam.data(), "Tests", 5);

  Bytes phdr, pbag, pmod(10, 0), pgen, inst, ibag, imod(10, 0), igen, shdr;
  const uint16_t banks[] = {0, 128};
  for (int i = 0; i < 2; i++) {
    PutName(&phdr, i ? "Drums" : "Tone");
    Put(&phdr, 0, 2);         // program
    Put(&phdr, banks[i], 2);
    Put(&phdr, (uint32_t)i, 2);  // its bag
    Put(&phdr, 0, 4);
    Put(&phdr, 0, 4);
    Put(&phdr, 0, 4);
    Put(&pbag, (uint32_t)i, 2);  // its generator
    Put(&pbag, 0, 2);
    Put(&pgen, 41, 2);  // instrument 0
    Put(&pgen, 0, 2);
  }
  PutName(&phdr, "EOP");
  Put(&phdr, 0, 2);
  Put(&phdr, 0, 2);
  Put(&phdr, 2, 2);
  PutZeros(&phdr, 12);
  Put(&pbag, 2, 2);
  Put(&pbag, 0, 2);
  Put(&pgen, 0, 4);

  PutName(&inst, "Sample");
  Put(&inst, 0, 2);
  PutName(&inst, "EOI");
  Put(&inst, 1, 2);
  Put(&ibag, 0, 4);
  Put(&ibag, 1, 2);
  Put(&ibag, 0, 2);
  Put(&igen, 53, 2);  // sample 0
  Put(&igen, 0, 2);
  Put(&igen, 0, 4);

  PutSampleHeader(&shdr, "Sample", 0, sample_end, spec.sample_type);
  PutSampleHeader(&shdr, "Neighbour", neighbour_start, neighbour_end, spec.sample_type);
  PutName(&shdr, "EOS");
  PutZeros(&shdr, 26);

  Bytes body{'s', 'f', 'b', 'k'};
  for (const Bytes& part :
       {List("INFO", {Chunk("ifil", ifil), Chunk("isng", isng), Chunk("INAM", inam)}),
        List("sdta", {Chunk("smpl", smpl)}),
        List("pdta", {Chunk("phdr", phdr), Chunk("pbag", pbag), Chunk("pmod", pmod),
                      Chunk("pgen", pgen), Chunk("inst", inst), Chunk("ibag", ibag),
                      Chunk("imod", imod), Chunk("igen", igen), Chunk("shdr", shdr)})})
    body.insert(body.end(), part.begin(), part.end());
  return Chunk("RIFF", body);
}

// A 1 kHz tone, `frames` long, fading to nothing at its end, and a loud square wave.
inline std::vector<int16_t> Tone(int frames) {
  std::vector<int16_t> v((size_t)frames);
  for (int i = 0; i < frames; i++)
    v[(size_t)i] = (int16_t)(30000.0 * (1.0 - (double)i / frames) *
                             std::sin(2 * M_PI * 1000.0 * i / 44100.0));
  return v;
}
inline std::vector<int16_t> Square(int frames) {
  std::vector<int16_t> v((size_t)frames);
  for (int i = 0; i < frames; i++) v[(size_t)i] = (i / 20) % 2 ? 30000 : -30000;
  return v;
}

inline bool Write(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace sf2
