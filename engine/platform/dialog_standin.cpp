// The file chooser service's pointer, until its bindings join (see dialog.h).
#include "engine/platform/dialog.h"

const DialogDriver* dialog_driver = nullptr;
