// Message boxes and error reports.
#include "engine/frame/messages.h"

#include <cstdio>
#include <cstring>

#include "engine/frame/engine.h"
#include "engine/platform/clock.h"
#include "engine/platform/locale.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/window.h"

MessageState messages = {VEKLIB_NAME "  " VEKLIB_VERSION, MessageDefaultBox, 0, {}, 0, {}, 0, 0};

void MessageResetState() {
  messages = MessageState{};
  snprintf(messages.message_caption, sizeof messages.message_caption, "%s",
           VEKLIB_NAME "  " VEKLIB_VERSION);
  messages.message_hook = MessageDefaultBox;
}

void MessageDefaultBox(const char* text) {
  HWND owner = nullptr;
  if (engine.options & OPT_FULLSCREEN) {
    if (!engine.window) return;  // no owner yet: the box could hide behind the full screen
    owner = engine.window;
  }
  if (!window_driver) {  // a program without a window service: the text goes to stderr
    fprintf(stderr, "%s: %s", messages.message_caption, text);
    return;
  }
  window_driver->MessageBox(owner, text, messages.message_caption, MB_OK);
}

void SetMessageCaption(const char* caption, MessageOutputHook hook) {
  snprintf(messages.message_caption, sizeof messages.message_caption, "%s",
           caption ? caption : "");
  if (hook) messages.message_hook = hook;
}

const char* MessageCaption() { return messages.message_caption; }

// Writes the formatted text and CR LF into buf. The format is read in the user's language
// first (the arguments are not: names and figures stay as they come). A text too long for the
// buffer is cut so that CR LF still fits and no character is split, in the reading the text's
// bytes get everywhere (TextCutPrefix).
static void FormatMessageLine(char* buf, const char* format, va_list args) {
  const int limit = MSG_BUFFER_SIZE - 3;
  char full[MSG_BUFFER_SIZE + 1];
  int n = FormatText(full, sizeof full, PlatTranslate(format), args);
  if (n > limit) n = (int)TextCutPrefix(full, (size_t)n, (size_t)limit);
  memcpy(buf, full, (size_t)n);
  buf[n] = '\r';
  buf[n + 1] = '\n';
  buf[n + 2] = 0;
}

// Hands a finished text (CR LF included) to the hook and resets the frame clock.
static void OutputText(const char* text) {
  messages.message_hook(text);
  // A command-line tool links no clock service and has no frame clock to reset.
  if (clock_driver) ResetFrameClock();
}

// Room kept at the end of a batch message for "and N more".
enum { MSG_MORE_ROOM = 24 };

// Adds one line to the open batch, or counts it among those that do not fit.
static void BatchLine(const char* line, size_t length) {
  size_t used = strlen(messages.batch_text);
  const size_t separator = messages.batch_lines ? 2 : 0;
  // The first line is always shown, cut when it would not fit alone.
  const size_t room = sizeof messages.batch_text - MSG_MORE_ROOM - 3;
  if (messages.batch_lines == 0 && length > room) length = TextCutPrefix(line, length, room);
  if (messages.batch_more == 0 &&
      used + separator + length + MSG_MORE_ROOM + 3 <= sizeof messages.batch_text) {
    if (separator) memcpy(messages.batch_text + used, "\r\n", 2);
    memcpy(messages.batch_text + used + separator, line, length);
    messages.batch_text[used + separator + length] = 0;
    messages.batch_lines++;
  } else {
    messages.batch_more++;
  }
}

// A report about the current file: "<file>: <text>", gathered when a batch is open.
static void FileReport(const char* text) {
  messages.batch_file_reported = 1;
  char line[MSG_BUFFER_SIZE + MSG_FILE_NAME_SIZE + 2];
  size_t length = (size_t)snprintf(line, sizeof line, "%s: %s", messages.batch_file, text);
  if (length >= sizeof line) length = sizeof line - 1;
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) length--;
  line[length] = 0;
  if (messages.batch_depth > 0) {
    BatchLine(line, length);
    return;
  }
  if (length > MSG_BUFFER_SIZE - 3) length = TextCutPrefix(line, length, MSG_BUFFER_SIZE - 3);
  memcpy(line + length, "\r\n", 3);
  OutputText(line);
}

void ShowMessage(const char* format, ...) {
  char buf[MSG_BUFFER_SIZE];
  va_list ap;
  va_start(ap, format);
  FormatMessageLine(buf, format, ap);
  va_end(ap);
  if (messages.batch_file[0]) {
    FileReport(buf);
    return;
  }
  if (messages.batch_depth > 0) {  // a report of the batch that names no file: a line of its own
    BatchLine(buf, strlen(buf) - 2);
    return;
  }
  OutputText(buf);
}

void MessageBatchBegin() { messages.batch_depth++; }

void MessageBatchFile(const char* name) {
  messages.batch_file_reported = 0;
  if (!name) name = "";
  size_t n = strlen(name);
  if (n >= sizeof messages.batch_file) n = TextCutPrefix(name, n, sizeof messages.batch_file - 1);
  memcpy(messages.batch_file, name, n);
  messages.batch_file[n] = 0;
}

int MessageBatchFileReported() { return messages.batch_file_reported; }

void MessageBatchAdd(const char* name, const char* reason) {
  char saved[MSG_FILE_NAME_SIZE];
  memcpy(saved, messages.batch_file, sizeof saved);
  const int saved_reported = messages.batch_file_reported;
  MessageBatchFile(name && *name ? name : "?");
  FileReport(reason ? reason : "");
  memcpy(messages.batch_file, saved, sizeof saved);
  messages.batch_file_reported = saved_reported;
}

int MessageBatchEnd() {
  if (messages.batch_depth <= 0) return 0;
  if (--messages.batch_depth > 0) return 0;
  messages.batch_file[0] = 0;
  const int lines = messages.batch_lines + messages.batch_more;
  if (lines > 0) {
    char buf[MSG_BUFFER_SIZE];
    if (messages.batch_more > 0)
      FormatTextf(buf, sizeof buf, "%s\r\nand %d more\r\n", messages.batch_text,
                  messages.batch_more);
    else
      FormatTextf(buf, sizeof buf, "%s\r\n", messages.batch_text);
    messages.batch_text[0] = 0;
    messages.batch_lines = messages.batch_more = 0;
    OutputText(buf);
  }
  return lines;
}

int MessageBoxf(UINT type, const char* format, ...) {
  char buf[MSG_BUFFER_SIZE];
  va_list ap;
  va_start(ap, format);
  FormatMessageLine(buf, format, ap);
  va_end(ap);
  HWND owner = nullptr;
  if (engine.options & OPT_FULLSCREEN) {
    if (!engine.window) return 0;
    owner = engine.window;
  }
  if (!window_driver) {
    fprintf(stderr, "%s: %s", messages.message_caption, buf);
    return 0;
  }
  return window_driver->MessageBox(owner, buf, messages.message_caption, type);
}

void ReportDxError(const char* tag) {
  HRESULT r = last_result.load();
  ShowMessage("DirectX Failed(%s) %d(%x)", tag, r, r);
}

// wvsprintfA's conversions. Arguments are read as the types Windows passes them: 32-bit
// integers (int / unsigned) for d i u x X c, with or without the l prefix, and pointers for s.
int FormatText(char* buffer, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  size_t out = 0;
  auto put = [&](char c) {
    if (out + 1 < size) buffer[out++] = c;
  };
  for (const char* p = format; *p; p++) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    const char* start = p;
    p++;
    bool left = false, zero = false;
    while (*p == '-' || *p == '0' || *p == '#') {
      if (*p == '-') left = true;
      if (*p == '0') zero = true;
      p++;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int precision = -1;
    if (*p == '.') {
      p++;
      precision = 0;
      while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
    }
    if (*p == 'l' || *p == 'h') p++;
    char tmp[32];
    const char* text = tmp;
    size_t len = 0;
    switch (*p) {
      case 'd':
      case 'i': {
        int v = va_arg(args, int);
        len = (size_t)snprintf(tmp, sizeof tmp, "%d", v);
        break;
      }
      case 'u':
        len = (size_t)snprintf(tmp, sizeof tmp, "%u", va_arg(args, unsigned));
        break;
      case 'x':
        len = (size_t)snprintf(tmp, sizeof tmp, "%x", va_arg(args, unsigned));
        break;
      case 'X':
        len = (size_t)snprintf(tmp, sizeof tmp, "%X", va_arg(args, unsigned));
        break;
      case 'c':
        tmp[0] = (char)va_arg(args, int);
        len = 1;
        break;
      case 's': {
        text = va_arg(args, const char*);
        if (!text) text = "(null)";
        len = strlen(text);
        if (precision >= 0 && (size_t)precision < len) len = (size_t)precision;
        break;
      }
      case '%':
        tmp[0] = '%';
        len = 1;
        break;
      case 0:
        p--;  // a lone '%' at the end stands for itself
        tmp[0] = '%';
        len = 1;
        break;
      default:
        // Unknown conversion: the text stands as written.
        for (const char* q = start; q <= p; q++) put(*q);
        continue;
    }
    size_t pad = (size_t)width > len ? (size_t)width - len : 0;
    bool numeric = *p != 's' && *p != 'c';
    if (!left) {
      if (zero && numeric && len > 0 && text[0] == '-') {
        put('-');
        text++;
        len--;
        while (pad--) put('0');
      } else {
        while (pad--) put(zero && numeric ? '0' : ' ');
      }
      pad = 0;
    }
    for (size_t i = 0; i < len; i++) put(text[i]);
    while (pad--) put(' ');
  }
  buffer[out] = 0;
  return (int)out;
}

int FormatTextf(char* buffer, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = FormatText(buffer, size, format, ap);
  va_end(ap);
  return n;
}
