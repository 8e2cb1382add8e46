#include "commands/registry.hpp"

namespace tovalin::commands {
namespace {

// Runs inline on the main thread, in the web view that sent the call. The address is written as a
// JSON string literal, so quotes or line breaks in it cannot break out of the script.
CommandResult webview_navigate(WebView* webview, const std::string& url) {
    if (!webview) return fail("no web view to navigate");
    const std::string script = "window.location.href = " + json::write(json::Reply(url)) + ";";
    if (auto r = webview->evaluate_script(script); !r) return r.error();
    return json::Reply(nullptr);
}

}  // namespace

std::vector<CommandEntry> navigation_commands() {
    return {{"webview_navigate", Runs::inline_on_main_thread,
             [](const Env&, const json::Arguments& args, WebView* webview) -> CommandResult {
                 auto url = args.required<std::string>("url");
                 if (!url) return url.error();
                 return webview_navigate(webview, *url);
             }}};
}

}  // namespace tovalin::commands
