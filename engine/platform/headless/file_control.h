// Control panel of the headless file service, for tests. Files are the real files of the
// machine. Calls are recorded ("FileOpen <name>", "FileSize <bytes>", "FileRead <asked> <got>",
// "FileClose") and fail through HlFail with their names: FileOpen (the file cannot be opened),
// FileSize (its size cannot be taken), FileRead (the read stops after the number of bytes given
// as the result, 0 for none).
#pragma once

// Files opened and not yet closed.
int HlFilesOpen();
