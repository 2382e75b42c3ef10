/*
 * Runs the player and small X tools as child processes and judges the player from outside, by its
 * window, its pixels and the WAV file it writes. Run carries nearly all of it: xdotool, xwininfo
 * and import go through it and block the caller under a deadline. A test starts the player and
 * then finds its window, because input and capture use the window id and geometry kept in Player;
 * after a resize the window must be found again. Dropping files forks a GTK helper that reports
 * back over a pipe.
 */
#include "e2e/support/e2e_support.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/display/text.h"
#include "engine/platform/font.h"

extern char** environ;

namespace e2e {

namespace {

const char* Display() {
  const char* d = getenv("DISPLAY");
  return d && *d ? d : ":99";
}

// The environment of the programs started: ours with DISPLAY set.
std::vector<char*> Environment() {
  // The returned pointers point into this static list and hold until the next call, which clears
  // it. They are taken after the last push_back, because growing the list moves the strings.
  static std::vector<std::string> strings;
  strings.clear();
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "DISPLAY=", 8) != 0) strings.emplace_back(*e);
  strings.push_back(std::string("DISPLAY=") + Display());
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> out;
  for (const std::string& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Collects stdout while waiting, because a program that fills the pipe would block and never exit.
// Returns -1 for a failed pipe or spawn, a signal or the deadline. `output` is set after a normal
// exit, whatever its code, and otherwise left as it was.
int Run(const std::vector<std::string>& args, std::string* output) {
  // Every tool runs under a deadline: a stuck X server must fail the test, not hang it.
  const int deadline_ms = 20000;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv = Argv(args), env = Environment();
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or the pipe would never report its end.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return -1;
  }
  std::string out;
  auto start = std::chrono::steady_clock::now();
  bool open = true, killed = false;
  int status = 0;
  for (;;) {
    if (open) {
      pollfd p = {fds[0], POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buffer[4096];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) out.append(buffer, (size_t)n);
        else open = false;
      }
    } else {
      SleepMs(10);
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (!killed && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(deadline_ms)) {
      // The loop goes on after the kill until waitpid has collected the child, so no zombie stays.
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  if (open) {
    char buffer[4096];
    ssize_t n;
    // The child's last output may still be in the pipe. A grandchild could hold the write end
    // open, so a blocking read might never return.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, (size_t)n);
  }
  close(fds[0]);
  if (killed || !WIFEXITED(status)) return -1;
  if (output) *output = out;
  return WEXITSTATUS(status);
}

// `timeout` ends an xwininfo that hangs on a silent server after 5 s, well before Run's own 20 s.
// A missing tool also counts as no display.
bool DisplayAvailable() { return Run({"timeout", "5", "xwininfo", "-root", "-display", Display()}) == 0; }

bool WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    SleepMs(50);
  }
}

bool StartPlayer(Player* player, const std::vector<std::string>& args, const std::string& directory) {
  return StartProgram(player, std::string(BUILD_DIR) + "/orvion", args, directory, {});
}

// The program's output goes to player.log in `directory`, emptied at each start. The caller has to
// end the child with WaitPlayer or KillPlayer.
bool StartProgram(Player* player, const std::string& program, const std::vector<std::string>& args,
                  const std::string& directory, const std::vector<std::string>& environment) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::string log = directory + "/player.log";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = Argv(all), env = Environment();
  std::vector<std::string> strings;
  for (char** e = env.data(); *e; e++) {
    std::string entry = *e;
    bool replaced = false;
    // Names are compared with their '=', so "A=1" replaces "A=0" but leaves "AB=2". An entry
    // therefore needs an '='; without one, npos + 1 is 0 and the empty prefix matches everything.
    for (const std::string& given : environment)
      replaced |= entry.compare(0, given.find('=') + 1, given, 0, given.find('=') + 1) == 0;
    if (!replaced) strings.push_back(entry);
  }
  for (const std::string& given : environment)
    if (given.back() != '=') strings.push_back(given);
  env.clear();
  for (std::string& e : strings) env.push_back(e.data());
  env.push_back(nullptr);
  int spawned = posix_spawn(&player->pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0;
}

// The window fields change only on success, so an earlier geometry survives a failed search.
// `waited` counts the pauses but not the xdotool runs, so the real time can exceed `timeout_ms`.
bool FindPlayerWindow(Player* player, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 100) {
    std::string ids;
    // Both conditions: xdotool matches any one of them by default.
    Run({"xdotool", "search", "--all", "--pid", std::to_string(player->pid), "--name", "Orvion v1.00 Quillon"},
        &ids);
    size_t at = 0;
    while (at < ids.size()) {
      size_t end = ids.find('\n', at);
      std::string id = ids.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? ids.size() : end + 1;
      if (id.empty()) continue;
      std::string shell;
      if (Run({"xdotool", "getwindowgeometry", "--shell", id}, &shell) != 0) continue;
      int x = 0, y = 0, w = 0, h = 0;
      for (const char* key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
        size_t p = shell.find(key);
        if (p == std::string::npos) continue;
        int v = atoi(shell.c_str() + p + strlen(key));
        if (key[0] == 'X') x = v;
        else if (key[0] == 'Y') y = v;
        else if (key[0] == 'W') w = v;
        else h = v;
      }
      // Windows too small for the 256 x 128 client area are passed over; CaptureClient relies on
      // this minimum when it copies rows.
      if (w >= 256 && h >= 128) {
        player->window = id;
        player->x = x, player->y = y, player->width = w, player->height = h;
        return true;
      }
    }
    SleepMs(100);
  }
  return false;
}

int WaitPlayer(Player* player, int timeout_ms) {
  for (int waited = 0; waited <= timeout_ms; waited += 50) {
    int status = 0;
    pid_t r = waitpid(player->pid, &status, WNOHANG);
    if (r == player->pid) {
      // The child has been collected and its number may be reused, so a later KillPlayer must find
      // nothing to kill.
      player->pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    SleepMs(50);
  }
  KillPlayer(player);
  return -1;
}

void KillPlayer(Player* player) {
  // kill with -1 would signal every process the user may signal, and with 0 the test's own process
  // group.
  if (player->pid <= 0) return;
  kill(player->pid, SIGKILL);
  waitpid(player->pid, nullptr, 0);
  player->pid = -1;
}

// Returns false, with `image` untouched, when the tool fails or the picture's size is not the one
// in `player`, as after a resize.
bool CaptureClient(const Player& player, Image* image) {
  char path[] = "/tmp/orvion-e2e-shot-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  // The rgb: prefix makes ImageMagick write bare samples without a header, so the file must hold
  // exactly width * height * 3 bytes.
  std::string target = std::string("rgb:") + path;
  bool ok = Run({"import", "-window", player.window, "-depth", "8", target}) == 0;
  std::vector<uint8_t> all;
  if (ok) {
    FILE* f = fopen(path, "rb");
    if (f) {
      uint8_t buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) all.insert(all.end(), buffer, buffer + n);
      fclose(f);
    }
  }
  remove(path);
  size_t expected = (size_t)player.width * (size_t)player.height * 3;
  if (!ok || all.size() != expected) return false;
  // The client area fills the window below the menu bar.
  image->width = 256;
  image->height = 128;
  image->rgb.assign((size_t)256 * 128 * 3, 0);
  // In a window 200 high the client area starts at row 72. From a wider window the leftmost 256
  // pixels are taken.
  int top = player.height - 128;
  for (int y = 0; y < 128; y++)
    memcpy(&image->rgb[(size_t)y * 256 * 3], &all[((size_t)(top + y) * (size_t)player.width) * 3],
           256 * 3);
  return true;
}

bool WaitForScreen(const Player& player, Image* image, const std::function<bool(const Image&)>& shows,
                   int timeout_ms) {
  return WaitUntil([&] { return CaptureClient(player, image) && shows(*image); }, timeout_ms);
}

bool SavePng(const Image& image, const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so this must be set before the writing calls. A
  // partly written file stays on the disk.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)image.width, (png_uint_32)image.height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; y++)
    png_write_row(png, const_cast<png_bytep>(&image.rgb[(size_t)y * (size_t)image.width * 3]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

void Click(const Player& player, int x, int y, int button) {
  // xdotool counts from the window's top, the caller from the client area's: in a window 148 high,
  // y = 5 becomes 25.
  int top = player.height - 128;
  Run({"xdotool", "mousemove", "--window", player.window, std::to_string(x), std::to_string(top + y),
       "click", std::to_string(button)});
}

void Key(const Player& player, const std::string& key) {
  Run({"xdotool", "windowfocus", "--sync", player.window});
  Run({"xdotool", "key", "--clearmodifiers", key});
}

namespace {

// The player's windows on the screen: its main window and its parts, and an open menu's popups.
int VisibleWindows(const Player& player) {
  std::string ids;
  Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(player.pid), "--name", ""}, &ids);
  int n = 0;
  for (char c : ids) n += c == '\n';
  return n;
}

}  // namespace

// An open menu is recognised by more visible windows than were counted first, so no menu should be
// open at the call. True means that the item's key was sent, not that the command ran.
bool MenuCommand(const Player& player, const std::string& menu_key, const std::string& item_key) {
  const int closed = VisibleWindows(player);
  // A key that reached the window before it could take it is sent again.
  for (int attempt = 0; attempt < 3; attempt++) {
    Run({"xdotool", "windowfocus", "--sync", player.window});
    Run({"xdotool", "key", "--clearmodifiers", menu_key});
    if (WaitUntil([&] { return VisibleWindows(player) > closed; }, 10000)) {
      Run({"xdotool", "key", "--clearmodifiers", item_key});
      return true;
    }
  }
  return false;
}

// --- The drag source ----------------------------------------------------------------------

namespace {

struct DragSource {
  std::vector<std::string> uris;
  // The helper's exit code: 2 until a drag has ended, then 0. Codes 3 and 4 mean a failed GTK
  // start and a failed report.
  int result = 2;
  int report = -1;                    // the pipe to the test
  GdkDragContext* context = nullptr;  // during the drag
  bool accepted = false;
};

void Report(DragSource* source, char byte) {
  // _exit, because this is a forked process: exit would run the test program's exit handlers and
  // flush its copied buffers.
  if (write(source->report, &byte, 1) != 1) _exit(4);
}

void DragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  DragSource* source = (DragSource*)user;
  std::vector<gchar*> uris;
  for (std::string& u : source->uris) uris.push_back(u.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

void DragBegin(GtkWidget*, GdkDragContext* context, gpointer user) { ((DragSource*)user)->context = context; }

// Also runs for a refused or cancelled drag, so 0 means ended, not dropped; DropFiles checks the
// acceptance separately. The context is cleared because the WatchAccept timer may still fire.
void DragEnd(GtkWidget*, GdkDragContext*, gpointer user) {
  ((DragSource*)user)->context = nullptr;
  ((DragSource*)user)->result = 0;
  gtk_main_quit();
}

// Reports once that the window under the pointer has accepted the drag (it chose an action).
gboolean WatchAccept(gpointer user) {
  DragSource* source = (DragSource*)user;
  if (source->context && !source->accepted && gdk_drag_context_get_selected_action(source->context)) {
    source->accepted = true;
    Report(source, 2);
  }
  return G_SOURCE_CONTINUE;
}

gboolean GiveUp(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// The helper process: a small window at (x, y) whose drag carries the files' URIs. Writes 1 to
// `report` once it is on the screen and 2 once a target has accepted the drag; exits 0 when a
// drag has ended.
[[noreturn]] void DragHelper(const std::vector<std::string>& paths, int x, int y, int report) {
  setenv("DISPLAY", Display(), 1);
  if (!gtk_init_check(nullptr, nullptr)) _exit(3);
  DragSource source;
  source.report = report;
  for (const std::string& p : paths) {
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (uri) source.uris.emplace_back(uri);
    g_free(uri);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "orvion-xdnd-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 64, 64);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target = {(gchar*)"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(DragDataGet), &source);
  g_signal_connect(box, "drag-begin", G_CALLBACK(DragBegin), &source);
  g_signal_connect(box, "drag-end", G_CALLBACK(DragEnd), &source);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  // The server has handled the window requests once this returns, so the test is not told to press
  // on a window still missing.
  gdk_display_sync(gdk_display_get_default());
  Report(&source, 1);
  g_timeout_add(20, WatchAccept, &source);
  g_timeout_add(120000, GiveUp, nullptr);  // longer than the test waits for it
  gtk_main();
  _exit(source.result);
}

}  // namespace

// Follows the helper's two reports: press after 1, release after 2. True needs both and the
// helper's exit code 0.
bool DropFiles(const Player& player, const std::vector<std::string>& paths, int x, int y) {
  const int source_x = 700, source_y = 300;
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    DragHelper(paths, source_x, source_y, fds[1]);
  }
  // With this copy closed, a helper that dies ends the pipe, and next_report gives 0 at once
  // instead of waiting.
  close(fds[1]);
  // The helper's next report, 0 when none came in time.
  auto next_report = [&](int timeout_ms) {
    pollfd p = {fds[0], POLLIN, 0};
    char byte = 0;
    return poll(&p, 1, timeout_ms) == 1 && read(fds[0], &byte, 1) == 1 ? byte : (char)0;
  };
  const bool ready = next_report(30000) == 1;
  bool accepted = false;
  if (ready) {
    // Press on the helper and move in steps onto the player's client area.
    int tx = player.x + x, ty = player.y + (player.height - 128) + y;
    int sx = source_x + 32, sy = source_y + 32;
    std::vector<std::string> cmd = {"xdotool", "mousemove", std::to_string(sx), std::to_string(sy),
                                    "mousedown", "1"};
    // With sx = 732 and tx = 110 the first step goes to 670 and the tenth exactly to 110. Press
    // and moves share one run, and the button stays down, which is how GTK sees a drag begin.
    for (int i = 1; i <= 10; i++) {
      cmd.insert(cmd.end(), {"mousemove", std::to_string(sx + (tx - sx) * i / 10),
                             std::to_string(sy + (ty - sy) * i / 10), "sleep", "0.05"});
    }
    Run(cmd);
    // Release once the player has accepted the drag. Meanwhile the pointer moves by a pixel
    // now and then, so that the drag keeps telling the player where it is.
    for (int i = 0; i < 100 && !accepted; i++) {
      accepted = next_report(200) == 2;
      if (!accepted) Run({"xdotool", "mousemove", std::to_string(tx + i % 2), std::to_string(ty)});
    }
    // Sent even without acceptance, so that the button does not stay down for later tests.
    Run({"xdotool", "mouseup", "1"});
  }
  close(fds[0]);
  int status = 0;
  if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000))
    return ready && accepted && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

// Returns -1 without a file, a full header or a rate, and 0 for a range not written yet. The times
// must not be negative, since they are cast to size_t.
double WavRms(const std::string& path, double from_s, double to_s, double* length_s) {
  std::vector<uint8_t> all;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) all.insert(all.end(), buffer, buffer + n);
  fclose(f);
  if (all.size() < 44) return -1;
  // 16-bit stereo at the rate of the header.
  uint32_t rate = all[24] | all[25] << 8 | all[26] << 16 | (uint32_t)all[27] << 24;
  if (rate == 0) return -1;
  // Counted from the file size, because the header's lengths may not be final. The division drops
  // a half-written frame.
  size_t frames = (all.size() - 44) / 4;
  if (length_s) *length_s = (double)frames / rate;
  // At 44100 Hz, 1.0 to 2.0 s covers frames 44100 to 88199, the first at byte 176444.
  size_t a = (size_t)(from_s * rate), b = (size_t)(to_s * rate);
  if (b > frames) b = frames;
  if (a >= b) return 0;
  double sum = 0;
  for (size_t i = a; i < b; i++)
    for (int c = 0; c < 2; c++) {
      int16_t s = (int16_t)(all[44 + i * 4 + (size_t)c * 2] | all[45 + i * 4 + (size_t)c * 2] << 8);
      sum += (double)s * s;
    }
  return std::sqrt(sum / (double)((b - a) * 2));
}

std::vector<uint8_t> TextMask(const std::string& text) {
  ReleaseFonts(0);
  // The player draws with the real fonts; so must the mask its screenshots are compared with.
  const FontDriver* saved = font_driver;
  // The driver is global, so it is changed just while the font is made and then put back.
  font_driver = &font_freetype;
  CreateTextFont(8, "Arial");
  font_driver = saved;
  std::vector<uint32_t> pixels(256 * 10, 0);
  TextPixels t = {(uint8_t*)pixels.data(), 256 * 4, 256, 10, {}, nullptr};
  t.format.dwFlags = DDPF_RGB;
  t.format.dwRGBBitCount = 32;
  t.format.dwRBitMask = 0xFF0000;
  t.format.dwGBitMask = 0xFF00;
  t.format.dwBBitMask = 0xFF;
  DrawTextPixels(&t, 0, 0, 0, 0xFFFFFFFF, -1, text.c_str(), DetectTextEncoding(text.c_str(), text.size()));
  ReleaseFonts(0);
  std::vector<uint8_t> mask(pixels.size());
  for (size_t i = 0; i < pixels.size(); i++) mask[i] = pixels[i] != 0;
  return mask;
}

// Pixels outside the mask are not looked at. Rows below the image are skipped, and a text without
// a lit pixel inside the image gives false. The image must be 256 wide and `line_y` not negative.
bool LineShows(const Image& image, int line_y, const std::string& text) {
  std::vector<uint8_t> mask = TextMask(text);
  int lit = 0;
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 256; x++) {
      if (!mask[(size_t)(y * 256 + x)] || line_y + y >= image.height) continue;
      const uint8_t* p = image.At(x, line_y + y);
      if (p[0] < 200 || p[1] < 200 || p[2] < 200) return false;
      lit++;
    }
  return lit > 0;
}

}  // namespace e2e
