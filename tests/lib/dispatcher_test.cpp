/*
 * Tests how a named call goes through the Dispatcher to a command and comes back as reply text.
 * Most tests use a small table of commands made here, each showing one behaviour: echoing,
 * throwing, giving broken bytes or telling its thread. The fixture's call() turns the callback
 * into a blocking wait, since task commands reply from the runtime. The last tests look at the
 * program's own command table and at the script that webview_navigate sends to a recording view.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/dispatcher.hpp"
#include "testing/fixtures.hpp"

namespace tovalin {
namespace {

struct Echo {
    std::string token;
};

}  // namespace

// A specialization has to stand in a namespace enclosing its template, so the unnamed namespace is
// closed before it and reopened after. It must also come before test_table, where
// payload_command<Echo> needs it.
template <>
struct json::Shape<Echo> {
    static constexpr std::string_view name = "EchoPayload";
    static constexpr auto fields = std::make_tuple(json::field("token", &Echo::token));
};

namespace {

// The token goes back as a JSON string, so the reply text has quotes around it and escapes inside.
CommandResult echo(const Env&, const Echo& payload) { return json::Reply(payload.token); }

std::vector<CommandEntry> test_table() {
    return {
        payload_command<Echo>("echo_payload", Runs::task, &echo),
        {"where_am_i", Runs::inline_on_main_thread,
         [](const Env&, const json::Arguments&, WebView*) -> CommandResult {
             // The thread's id is hashed to a number, which fits in a reply and can be compared
             // with the test's own thread.
             return json::Reply(std::hash<std::thread::id>()(std::this_thread::get_id()));
         }},
        {"throws_up", Runs::task,
         [](const Env&, const json::Arguments&, WebView*) -> CommandResult { throw std::runtime_error("boom"); }},
        // Text as a foreign database or the file system may give it: not UTF-8.
        {"odd_bytes", Runs::task,
         [](const Env&, const json::Arguments& args, WebView*) -> CommandResult {
             // Three outcomes: a value of the wrong type is returned as the reading failure, an
             // absent key counts as false, and true asks for the failure text.
             auto as_failure = args.optional<bool>("fail");
             if (!as_failure) return as_failure.error();
             if (as_failure->value_or(false)) return fail("Fichier \xe9t\xe9 introuvable");
             // The literal is split because a hex escape takes every hex digit after it: "\xffB"
             // would be read as one escape, not as a byte followed by B. The key ends in a lead
             // byte without its continuation, and the value is an encoded surrogate, which UTF-8
             // forbids.
             return json::Reply{{"name", std::string("A\xff"
                                                     "B")},
                                {std::string("k\xc3"), "\xed\xa0\x80"}};
         }},
        {"product_get", Runs::task,
         [](const Env&, const json::Arguments& args, WebView*) -> CommandResult {
             auto id = args.required<std::int64_t>("id");
             if (!id) return id.error();
             return json::Reply(*id);
         }},
    };
}

class DispatcherTest : public ::testing::Test {
protected:
    // Sends one call and waits for its reply. A name that isn't taken returns at once with the
    // not-found text, because waiting on the future would then never end.
    Reply call(const std::string& name, const std::string& args = "{}") {
        std::promise<Reply> reply;
        auto future = reply.get_future();
        // A promise can't be copied. Behind a shared_ptr the callback can be, and the promise
        // lives as long as any copy of the callback; the future taken above stays tied to it
        // through the move.
        auto shared = std::make_shared<std::promise<Reply>>(std::move(reply));
        const bool taken = dispatcher.dispatch_command(
            Call{name, json::Value::parse(args), nullptr, [shared](Reply r) { shared->set_value(std::move(r)); }});
        if (!taken) return {false, Dispatcher::not_found_text(name)};
        return future.get();
    }

    // Declared before the dispatcher, whose initializer uses it: members are built in the order of
    // their declaration.
    TaskRuntime runtime{4};
    Dispatcher dispatcher{Env{nullptr, AppHandle(std::nullopt)}, runtime, test_table()};
};

TEST_F(DispatcherTest, NameMatching) {
    struct Case {
        const char* name;
        bool found;
    };
    // A name must match whole and in its exact case. Neither a shared prefix nor one trailing
    // space is enough, and the two odd lengths fall just outside the 5 to 25 bytes of the real
    // names.
    const Case cases[] = {
        {"echo", false},                        // 4 bytes
        {"echo_payloadechopayload_xx", false},  // 26 bytes
        {"ECHO_PAYLOAD", false},
        {"echo_payload ", false},
        {"echo_payload", true},
        {"product_get", true},
    };
    for (const auto& c : cases) {
        auto replied = std::make_shared<std::promise<void>>();
        auto done = replied->get_future();
        // The arguments are empty, so both found commands reply with a reading failure. That is
        // enough here, as only the lookup is tested.
        const bool taken = dispatcher.dispatch_command(
            Call{c.name, json::Value::object(), nullptr, [replied](Reply) { replied->set_value(); }});
        EXPECT_EQ(taken, c.found) << c.name;
        if (taken) done.wait();  // the task reads the dispatcher's table, which ends with the test
    }
    EXPECT_EQ(call("Echo_payload").text, "Command Echo_payload not found");
}

TEST_F(DispatcherTest, RepliesCarryTheValueOrTheReadingFailure) {
    EXPECT_EQ(call("echo_payload", R"({"payload":{"token":"a\"b"}})").text, R"("a\"b")");
    auto missing = call("echo_payload");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text,
              "invalid args `payload` for command `echo_payload`: command echo_payload missing required key payload");
    auto wrong = call("product_get", R"({"id":"5"})");
    EXPECT_EQ(wrong.text, "invalid args `id` for command `product_get`: invalid type: string \"5\", expected i64");
    // A key the command doesn't read is ignored, while the text "5" above is refused rather than
    // converted to a number.
    EXPECT_EQ(call("product_get", R"({"id":5,"unknown":1})").text, "5");
}

TEST_F(DispatcherTest, RepliesAndFailureTextsAreAlwaysUtf8) {
    const std::string r = "\uFFFD";
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        std::string text;
    };
    // Each byte that can't be decoded becomes one U+FFFD, so the three bytes \xed\xa0\x80 give
    // three of them. In "\xe9t\xe9" both accented bytes are replaced and the t between them is
    // kept.
    const Case cases[] = {
        {"value and key", R"({})", true, "{\"name\":\"A" + r + "B\",\"k" + r + "\":\"" + r + r + r + "\"}"},
        {"failure text", R"({"fail":true})", false, "Fichier " + r + "t" + r + " introuvable"},
    };
    for (const auto& c : cases) {
        const Reply reply = call("odd_bytes", c.args);
        EXPECT_EQ(reply.ok, c.ok) << c.name;
        EXPECT_EQ(reply.text, c.text) << c.name;
        if (c.ok) {
            EXPECT_FALSE(json::Value::parse(reply.text, nullptr, false).is_discarded()) << c.name;
        }
    }
}

// The command throws inside a task, yet call() returns: the exception is turned into a reply with
// its what() text, and the callback still runs.
TEST_F(DispatcherTest, AnExceptionBecomesTheFailureText) {
    auto r = call("throws_up");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "boom");
}

TEST_F(DispatcherTest, InlineCommandsRunOnTheCallingThreadBeforeDispatchReturns) {
    std::optional<Reply> reply;
    // The callback captures a local by reference and the next line reads it without waiting, which
    // works only because an inline command replies before dispatch_command returns.
    ASSERT_TRUE(dispatcher.dispatch_command(
        Call{"where_am_i", json::Value::object(), nullptr, [&](Reply r) { reply = std::move(r); }}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->text, std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())));
}

TEST(CommandTable, HoldsEachNameOnceWithinTheNameBounds) {
    std::set<std::string_view> names;
    for (const auto& entry : command_table()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        // The bounds are those of the real names: "login" has 5 bytes and
        // "get_company_logo_data_url" has 25.
        EXPECT_GE(entry.name.size(), 5u);
        EXPECT_LE(entry.name.size(), 25u);
    }
}

TEST(CommandTable, TheFortyTwoCommandsAndWhereTheyRun) {
    // The five that touch no database run on the main thread; every other one is a task.
    const std::set<std::string_view> inline_commands = {"webview_navigate", "set_company_logo", "remove_company_logo",
                                                        "get_company_logo_path", "get_company_logo_data_url"};
    const std::set<std::string_view> task_commands = {
        "login", "logout", "check_session", "is_first_run", "create_initial_admin", "get_admin_profile",
        "update_admin_profile", "change_password", "products_list", "product_get", "product_create",
        "product_update", "product_set_image", "categories_list", "category_create", "category_update",
        "movements_list", "movement_entree", "movement_sortie", "movement_invalidate", "dashboard_stats",
        "dashboard_alerts", "report_export", "suppliers_list", "supplier_create", "supplier_update",
        "beneficiaries_list", "beneficiary_create", "beneficiary_update", "locations_list", "location_create",
        "location_update", "backup_create", "backup_list", "backup_restore", "get_company_name",
        "set_company_name"};
    // 5 inline names and 37 task names. A set drops duplicates, so a name written twice in a list
    // above would make the sum fall short.
    ASSERT_EQ(inline_commands.size() + task_commands.size(), 42u);
    std::set<std::string_view> seen;
    // This loop catches a command that is in neither list or runs in the wrong place; the loop
    // after it catches a listed name the table lacks. A new command therefore needs its list and
    // the total changed.
    for (const auto& entry : command_table()) {
        seen.insert(entry.name);
        if (inline_commands.contains(entry.name)) EXPECT_EQ(entry.runs, Runs::inline_on_main_thread) << entry.name;
        else EXPECT_TRUE(task_commands.contains(entry.name) && entry.runs == Runs::task) << entry.name;
    }
    for (const auto& names : {inline_commands, task_commands})
        for (auto name : names) EXPECT_TRUE(seen.contains(name)) << name << " is missing";
}

// Keeps each script instead of running it and reports success, so a test can compare the exact
// text.
class RecordingWebView : public WebView {
public:
    Result<void> evaluate_script(const std::string& script) override {
        scripts.push_back(script);
        return {};
    }
    std::vector<std::string> scripts;
};

TEST(WebviewNavigate, WritesTheAddressAsOneStringLiteral) {
    TaskRuntime runtime{1};
    Dispatcher dispatcher{Env{nullptr, AppHandle(std::nullopt)}, runtime};
    auto view = std::make_shared<RecordingWebView>();
    std::optional<Reply> reply;
    ASSERT_TRUE(dispatcher.dispatch_command(Call{"webview_navigate",
                                                 json::Value{{"url", "#/x\";alert(1);//\n"}}, view,
                                                 [&](Reply r) { reply = std::move(r); }}));
    ASSERT_TRUE(reply && reply->ok);
    EXPECT_EQ(reply->text, "null");
    ASSERT_EQ(view->scripts.size(), 1u);
    // The quote in the address is written as \" and the line feed as \n, so alert(1) stays text
    // inside the literal and the statement ends at the last quote.
    EXPECT_EQ(view->scripts[0], "window.location.href = \"#/x\\\";alert(1);//\\n\";");
}

}  // namespace
}  // namespace tovalin
