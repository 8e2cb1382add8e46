/*
 * Turns the answers to a page's call into JavaScriptCore values and returns them through WebKit's
 * reply object. The value builders hand out new references; give takes such a reference over and
 * drops it once the reply has been returned. A failure skips the builders and goes back as an
 * error message.
 */
#include "shell/script_answers.hpp"

#include "support/text.hpp"

namespace tovalin::shell {

namespace {

class ScriptMessageCall final : public PageCall {
public:
    // Takes its own reference on both objects, so they stay alive until the destructor releases
    // them, however long the answer takes.
    ScriptMessageCall(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

    ~ScriptMessageCall() override {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }

    // The page parses replies as UTF-8: a failure may quote a file name that is not.
    void fail(const std::string& text) override {
        webkit_script_message_reply_return_error_message(reply_, text::lossy_utf8(text).c_str());
    }

    void give_text(std::string_view json) override { give(script_string(context_, json)); }
    void give_name(const KeptReplies::Name& name) override { give(name_value(context_, name)); }
    void give_piece(const KeptReplies::Piece* piece) override { give(piece_value(context_, piece)); }

private:
    void give(JSCValue* adopted) {
        // Adopts the builder's reference, so a value passed here must not be released again by the
        // caller.
        g_autoptr(JSCValue) value = adopted;
        webkit_script_message_reply_return_value(reply_, value);
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace

std::unique_ptr<PageCall> script_message_call(WebKitScriptMessageReply* reply, JSCContext* context) {
    return std::make_unique<ScriptMessageCall>(reply, context);
}

// An ASCII text stays one byte a character (made from a C string, it would pass through two bytes a
// character first).
JSCValue* script_string(JSCContext* context, std::string_view text) {
    // Wraps the text without copying it, so its memory must stay valid until the script string is
    // made. The size travels with it, so the view needs no NUL at its end.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

JSCValue* name_value(JSCContext* context, const KeptReplies::Name& name) {
    JSCValue* value = jsc_value_new_object(context, nullptr, nullptr);
    // Setting a property takes no reference away from the caller, so these locals release their
    // own at the end.
    g_autoptr(JSCValue) id = jsc_value_new_string(context, name.id.c_str());
    g_autoptr(JSCValue) marker = jsc_value_new_string(context, name.marker.c_str());
    jsc_value_object_set_property(value, "pieces", id);
    jsc_value_object_set_property(value, "marker", marker);
    return value;
}

JSCValue* piece_value(JSCContext* context, const KeptReplies::Piece* piece) {
    if (!piece) return jsc_value_new_null(context);
    // G_TYPE_NONE ends the argument list at once, which makes an empty array.
    g_autoptr(JSCValue) runs = jsc_value_new_array(context, G_TYPE_NONE);
    guint at = 0;
    for (const auto& run : piece->runs) {
        g_autoptr(JSCValue) segment = jsc_value_new_number(context, static_cast<double>(run.segment));
        g_autoptr(JSCValue) text = script_string(context, run.bytes);
        // Each run takes two places: runs of segments 4 and 7 fill indexes 0 to 3 as 4, text, 7,
        // text.
        jsc_value_object_set_property_at_index(runs, at++, segment);
        jsc_value_object_set_property_at_index(runs, at++, text);
    }
    g_autoptr(JSCValue) last = jsc_value_new_boolean(context, piece->last);
    JSCValue* value = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_set_property(value, "runs", runs);
    jsc_value_object_set_property(value, "last", last);
    // Without escapes the property is left out altogether, so the page must not expect an empty
    // array.
    if (!piece->escaped.empty()) {
        g_autoptr(JSCValue) escaped = jsc_value_new_array(context, G_TYPE_NONE);
        for (guint i = 0; i < piece->escaped.size(); ++i) {
            g_autoptr(JSCValue) segment = jsc_value_new_number(context, static_cast<double>(piece->escaped[i]));
            jsc_value_object_set_property_at_index(escaped, i, segment);
        }
        jsc_value_object_set_property(value, "escaped", escaped);
    }
    return value;
}

}  // namespace tovalin::shell
