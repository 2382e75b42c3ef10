// For fixtures that capture the messages their tests show: puts the message caption and output
// hook back to those a program starts with, so that later tests of the same process show their
// messages as boxes again.
#pragma once
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"

namespace testmsg {

inline void RestoreMessageOutput() {
  SetMessageCaption(VEKLIB_NAME "  " VEKLIB_VERSION, MessageDefaultBox);
}

}  // namespace testmsg
