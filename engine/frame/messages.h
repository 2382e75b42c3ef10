// Message boxes and error reports: every text the engine and the player show goes through here.
#pragma once
#include <cstdarg>
#include <cstddef>
#include "engine/platform/wintypes.h"

typedef void (*MessageOutputHook)(const char* text);

enum { MSG_CAPTION_SIZE = 32 };
// The frame's message state: the caption of every box and the hook texts go to.
struct MessageState {
  char message_caption[MSG_CAPTION_SIZE];
  MessageOutputHook message_hook;
};
extern MessageState messages;
// The caption "VekLib  v2.0009" and the message-box hook, as at process start.
void MessageResetState();

// Copies the caption (at most 31 bytes kept); a hook, when given, replaces the output hook.
void SetMessageCaption(const char* caption, MessageOutputHook hook);
const char* MessageCaption();
// The initial output hook: a message box with the caption (owned by the main window in full
// screen, dropped when that window does not exist yet).
void MessageDefaultBox(const char* text);
// Reads the format in the user's language (PlatTranslate; the arguments stay as they are),
// formats with wvsprintfA's rules, appends "\r\n", hands the text to the output hook and resets
// the frame clock.
void ShowMessage(const char* format, ...);
// Translates and formats the same way and shows a box of the given type directly (no hook, no
// clock reset).
int MessageBoxf(UINT type, const char* format, ...);
// "DirectX Failed(tag) <last result signed>(<last result hex>)".
void ReportDxError(const char* tag);

// wvsprintfA: %s %c %d %i %u %x %X with the l prefix, width, '-' and '0' flags; %% is a percent
// sign. Writes at most size - 1 bytes and a NUL; returns the length written.
int FormatText(char* buffer, size_t size, const char* format, va_list args);
int FormatTextf(char* buffer, size_t size, const char* format, ...);
