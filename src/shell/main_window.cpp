#include "shell/main_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/bridge.hpp"
#include "shell/chosen_paths.hpp"
#include "shell/context_menu.hpp"
#include "shell/links.hpp"
#include "shell/offline.hpp"
#include "shell/page_replies.hpp"
#include "shell/permissions.hpp"
#include "shell/save_options.hpp"
#include "shell/script_answers.hpp"
#include "shell/user_acts.hpp"
#include "shell/widget_texts.hpp"
#include "support/text.hpp"

extern const std::span<const unsigned char> kWindowIconRgba;

namespace tovalin::shell {

namespace {

constexpr int kWindowIconSize = 32;
constexpr const char* kWebViewFolder = "webview";
// What the page may load or reach: the program's own files, and pictures given as data URLs; no
// other address, frame, plug-in or form target. A page that a script got into could send nothing out.
const std::string kContentSecurityPolicy = "default-src " + std::string(kScheme) + ":; img-src " +
                                           std::string(kScheme) + ": data:; form-action " + std::string(kScheme) +
                                           ":; base-uri " + std::string(kScheme) + ":; frame-ancestors 'none'";

// plugin:shell|open asked with no press of the user to answer.
constexpr std::string_view kOpenRefusedText =
    "Ouverture refusée : elle ne répond à aucun clic ni à aucune touche de l’utilisateur.";

// Owns one GObject reference.
template <typename T>
struct GRef {
    T* ptr = nullptr;
    GRef() = default;
    explicit GRef(T* adopted) : ptr(adopted) {}
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef() {
        if (ptr) g_object_unref(ptr);
    }
};

// The web view handed to commands (webview_navigate). It is only used on the main thread, while
// the window lives.
class PageWebView final : public WebView {
public:
    explicit PageWebView(WebKitWebView* view) : view_(view) {}
    Result<void> evaluate_script(const std::string& script) override {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    }

private:
    WebKitWebView* view_;
};

// The page parses replies as UTF-8 JSON: a file name chosen in the dialog need not be UTF-8, so
// ill-formed sequences go out as U+FFFD (nlohmann would throw on them otherwise).
Reply success(const json::Value& value) {
    return {true, value.dump(-1, ' ', false, json::Value::error_handler_t::replace)};
}
Reply failure(std::string_view text) { return {false, text::lossy_utf8(text)}; }

}  // namespace

// The screens a user leaves are held, for the page's collector, by small wrappers that outlive a
// few young collections; with generations they then wait for a full collection, which a heap of
// small wrappers seldom asks for, while the elements behind them hold hundreds of MiB. The heap
// itself is small, and screen changes were no slower for it (bench/soak.py --generations). A
// value given in the environment is kept.
void collect_whole_web_heaps() { g_setenv("JSC_useGenerationalGC", "false", FALSE); }

struct MainWindow::Impl {
    const AppContext& context;
    const AppHandle* app = nullptr;  // the program's folders, which outlive the window
    std::string nonce = new_bridge_nonce();
    Dispatcher* dispatcher = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<WebView> page_view;
    PageReplies replies{g_main_context_default()};
    ChosenPaths chosen_paths;  // what the save dialog answered, and the folders any path may name
    UserActs user_acts;        // the user's presses on the page, which the page may answer by an opening

    explicit Impl(const AppContext& c) : context(c) {}

    // --- page files ------------------------------------------------------------------------------

    static void serve_page(WebKitURISchemeRequest* request, gpointer self) {
        const auto* impl = static_cast<Impl*>(self);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        if (!is_own_origin(uri)) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "unknown host in %s", uri);
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto page = impl->context.pages.serve(webkit_uri_scheme_request_get_path(request));
        if (!page) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, page.error_text().c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        const auto size = static_cast<gint64>(page->body.size());
        auto* body = new std::string(std::move(page->body));
        GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, body);
        GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.ptr, size));
        webkit_uri_scheme_response_set_content_type(response.ptr, page->content_type.c_str());
        webkit_uri_scheme_response_set_status(response.ptr, 200, "OK");
        // The page's own requests (fetch) read the type from the header.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", page->content_type.c_str());
        soup_message_headers_replace(headers, "Content-Security-Policy", kContentSecurityPolicy.c_str());
        webkit_uri_scheme_response_set_http_headers(response.ptr, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response.ptr);
    }

    // --- bridge ----------------------------------------------------------------------------------

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        auto page_call = script_message_call(reply, jsc_value_get_context(value));
        if (!jsc_value_is_string(value)) {
            impl->replies.answer(std::move(page_call), failure(kMalformedMessageText));
            return TRUE;
        }
        char* text = jsc_value_to_string(value);
        auto call = read_bridge_message(text, impl->nonce);
        g_free(text);
        if (!call) {
            impl->replies.answer(std::move(page_call), failure(call.error_text()));
            return TRUE;
        }
        // The page that sent it must still be the application's own: the nonce only lives there,
        // and the view never shows another origin, but a call racing a navigation is refused too.
        const char* current = webkit_web_view_get_uri(impl->view);
        if (!current || !is_own_origin(current)) {
            impl->replies.answer(std::move(page_call),
                                 failure("Commande " + call->cmd + " refusée : la page n’est plus celle de l’application."));
            return TRUE;
        }
        if (call->cmd == kReplyPieceCommand) {
            impl->replies.ask(std::move(page_call), call->args);
            return TRUE;
        }
        impl->handle(std::move(*call), impl->replies.answer_later(std::move(page_call)));
        return TRUE;
    }

    void handle(BridgeCall call, std::function<void(Reply)> answer) {
        if (is_plugin_key(call.cmd)) {
            handle_plugin(call, std::move(answer));
            return;
        }
        if (!dispatcher) {
            answer(failure(Dispatcher::not_found_text(call.cmd)));
            return;
        }
        if (auto admitted = chosen_paths.admit(call.cmd, call.args); !admitted) {
            answer(failure(admitted.error_text()));
            return;
        }
        const std::string name = call.cmd;
        Call dispatched{std::move(call.cmd), std::move(call.args), page_view, answer};
        if (!dispatcher->dispatch_command(std::move(dispatched))) answer(failure(Dispatcher::not_found_text(name)));
    }

    void handle_plugin(const BridgeCall& call, std::function<void(Reply)> answer) {
        switch (plugin_command(call.cmd)) {
            case PluginCommand::not_allowed:
                answer(failure(acl_refusal_text(call.cmd)));
                return;
            case PluginCommand::not_provided:
                answer(failure(not_provided_text(call.cmd)));
                return;
            case PluginCommand::open_link:
                answer(open_link(call.args, user_acts));
                return;
            case PluginCommand::save_dialog: {
                auto options = read_save_options(call.args);
                if (!options) {
                    answer(failure(options.error_text()));
                    return;
                }
                show_save_dialog(*options, std::move(answer));
                return;
            }
        }
    }

    // --- opener ----------------------------------------------------------------------------------

    static Result<void> open_with_system(const std::string& uri) {
#ifdef TOVALIN_AUTOMATION
        // Tests name a file that records what would have been opened, so nothing is launched.
        if (const char* log = std::getenv("TOVALIN_TEST_OPEN_LOG")) {
            std::ofstream(log, std::ios::app) << uri << '\n';
            return {};
        }
#endif
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
            std::string text = error ? error->message : "cannot open " + uri;
            if (error) g_error_free(error);
            return fail(std::move(text));
        }
        return {};
    }

    // The page may have the system open a link only in answer to the user's own press.
    static Reply open_link(const json::Value& args, UserActs& acts) {
        const auto path = args.find("path");
        if (path == args.end() || !path->is_string())
            return failure("invalid args `path` for command `plugin:shell|open`: " +
                           json::invalid_type(path == args.end() ? json::Value() : *path, "a string").text);
        const std::string uri = path->get<std::string>();
        if (!is_openable_link(uri))
            return failure("Not allowed to open " + uri + ": only http, https and mailto links open with the system");
        if (!acts.answer(UserActs::Clock::now()))
            return failure(std::string(kOpenRefusedText));
        if (auto opened = open_with_system(uri); !opened) return failure(opened.error_text());
        return success(nullptr);
    }

    // --- save dialog -----------------------------------------------------------------------------

    struct PendingSave {
        Impl* impl;
        std::function<void(Reply)> answer;
    };

    // The page gets the chosen path as UTF-8 (a name that is not is given with U+FFFD), and may
    // name that text once to the commands that take a path.
    void answer_save(std::optional<std::string> chosen, const std::function<void(Reply)>& answer) {
        if (chosen) chosen = text::lossy_utf8(*chosen);
        chosen_paths.answered(chosen);
        answer(success(chosen ? json::Value(*chosen) : json::Value()));
    }

    void show_save_dialog(const SaveOptions& options, std::function<void(Reply)> answer) {
        auto folder = app ? save_dialog_folder(options, *app) : std::nullopt;
        // A dialog opens only in a folder that exists: the program's folder is made private, as its
        // commands make it; one that cannot be made leaves the toolkit's own choice.
        if (folder && !create_private_folder(*folder)) folder.reset();
#ifdef TOVALIN_AUTOMATION
        // Tests name a file whose content is the chosen path (empty: cancelled); the options
        // received, and the folder the dialog would open in, are written beside it.
        if (const char* answer_file = std::getenv("TOVALIN_TEST_SAVE_DIALOG")) {
            auto recorded = save_options_json(options);
            recorded["folder"] = folder ? json::Value(folder->string()) : json::Value();
            std::ofstream(std::string(answer_file) + ".options") << recorded.dump();
            std::ifstream in(answer_file);
            std::string chosen((std::istreambuf_iterator<char>(in)), {});
            while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
            answer_save(chosen.empty() ? std::nullopt : std::optional<std::string>(chosen), answer);
            return;
        }
#endif
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr, GTK_WINDOW(window),
                                        GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer", "_Annuler");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (folder) gtk_file_chooser_set_current_folder(chooser, folder->c_str());
        if (options.default_path) {
            if (g_path_is_absolute(options.default_path->c_str())) {
                gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
            } else {
                gtk_file_chooser_set_current_name(chooser, options.default_path->c_str());
            }
        }
        for (const auto& filter : options.filters) {
            GtkFileFilter* file_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(file_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(chooser, file_filter);  // takes the floating reference
        }
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        auto* pending = new PendingSave{this, std::move(answer)};
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                             std::unique_ptr<PendingSave> save(static_cast<PendingSave*>(data));
                             std::optional<std::string> chosen;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                     chosen = name;
                                     g_free(name);
                                 }
                             }
                             save->impl->answer_save(std::move(chosen), save->answer);
                             g_object_unref(d);
                         }),
                         pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
#ifdef TOVALIN_AUTOMATION
        if (std::getenv("TOVALIN_TEST_DIALOG_LOG"))
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, record_save_dialog, g_object_ref(dialog), g_object_unref);
#endif
    }

#ifdef TOVALIN_AUTOMATION
    // Tests read what the save dialog shows from the file that they name (the script dialogs'):
    // one JSON line with its title, the folder it opened in, its words and its name field.
    static gboolean record_save_dialog(gpointer native) {
        const char* title = gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(native));
        char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(native));
        json::Value record = {{"title", title ? title : ""}, {"folder", folder ? folder : ""}};
        g_free(folder);
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                record.update(visible_texts(GTK_WIDGET(item->data)));
        g_list_free(windows);
        std::ofstream(std::getenv("TOVALIN_TEST_DIALOG_LOG"), std::ios::app) << record.dump() << '\n';
        return G_SOURCE_REMOVE;
    }
#endif

    // --- the page's alerts and questions ---------------------------------------------------------

    // The page's alert, confirm and prompt show in the program's own modal dialog, titled like the
    // window, instead of WebKit's, whose title is the page's internal address. The page's script
    // waits until the dialog is closed; a question closed any other way than by OK answers no.
    // A before-unload question stays WebKit's: the page asks none.
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
        if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
#ifdef TOVALIN_AUTOMATION
        // WebDriver sees and answers only WebKit's own dialogs; tests that answer through the
        // driver ask for them.
        if (std::getenv("TOVALIN_TEST_WEBKIT_DIALOGS")) return FALSE;
#endif
        static_cast<Impl*>(self)->show_script_dialog(dialog);
        return TRUE;
    }

    // What a shown dialog answers to; the page gets its answer when the dialog is destroyed.
    struct ScriptAnswer {
        WebKitScriptDialog* dialog;
        GtkEntry* entry;
    };

    void show_script_dialog(WebKitScriptDialog* script_dialog) {
        const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script_dialog);
        const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
        GtkWidget* dialog = gtk_message_dialog_new(
            GTK_WINDOW(window), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
            webkit_script_dialog_get_message(script_dialog));
        gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(GTK_WINDOW(window)));
        GtkWidget* cancel =
            question ? gtk_dialog_add_button(GTK_DIALOG(dialog), "Annuler", GTK_RESPONSE_CANCEL) : nullptr;
        GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
        GtkEntry* entry = nullptr;
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
            entry = GTK_ENTRY(gtk_entry_new());
            gtk_entry_set_text(entry, webkit_script_dialog_prompt_get_default_text(script_dialog));
            g_signal_connect_swapped(entry, "activate", G_CALLBACK(+[](GtkDialog* d) {
                                         gtk_dialog_response(d, GTK_RESPONSE_OK);
                                     }),
                                     dialog);
            gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                             GTK_WIDGET(entry), FALSE, FALSE, 0);
            gtk_widget_show(GTK_WIDGET(entry));
        }
        // A question's default is the cautious answer: Enter on it answers Annuler.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), question ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
        gtk_widget_grab_focus(entry ? GTK_WIDGET(entry) : question ? cancel : ok);

        webkit_script_dialog_ref(script_dialog);
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                const auto* answer = static_cast<ScriptAnswer*>(data);
                const bool accepted = response == GTK_RESPONSE_OK;
                switch (webkit_script_dialog_get_dialog_type(answer->dialog)) {
                    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                        webkit_script_dialog_confirm_set_confirmed(answer->dialog, accepted);
                        break;
                    case WEBKIT_SCRIPT_DIALOG_PROMPT:
                        if (accepted)
                            webkit_script_dialog_prompt_set_text(answer->dialog, gtk_entry_get_text(answer->entry));
                        break;
                    default:
                        break;
                }
                gtk_widget_destroy(GTK_WIDGET(d));
            }),
            new ScriptAnswer{script_dialog, entry},
            // Runs when the dialog goes, answered or not (its window destroyed with the main one).
            +[](gpointer data, GClosure*) {
                std::unique_ptr<ScriptAnswer> answer(static_cast<ScriptAnswer*>(data));
                webkit_script_dialog_close(answer->dialog);
                webkit_script_dialog_unref(answer->dialog);
            },
            GConnectFlags(0));
#ifdef TOVALIN_AUTOMATION
        if (std::getenv("TOVALIN_TEST_DIALOG_LOG"))
            g_signal_connect_after(dialog, "map", G_CALLBACK(record_script_dialog), gtk_widget_get_parent(ok));
#endif
        gtk_widget_show(dialog);
    }

#ifdef TOVALIN_AUTOMATION
    // Tests read what a dialog shows from a file that they name: one JSON line per dialog, written
    // once it is on screen, with each button's label, state and place in the dialog.
    static void record_script_dialog(GtkWidget* dialog, gpointer button_box) {
        json::Value buttons = json::Value::array();
        GList* children = gtk_container_get_children(GTK_CONTAINER(button_box));
        for (GList* item = children; item; item = item->next) {
            GtkWidget* button = GTK_WIDGET(item->data);
            if (!GTK_IS_BUTTON(button) || !gtk_widget_get_visible(button)) continue;
            int x = 0, y = 0;
            gtk_widget_translate_coordinates(button, dialog, 0, 0, &x, &y);
            GtkAllocation size;
            gtk_widget_get_allocation(button, &size);
            buttons.push_back({{"label", gtk_button_get_label(GTK_BUTTON(button))},
                               {"default", static_cast<bool>(gtk_widget_has_default(button))},
                               {"focus", static_cast<bool>(gtk_widget_is_focus(button))},
                               {"x", x}, {"y", y}, {"width", size.width}, {"height", size.height}});
        }
        g_list_free(children);
        char* message = nullptr;
        g_object_get(dialog, "text", &message, nullptr);
        const json::Value record = {{"title", gtk_window_get_title(GTK_WINDOW(dialog))},
                                    {"message", message ? message : ""},
                                    {"modal", static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(dialog)))},
                                    {"buttons", buttons}};
        g_free(message);
        std::ofstream(std::getenv("TOVALIN_TEST_DIALOG_LOG"), std::ios::app) << record.dump() << '\n';
    }
#endif

    // --- navigation ------------------------------------------------------------------------------

    // The window shows only the application's own pages (and blank frames). A link to the web or a
    // mail address that the user follows opens with the system; every other navigation is refused.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string_view target = uri ? uri : "";
        const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (!new_window && (is_own_origin(target) || target == "about:blank" || target == "about:srcdoc")) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Only a link the user clicks, or activates with a key, opens with the system: WebKit gives
        // such a navigation the user's gesture and a mouse button (1 for a key). A click that a
        // script makes has no button, even in answer to the user's click elsewhere; a script that
        // sends the page elsewhere (webview_navigate included) is just refused.
        const bool followed_by_user =
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
            webkit_navigation_action_is_user_gesture(action) && webkit_navigation_action_get_mouse_button(action) != 0;
        if (followed_by_user && is_openable_link(target)) (void)open_with_system(std::string(target));
#ifdef TOVALIN_AUTOMATION
        // Tests name a file that records each navigation refused, so as to wait for the refusal.
        if (const char* log = std::getenv("TOVALIN_TEST_REFUSED_LOG"))
            std::ofstream(log, std::ios::app) << target << '\n';
#endif
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // The user's presses reach the view before WebKit takes them; they go on to the page.
    static gboolean on_press(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<Impl*>(self)->user_acts.pressed(UserActs::Clock::now());
        return FALSE;
    }
    static gboolean on_release(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<Impl*>(self)->user_acts.released(UserActs::Clock::now());
        return FALSE;
    }

    // --- creation --------------------------------------------------------------------------------

    static bool keep_compositing() {
#if defined(TOVALIN_KEEP_COMPOSITING)
        return true;
#elif defined(TOVALIN_AUTOMATION)
        // WebDriver's screenshots wait for a composited frame, which never comes without
        // compositing: tests that take them ask for it.
        return std::getenv("TOVALIN_TEST_COMPOSITING") != nullptr;
#else
        return false;
#endif
    }

    WebKitWebsiteDataManager* data_manager(const AppHandle& app) {
        // Local storage lives under the data folder, private to the user. When the folder cannot be
        // made, the start-up hook stops the process right after with the folder's error.
        auto data_dir = app.resolve_data_dir();
        if (data_dir) {
            const auto folder = *data_dir / kWebViewFolder;
            if (create_private_folder(folder) && create_private_folder(folder / "cache"))
                return webkit_website_data_manager_new("base-data-directory", folder.c_str(), "base-cache-directory",
                                                       (folder / "cache").c_str(), nullptr);
        }
        return webkit_website_data_manager_new_ephemeral();
    }

    // The page's collector runs when its own heap asks for it, and can leave a day's garbage (the
    // lists' replies, the screens left) in the web process between two collections, none of them
    // while the window stands idle. Past a third of this limit, checked
    // every few seconds, WebKit's memory-pressure handler collects and drops its caches; past half
    // of it, its code and back-forward cache too. It never ends the process.
    struct WebMemory {
        guint limit_mb = 0;  // 0: WebKit's own settings
        double conservative = 0;
        double strict = 0;
        double poll_seconds = 0;
        double kill = 0;
    };

    static WebMemory web_memory() {
        WebMemory settings{.limit_mb = 512, .conservative = 0.33, .strict = 0.5, .poll_seconds = 5};
#ifdef TOVALIN_AUTOMATION
        // Benchmarks compare other settings: "LIMIT_MB[:CONSERVATIVE:STRICT:POLL_SECONDS]", or 0
        // for WebKit's own.
        if (const char* text = std::getenv("TOVALIN_TEST_WEB_MEMORY")) {
            std::sscanf(text, "%u:%lf:%lf:%lf:%lf", &settings.limit_mb, &settings.conservative, &settings.strict,
                        &settings.poll_seconds, &settings.kill);
        }
#endif
        return settings;
    }

    static WebKitWebContext* web_context_of(WebKitWebsiteDataManager* manager) {
        const WebMemory memory = web_memory();
        if (memory.limit_mb == 0)
            return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
        WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, memory.limit_mb);
        webkit_memory_pressure_settings_set_strict_threshold(pressure, memory.strict);
        webkit_memory_pressure_settings_set_conservative_threshold(pressure, memory.conservative);
        webkit_memory_pressure_settings_set_kill_threshold(pressure, memory.kill);
        webkit_memory_pressure_settings_set_poll_interval(pressure, memory.poll_seconds);
        auto* web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                            "memory-pressure-settings", pressure, nullptr));
        webkit_memory_pressure_settings_free(pressure);
        return web_context;
    }

    void create(const AppHandle& handle) {
        app = &handle;
        chosen_paths = ChosenPaths(ChosenPaths::program_folders(handle));
        const WindowConfig& config = context.config.main_window;
        GRef<WebKitWebsiteDataManager> manager(data_manager(handle));
        WebKitWebContext* web_context = web_context_of(manager.ptr);
        webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_register_uri_scheme(web_context, std::string(kScheme).c_str(), serve_page, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        const std::string script = bridge_script(nonce);
        const std::string own_pages = std::string(kOrigin) + "/*";
        const char* allow_list[] = {own_pages.c_str(), nullptr};
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
        g_signal_connect(content, ("script-message-with-reply-received::" + std::string(kBridgeHandler)).c_str(),
                         G_CALLBACK(on_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content, std::string(kBridgeHandler).c_str(), nullptr);

        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        keep_offline(settings);
        // Forms and lists need no compositing: without it the first screen is drawn sooner and the
        // processes hold less memory (bench/startup.py compares with a build that keeps it).
        if (!keep_compositing())
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

#ifdef TOVALIN_AUTOMATION
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
        constexpr gboolean kAutomated = TRUE;
#else
        constexpr gboolean kAutomated = FALSE;
#endif
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            kAutomated, nullptr));
        g_object_unref(settings);
        g_object_unref(content);
        page_view = std::make_shared<PageWebView>(view);
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
        keep_french_edit_menu(view);
        for (const char* press : {"button-press-event", "key-press-event"})
            g_signal_connect(view, press, G_CALLBACK(on_press), this);
        for (const char* release : {"button-release-event", "key-release-event"})
            g_signal_connect(view, release, G_CALLBACK(on_release), this);

        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // A page that closes itself (or a driver closing the session) closes the window.
        g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
        gtk_window_set_title(GTK_WINDOW(window), std::string(config.title).c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
        gtk_widget_set_size_request(GTK_WIDGET(view), config.min_width, config.min_height);
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(kWindowIconRgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                   kWindowIconSize, kWindowIconSize, kWindowIconSize * 4, nullptr,
                                                   nullptr);
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
        gtk_widget_show_all(window);

        webkit_web_view_load_uri(view, (std::string(kOrigin) + "/" + std::string(config.page)).c_str());
    }

#ifdef TOVALIN_AUTOMATION
    // The automation session drives the main window's own view.
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(impl->context.config.product_name).c_str());
        webkit_application_info_set_version(info, 0, 1, 0);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) {
                             return static_cast<Impl*>(s)->view;
                         }),
                         impl);
    }
#endif
};

MainWindow::MainWindow(const AppContext& context) : impl_(std::make_unique<Impl>(context)) {}
MainWindow::~MainWindow() = default;

void MainWindow::create(const AppHandle& app) { impl_->create(app); }

void MainWindow::set_dispatcher(Dispatcher& dispatcher) {
    impl_->dispatcher = &dispatcher;
    impl_->replies.set_spawn([&dispatcher](std::function<void()> task) { dispatcher.spawn(std::move(task)); });
}

}  // namespace tovalin::shell
