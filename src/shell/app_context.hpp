#pragma once
// The application context: the compiled-in configuration and the table of page files, built once
// before the window exists.

#include <memory>
#include <string_view>

#include "lib/app_handle.hpp"
#include "shell/page_table.hpp"

namespace tovalin::shell {

struct WindowConfig {
    std::string_view label = "main";
    std::string_view page = "index.html";
    std::string_view title = "Tovalin";
    int width = 1280, height = 800;  // inner size, logical pixels
    int min_width = 900, min_height = 600;
};

struct AppConfig {
    std::string_view product_name = "Tovalin";
    std::string_view version = TOVALIN_VERSION;  // the project's, from CMake
    std::string_view identifier = kApplicationIdentifier;
    WindowConfig main_window;
};

struct AppContext {
    AppConfig config;
    PageTable pages{embedded_page_files()};
};

// Builds the context on a thread named "app-context" with an 8 MiB stack and waits for it. Stops
// the process with exit code 101 when the thread cannot be started or the building fails.
std::unique_ptr<AppContext> build_context_on_thread();

}  // namespace tovalin::shell
