// QIM encoding, little-endian: images of magic "Z2", palette count, width, height, four zero
// bytes, the palette and the pixels; several images behind a 4-byte header with their count.
#include "qimtool.h"

static void Put16(std::vector<uint8_t>* out, unsigned v) {
  out->push_back((uint8_t)(v & 0xFF));
  out->push_back((uint8_t)((v >> 8) & 0xFF));
}

std::vector<uint8_t> EncodeQim(const std::vector<IndexedImage>& images, bool multi) {
  std::vector<uint8_t> out;
  if (multi) {
    Put16(&out, 0);  // carries nothing; its first byte must not be "Z"
    Put16(&out, (unsigned)images.size());
  }
  for (const IndexedImage& image : images) {
    out.push_back('Z');
    out.push_back('2');
    Put16(&out, (unsigned)image.palette.size());
    Put16(&out, (unsigned)image.width);
    Put16(&out, (unsigned)image.height);
    for (int i = 0; i < 4; i++) out.push_back(0);
    for (uint16_t c : image.palette) Put16(&out, c);
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  }
  return out;
}
