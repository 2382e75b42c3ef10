// For fixtures whose tests show or check reports: puts back what a report is made of as a program
// starts (the message caption, the output hook and the last result), so that later tests of the
// same process show their messages as boxes again and report their own results.
#pragma once
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"

namespace testmsg {

inline void RestoreReports() {
  SetMessageCaption(VEKLIB_NAME "  " VEKLIB_VERSION, MessageDefaultBox);
  last_result = 0;
}

}  // namespace testmsg
