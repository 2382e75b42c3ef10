// Control panel of the headless language service, for tests. Every text comes back unchanged
// until a test gives a translation for it; HlReset forgets them all. Start does nothing.
#pragma once

// From now on `text` reads as `translation` (both copied).
void HlLocaleTranslate(const char* text, const char* translation);
