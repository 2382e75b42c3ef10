// Message boxes and error reports: every text the engine and the player show goes through here.
#pragma once
#include <cstdarg>
#include <cstddef>
#include "engine/platform/wintypes.h"

typedef void (*MessageOutputHook)(const char* text);

enum { MSG_CAPTION_SIZE = 32, MSG_BUFFER_SIZE = 512, MSG_FILE_NAME_SIZE = 161 };
// The frame's message state: the caption of every box and the hook texts go to, and the batch
// of file reports being gathered.
struct MessageState {
  char message_caption[MSG_CAPTION_SIZE];
  MessageOutputHook message_hook;
  int batch_depth;                       // open MessageBatchBegin calls
  char batch_file[MSG_FILE_NAME_SIZE];   // the file the reports are about ("" none), cut
  int batch_file_reported;               // a report about batch_file has been made
  char batch_text[MSG_BUFFER_SIZE];      // the lines gathered so far, CR LF between them
  int batch_lines;                       // lines in batch_text
  int batch_more;                        // lines that did not fit ("and N more")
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

// File reports a user can act on. MessageBatchFile names the file the following reports are
// about: each report then reads "<file>: <text>". Between MessageBatchBegin and the matching
// MessageBatchEnd (a command line, a drop, an open: batches nest, the outermost one counts)
// those reports are not shown one by one but gathered, and MessageBatchEnd shows them as one
// message, one line per report (a report naming no file too); lines that do not fit end it as
// "and N more".
void MessageBatchBegin();
// The file of the reports that follow; null or "" for none. Names are cut to 160 bytes.
void MessageBatchFile(const char* name);
// Whether a report about the current file was made since MessageBatchFile named it.
int MessageBatchFileReported();
// One report "<name>: <reason>" (through the batch when one is open, else shown at once).
void MessageBatchAdd(const char* name, const char* reason);
// Ends the batch; the outermost end shows the gathered lines as one message. Returns the
// number of lines it shows (0: nothing to show, or an inner end).
int MessageBatchEnd();

// wvsprintfA: %s %c %d %i %u %x %X with the l prefix, width, '-' and '0' flags; %% is a percent
// sign. Writes at most size - 1 bytes and a NUL; returns the length written.
int FormatText(char* buffer, size_t size, const char* format, va_list args);
int FormatTextf(char* buffer, size_t size, const char* format, ...);
