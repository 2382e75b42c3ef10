// Reports left by platform threads until the UI thread shows them.
#include "engine/platform/posted_reports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
enum { REPORT_SLOTS = 4, REPORT_SIZE = 512 };

struct PostedReports {
  std::mutex lock;
  char texts[REPORT_SLOTS][REPORT_SIZE];
  int first = 0, count = 0;
  bool exit_hook = false;
};
PostedReports& Reports() {
  static PostedReports* reports = new PostedReports;  // never destroyed: posted from threads
  return *reports;
}

// Reports nobody showed are not lost with the process.
void PrintLeftReports() {
  char text[REPORT_SIZE];
  while (PlatTakeReport(text, sizeof text)) fprintf(stderr, "%s\n", text);
}
}  // namespace

void PlatPostReport(const char* text) {
  PostedReports& r = Reports();
  std::lock_guard<std::mutex> g(r.lock);
  if (!r.exit_hook) {
    r.exit_hook = true;
    std::atexit(PrintLeftReports);
  }
  if (r.count == REPORT_SLOTS) return;
  char* slot = r.texts[(r.first + r.count) % REPORT_SLOTS];
  snprintf(slot, REPORT_SIZE, "%s", text ? text : "");
  r.count++;
}

int PlatTakeReport(char* text, size_t size) {
  PostedReports& r = Reports();
  std::lock_guard<std::mutex> g(r.lock);
  if (r.count == 0) return 0;
  if (text && size) snprintf(text, size, "%s", r.texts[r.first]);
  r.first = (r.first + 1) % REPORT_SLOTS;
  r.count--;
  return 1;
}
