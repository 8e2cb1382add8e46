#pragma once
// The page's calls answered through WebKit's script-message replies, each answer a script value
// made in the script context of the message.

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "shell/page_replies.hpp"

namespace tovalin::shell {

// The call that a message of the page makes; it holds the reply and the script context until it is
// released (on the window's thread).
std::unique_ptr<PageCall> script_message_call(WebKitScriptMessageReply* reply, JSCContext* context);

// The script values of the answers (new references).
// A script string of the text's characters, made from its bytes in one copy.
JSCValue* script_string(JSCContext* context, std::string_view text);
// { pieces: id, marker }.
JSCValue* name_value(JSCContext* context, const KeptReplies::Name& name);
// { runs, last } and, when a segment in it holds an escape, escaped: runs is an array
// [segment, text, segment, text...], each text made straight from the kept text into its script
// value; last is true on the text's last piece; escaped lists the segments to read as JSON
// strings. Null for no piece (past the last).
JSCValue* piece_value(JSCContext* context, const KeptReplies::Piece* piece);

}  // namespace tovalin::shell
