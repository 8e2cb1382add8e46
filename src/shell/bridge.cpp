#include "shell/bridge.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace tovalin::shell {

namespace {

// Everything the script uses is taken before any page script runs, and the object is frozen and
// not writable, so the page cannot swap it. JSON.stringify leaves out keys whose value is
// undefined; a rejection always carries a string. A large reply comes as { pieces: name }: its
// text is asked for piece by piece under that name until an empty piece ends it.
constexpr std::string_view kScriptTemplate = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const nonce = @NONCE@;
  const text = (failure) =>
    typeof failure === 'string' ? failure
      : failure !== null && typeof failure === 'object' && 'message' in failure ? String(failure.message)
      : String(failure);
  const invoke = (cmd, args) => {
    let message;
    try {
      message = stringify({ nonce, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (failure) {
      return Promise.reject(text(failure));
    }
    const pieces = async (name) => {
      const message = stringify({ nonce, cmd: '.reply', args: { id: name } });
      let whole = '';
      for (;;) {
        const piece = await post(message);
        if (typeof piece !== 'string') throw 'malformed reply';
        if (piece === '') return parse(whole);
        whole += piece;
      }
    };
    const read = (reply) => typeof reply === 'string' ? parse(reply) : pieces(reply.pieces);
    return post(message).then(read).catch((failure) => { throw text(failure); });
  };
  Object.defineProperty(window, '__TOVALIN_INTERNALS__', {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";

void replace(std::string& text, std::string_view mark, const std::string& with) {
    const auto at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), with);
}

}  // namespace

std::string bridge_script(std::string_view nonce) {
    std::string script(kScriptTemplate);
    replace(script, "@HANDLER@", json::Value(std::string(kBridgeHandler)).dump());
    replace(script, "@NONCE@", json::Value(std::string(nonce)).dump());
    return script;
}

std::string new_bridge_nonce() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source for the bridge");
    std::string hex;
    for (unsigned char b : bytes) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return hex;
}

Result<BridgeCall> read_bridge_message(std::string_view message, std::string_view nonce) {
    const json::Value value = json::Value::parse(message, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return fail("malformed bridge message");
    const auto sent_nonce = value.find("nonce");
    if (sent_nonce == value.end() || !sent_nonce->is_string() ||
        sent_nonce->get_ref<const std::string&>().size() != nonce.size() ||
        CRYPTO_memcmp(sent_nonce->get_ref<const std::string&>().data(), nonce.data(), nonce.size()) != 0)
        return fail("bridge call refused: it does not come from the application's page");
    const auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string()) return fail("malformed bridge message");
    const auto args = value.find("args");
    if (args == value.end() || !args->is_object())
        return fail("invalid args for command " + cmd->get<std::string>() + ": the arguments must be a JSON object");
    return BridgeCall{cmd->get<std::string>(), *args};
}

}  // namespace tovalin::shell
