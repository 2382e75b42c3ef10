// Text conversions between the engine's bytes and the window system's UTF-8.
#pragma once
#include <cstddef>
#include <string>

// Converts CP932 bytes to UTF-8 (menu texts inserted at run time come from the engine as CP932).
// Invalid sequences become U+FFFD.
std::string Cp932ToUtf8(const char* text);
// Texts reaching the window system: our own strings are UTF-8; bytes from elsewhere (file names,
// song titles) that are not valid UTF-8 are read as CP932.
std::string TextToUtf8(const char* text);
bool IsValidUtf8(const char* text, size_t length);
// Converts UTF-8 to CP932 where possible (unmappable characters become '?').
std::string Utf8ToCp932(const char* text);
