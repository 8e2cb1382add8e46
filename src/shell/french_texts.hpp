#pragma once
// The words that the toolkit and the web view draw themselves (the save dialog, GLib's and
// WebKit's own texts) in French whatever the system's locale.

namespace tovalin::shell {

// Sets the program's locale from the environment, as GTK would, then asks translated libraries
// for French: LANGUAGE=fr over a UTF-8 message locale (under "C" the C library ignores LANGUAGE,
// and C.UTF-8 is built into it), and French dates where the system has a French locale (months
// in the save dialog's list). Numbers stay in the C form. Call once, before any other thread
// starts and before GTK starts, with GTK's own setlocale turned off.
void use_french_texts();

}  // namespace tovalin::shell
