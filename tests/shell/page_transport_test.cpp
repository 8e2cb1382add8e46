// The page's end of the bridge, in a script context of its own (JavaScriptCore without a window):
// the bridge's script reads large replies through the kept replies, from the script values the
// window makes of their pieces, and gets the same value as if it parsed the reply's text.

#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/kept_replies.hpp"
#include "shell/script_answers.hpp"
#include "shell/text_writer.hpp"

namespace tovalin::shell {
namespace {

using namespace std::chrono_literals;
using testing::TextWriter;

// The message handler, played here: postMessage answers from this test's host function, a failure
// as a rejection.
constexpr const char* kHandler = R"JS(
var window = globalThis;
window.webkit = { messageHandlers: { tovalin: { postMessage(message) {
  const answer = host(message);
  return answer !== null && typeof answer === 'object' && 'failure' in answer
    ? Promise.reject(answer.failure) : Promise.resolve(answer);
} } } };
)JS";

class ScriptPage {
public:
    explicit ScriptPage(KeptReplies::Limits limits) : kept_(limits), context_(jsc_context_new()) {
        g_autoptr(JSCValue) host = jsc_value_new_function(context_, "host", G_CALLBACK(&ScriptPage::host), this,
                                                          nullptr, JSC_TYPE_VALUE, 1, G_TYPE_STRING);
        jsc_context_set_value(context_, "host", host);
        evaluate(kHandler);
        evaluate(bridge_script(nonce_));
    }
    ~ScriptPage() { g_object_unref(context_); }

    // What the page's invoke of a command resolves with, as JSON.stringify writes it ("failed: " and
    // the failure when it rejects), the command's reply being `reply`, kept whole or written.
    std::string invoke(std::string reply, bool written) {
        reply_ = std::move(reply);
        written_ = written;
        evaluate("var outcome = 'unsettled'; window.__TOVALIN_INTERNALS__.invoke('products_list', {})"
                 ".then((value) => { outcome = JSON.stringify(value); }, (e) => { outcome = 'failed: ' + e; });");
        return text_of("outcome");
    }

    // The text as the page would have it parsed whole, as JSON.stringify writes it.
    std::string parsed(const std::string& text) {
        g_autoptr(JSCValue) value = jsc_value_new_string(context_, text.c_str());
        jsc_context_set_value(context_, "whole", value);
        return text_of("JSON.stringify(JSON.parse(whole))");
    }

private:
    void evaluate(const std::string& script) {
        g_autoptr(JSCValue) value = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
        if (JSCException* exception = jsc_context_get_exception(context_)) {
            ADD_FAILURE() << jsc_exception_report(exception);
            jsc_context_clear_exception(context_);
        }
    }

    std::string text_of(const char* expression) {
        g_autoptr(JSCValue) value = jsc_context_evaluate(context_, expression, -1);
        char* text = jsc_value_to_string(value);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }

    // A message of the page: the command gets its reply kept and named; each ask of a piece is
    // answered at once, the writing done on this thread as far as it needs.
    static JSCValue* host(const char* message, ScriptPage* page) {
        auto call = read_bridge_message(message, page->nonce_);
        if (!call) return page->failure(call.error_text());
        if (call->cmd != kReplyPieceCommand) {
            const auto name = page->written_ ? page->kept_.keep(std::make_shared<TextWriter>(page->reply_), {})
                                             : page->kept_.keep(page->reply_, {});
            return name_value(page->context_, name);
        }
        std::optional<KeptReplies::Answer> answer;
        page->kept_.ask(call->args["id"].get<std::string>(), call->args["index"].get<std::size_t>(), {},
                        [&](KeptReplies::Answer given) { answer = std::move(given); });
        while (!answer) {
            auto task = page->kept_.next_task();
            if (!task) return page->failure("unanswered");
            KeptReplies::write_pieces(*task, [&](KeptReplies::WrittenPiece w) { page->kept_.add_written(std::move(w)); });
        }
        if (answer->failure) return page->failure(*answer->failure);
        return piece_value(page->context_, answer->piece ? &*answer->piece : nullptr);
    }

    JSCValue* failure(const std::string& text) {
        JSCValue* value = jsc_value_new_object(context_, nullptr, nullptr);
        g_autoptr(JSCValue) message = jsc_value_new_string(context_, text.c_str());
        jsc_value_object_set_property(value, "failure", message);
        return value;
    }

    KeptReplies kept_;
    JSCContext* context_;
    std::string nonce_ = new_bridge_nonce();
    std::string reply_;
    bool written_ = false;
};

// A list like the products', in the page's ASCII form: names with escapes, long strings, nulls,
// empty strings, nested values, and a number of characters that puts piece ends everywhere.
std::string tricky_list() {
    std::string text = "[";
    for (int i = 0; i < 6; ++i) {
        if (i > 0) text += ",";
        text += R"({"product":{"id":)" + std::to_string(i) + R"(,"name":"Cl\u00e9 \"HB\" \\ n\u00b0 )" +
                std::to_string(i) + R"(","unit":"pi\u00e8ce","note":")" + std::string(i * 13, 'n') + R"("},)";
        text += R"("stock":7.5,"image_path":"/data/images/product_)" + std::to_string(i) + R"(.png",)";
        text += R"("image_data_url":)" +
                (i % 3 == 2 ? std::string("null") : "\"data:image/png;base64," + std::string(40 + i * 37, 'Q') + "\"");
        text += R"(,"k\"ey":[["",")" + std::string(i * 11, 'x') + R"(\/y"],{"e":""}]})";
    }
    return text + "]";
}

// For each piece size from 64 to 260 bytes, so that pieces end at every place of the text: the
// page's value is the parsed text, kept whole or written piece by piece.
TEST(PageTransport, ThePageGetsTheValueOfTheText) {
    const std::string text = tricky_list();
    for (const bool written : {true, false}) {
        for (std::size_t piece_bytes = 64; piece_bytes <= 260; ++piece_bytes) {
            ScriptPage page(KeptReplies::Limits{4, std::size_t{1} << 30, 60s, piece_bytes, 32, 2 * kPiecesAhead});
            const std::string expected = page.parsed(text);
            ASSERT_NE(expected, "undefined");
            EXPECT_EQ(page.invoke(text, written), expected) << (written ? "written" : "whole") << ", pieces of "
                                                             << piece_bytes;
        }
    }
}

}  // namespace
}  // namespace tovalin::shell
