#pragma once
// The web view's context menu: French edit actions only.

#include <webkit2/webkit2.h>

namespace tovalin::shell {

// Replaces WebKit's menu by the edit actions it offers at the click, in its order and with its
// states, named in French: "Couper", "Copier", "Coller", "Tout sélectionner". Nothing else (no
// back, forward or reload, which would throw away a form being filled; no emoji or input
// method): where none of the four applies, no menu shows.
void keep_french_edit_menu(WebKitWebView* view);

}  // namespace tovalin::shell
