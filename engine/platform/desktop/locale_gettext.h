// The gettext language service's own settings.
#pragma once

// The directory holding <language>/LC_MESSAGES/orvion.mo, in place of the search beside the
// program (for tests, whose programs live apart from the catalogues); null goes back to the
// search. Applies from the next Start.
void LocaleGettextSetDirectory(const char* directory);
