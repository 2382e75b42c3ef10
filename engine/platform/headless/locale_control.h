// Control panel of the headless language service, for tests. Every text comes back unchanged
// until a test gives a translation for it; HlReset forgets them all. Start does nothing. A text
// with a number takes its singular for 1 and its plural otherwise, then that form's translation.
#pragma once

// From now on `text` reads as `translation` (both copied).
void HlLocaleTranslate(const char* text, const char* translation);
