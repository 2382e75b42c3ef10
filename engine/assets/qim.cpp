// The QIM reader. Every size and count in a file is checked against the bytes loaded before
// anything is read: a header that claims more than the file holds is "QIM illegal header".
#include "engine/assets/qim.h"

#include "engine/display/display_links.h"
#include "engine/frame/engine.h"
#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"

static uint16_t Read16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

size_t QimImageSize(const uint8_t* image, size_t available) {
  if (!image || available < QIM_HEADER_SIZE) return 0;
  const size_t colours = Read16(image + 2);
  const size_t width = Read16(image + 4), height = Read16(image + 6);
  if (colours > QIM_MAX_COLOURS) return 0;
  const size_t size = QIM_HEADER_SIZE + 2 * colours + width * height;  // at most 4 GiB + 524
  return size <= available ? size : 0;
}

int LoadImage(const uint8_t* image, size_t available, IDirectDrawPalette** holder, DWORD flags) {
  if (QimImageSize(image, available) == 0) {
    ShowMessage("QIM illegal header");
    return 0;
  }
  const int colours = Read16(image + 2);
  const int width = Read16(image + 4), height = Read16(image + 6);
  const uint8_t* palette_data = image + QIM_HEADER_SIZE;
  const uint8_t* pixels = palette_data + 2 * colours;
  if (colours != 0 && !(flags & QIM_KEEP_PALETTE)) {
    if (*holder) {
      ddraw_driver->Release(*holder);
      *holder = nullptr;
    }
    // The entries are little-endian on disk; copied so that no unaligned 16-bit reads happen.
    uint16_t entries[QIM_MAX_COLOURS];
    for (int i = 0; i < colours; i++) entries[i] = Read16(palette_data + 2 * i);
    // No palette object is also the answer for RGB formats; only a reported failure leaves a
    // result behind.
    last_result = DD_OK;
    *holder = CreatePaletteFromImage(entries, colours);
    if (!*holder && last_result != DD_OK) return 0;
  }
  IDirectDrawSurface* surface = CreateImageSurface(pixels, width, height, width);
  if (!surface) return 0;
  return RegisterTexture(surface, *holder, flags) ? 1 : 0;
}

int LoadImageFile(const char* name, DWORD flags) {
  uint8_t* file = LoadFile(name);
  if (!file) {
    FileReportOpenError(name);
    return 0;
  }
  const size_t size = LoadedSize(file);
  size_t offset = 0;
  int count = 1;
  if (size == 0 || file[0] != 'Z') {
    if (size < 4) {
      ShowMessage("QIM illegal header");
      PoolFree(file);
      return 0;
    }
    count = Read16(file + 2);
    offset = 4;
  }
  IDirectDrawPalette* holder = nullptr;
  int loaded = 0;
  for (; loaded < count; loaded++) {
    const uint8_t* image = file + offset;
    const size_t available = size - offset;
    if (available < 2 || Read16(image) != QIM_MAGIC) {
      ShowMessage("QIM illegal header");
      break;
    }
    if (!LoadImage(image, available, &holder, flags)) break;
    offset += QimImageSize(image, available);
  }
  PoolFree(file);
  if (holder) ddraw_driver->Release(holder);
  return loaded == count ? count : 0;
}
