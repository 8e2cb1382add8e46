#pragma once
// The main window: its web view, the private origin that serves the page files, the bridge and
// the navigation rules.

#include <memory>

#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"
#include "shell/app_context.hpp"

namespace tovalin::shell {

// Has the page's script collector, in the web processes the window will start, collect the whole
// heap at every collection. Call before any thread starts: it sets the program's environment,
// which WebKit hands to its processes.
void collect_whole_web_heaps();

class MainWindow {
public:
    explicit MainWindow(const AppContext& context);
    ~MainWindow();

    // Creates and shows the window; its web view starts loading the host page, which is served
    // once the main loop runs. Call after gtk_init.
    void create(const AppHandle& app);

    // From now on bridge calls of the program go to this dispatcher; before, they are unknown.
    void set_dispatcher(Dispatcher& dispatcher);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovalin::shell
