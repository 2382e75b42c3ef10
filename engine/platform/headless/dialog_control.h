// Control panel of the headless file chooser, for tests. Each ChooseFiles call takes the next
// scripted answer: the paths it hands over in order, or no paths (the user cancelled); with
// nothing scripted the dialog is cancelled. Calls are recorded ("DialogChoose kind=0 filters=3
// title=Open suggested=x" and "DialogRecent <path>") and ChooseFiles fails through HlFail
// "DialogChoose" (no dialog can be shown: nothing is handed over and the scripted answer stays).
#pragma once
#include <string>
#include <vector>

void HlDialogScript(const std::vector<std::string>& paths);
// Scripted answers not yet taken.
int HlDialogPending();
// The paths AddRecent received, in order.
std::vector<std::string> HlRecentFiles();
