#pragma once
// The web view's settings that keep it off the network.
//
// The page's content security policy refuses every request to another address, but WebKit reaches
// the network of itself in ways no policy covers: a link hint (<link rel=preconnect>, dns-prefetch,
// prefetch) and every navigation the page starts, which WebKit connects to ahead of the program's
// decision on it, each looked up and connected to a name the page chose. The program works offline
// by design: these are turned off.

#include <webkit2/webkit2.h>

namespace tovalin::shell {

void keep_offline(WebKitSettings* settings);

}  // namespace tovalin::shell
