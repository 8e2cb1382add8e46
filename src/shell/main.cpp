// The program's entry: builds the application context, starts GTK, opens the main window, runs
// the start-up hook and then the main loop until the window closes.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "lib/dispatcher.hpp"
#include "lib/page_reply_limit.hpp"
#include "lib/startup.hpp"
#include "support/allocator.hpp"
#include "shell/app_context.hpp"
#include "shell/french_texts.hpp"
#include "shell/main_window.hpp"

namespace {

using namespace tovalin;

// The window's handle: its lists leave out the pictures that would take them beyond the largest
// reply. The tests' build may be given a lower limit, in bytes, to reach it with small files.
AppHandle window_app_handle() {
    AppHandle::ReplyLimit largest_reply = largest_page_reply;
#ifdef TOVALIN_AUTOMATION
    if (const char* limit = std::getenv("TOVALIN_TEST_LARGEST_REPLY"))
        largest_reply = [bytes = std::strtoull(limit, nullptr, 10)] { return std::uint64_t{bytes}; };
#endif
    AppHandle app = AppHandle::from_environment(std::move(largest_reply));
    app.leave_out_pictures_beyond_limit();
    return app;
}

// What the main loop works with once it is ready. Never destroyed: the process ends with _exit.
struct Running {
    const shell::AppContext& context;
    AppHandle app = window_app_handle();
    shell::MainWindow window{context};
    TaskRuntime* runtime = nullptr;
    Dispatcher* dispatcher = nullptr;
};

// The loop is ready: window first (its page is requested but served only once the loop runs
// again), then the start-up hook, which holds the main thread until the database is open.
gboolean on_loop_ready(gpointer data) {
    auto* running = static_cast<Running*>(data);
    running->window.create(running->app);
    running->runtime = new TaskRuntime();
    auto pool = setup_hook(running->app, *running->runtime);
    running->dispatcher = new Dispatcher(Env{std::move(pool), running->app}, *running->runtime);
    running->dispatcher->write_ascii_replies();
    running->dispatcher->hand_large_replies_in_pieces();
    running->window.set_dispatcher(*running->dispatcher);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    ignore_file_size_signal();
    allocator::return_large_blocks_at_once();
    auto context = shell::build_context_on_thread();
    // Before GTK starts (and its threads): the locale is set here, GTK's own call is turned off.
    gtk_disable_setlocale();
    shell::use_french_texts();
    shell::collect_whole_web_heaps();

    // --version answers without a window, so also where no display can be opened; an option
    // that GTK refuses still stops the start-up.
    gboolean version = FALSE;
    GOptionEntry options[] = {
        {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Affiche le nom et la version du programme", nullptr},
        {}};
    GError* error = nullptr;
    const bool started = gtk_init_with_args(&argc, &argv, nullptr, options, nullptr, &error);
    const bool refused = error && error->domain == G_OPTION_ERROR &&
                         (error->code == G_OPTION_ERROR_UNKNOWN_OPTION || error->code == G_OPTION_ERROR_BAD_VALUE);
    if (version && !refused) {
        std::printf("tovalin %.*s\n", static_cast<int>(context->config.version.size()),
                    context->config.version.data());
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (!started) {
        const std::string reason = error ? error->message : "cannot open the display";
        stop_start_up("Erreur lors du lancement de " + std::string(context->config.product_name) + ": " + reason);
    }
    auto* running = new Running{*context};
    g_idle_add_full(G_PRIORITY_HIGH, on_loop_ready, running, nullptr);
    gtk_main();

    // The window is closed: tasks still running are abandoned, and no destructor of ours or of a
    // library runs against them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
