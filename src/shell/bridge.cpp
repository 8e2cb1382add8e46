#include "shell/bridge.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

#include "support/json_nesting.hpp"

namespace tovalin::shell {

namespace {

// Everything the script uses is taken before any page script runs, and the object is frozen and
// not writable, so the page cannot swap it. JSON.stringify leaves out keys whose value is
// undefined; a rejection always carries a string, in French since the screens show it. A large
// reply comes as { pieces: name, marker }: its pieces are asked for by number under that name,
// kPiecesAhead at a time so that the program makes the next ones while the page takes one in,
// until the piece that says it is the last; asks already sent past it are let be. Each piece is
// { runs, last, escaped }, runs an array [segment, text, ...] of runs of the reply's segments: the
// JSON text around the string values given apart (even segments) and those strings' characters
// (odd ones); escaped, when given, the odd segments whose characters hold an escape, which are read
// as JSON strings. The text around is parsed with a marker string in each string's place, which the
// string then replaces in a walk of the parsed value (a reviver given to JSON.parse took 0.3 s
// longer on a list of 223 MB). The marker is made longer until no segment of the text around holds
// it.
constexpr std::string_view kScriptTemplate = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const all = Promise.all.bind(Promise);
  const isArray = Array.isArray;
  const keys = Object.keys;
  const define = Object.defineProperty;
  const slice = Function.prototype.call.bind(String.prototype.slice);
  const includes = Function.prototype.call.bind(String.prototype.includes);
  const RangeErrorType = RangeError;
  const nonce = @NONCE@;
  const ahead = @AHEAD@;
  const unsendable = 'Arguments impossibles à transmettre au programme.';
  const unreadable = 'Réponse du programme illisible.';
  const tooLarge = 'Réponse du programme trop volumineuse pour la page.';
  const text = (failure) =>
    typeof failure === 'string' ? failure
      : failure !== null && typeof failure === 'object' && 'message' in failure ? String(failure.message)
      : String(failure);
  const pieces = async ({ pieces: name, marker }) => {
    if (typeof name !== 'string' || typeof marker !== 'string') throw unreadable;
    const got = [], escapes = [], failed = [];
    let next = 0, last = Infinity, stop = false;
    const asker = async () => {
      while (!stop && next <= last) {
        const index = next++;
        let piece;
        try {
          piece = await post(stringify({ nonce, cmd: '.reply', args: { id: name, index } }));
        } catch (failure) {
          failed[index] = text(failure);
          stop = true;
          return;
        }
        if (piece === null) return;
        if (typeof piece !== 'object' || !isArray(piece.runs) || piece.runs.length % 2 !== 0 ||
            (piece.escaped !== undefined && !isArray(piece.escaped))) throw unreadable;
        got[index] = piece.runs;
        escapes[index] = piece.escaped;
        if (piece.last === true) last = index;
      }
    };
    const askers = [];
    for (let i = 0; i < ahead; i++) askers[i] = asker();
    await all(askers);
    if (last === Infinity) {
      for (let i = 0; i < failed.length; i++) if (failed[i] !== undefined) throw failed[i];
      throw unreadable;
    }
    const segments = [];
    for (let i = 0; i <= last; i++) {
      const piece = got[i];
      if (piece === undefined) throw failed[i] !== undefined ? failed[i] : unreadable;
      for (let j = 0; j < piece.length; j += 2) {
        const segment = piece[j], run = piece[j + 1];
        if (typeof run !== 'string' || typeof segment !== 'number' || segment > segments.length) throw unreadable;
        segments[segment] = segment === segments.length ? run : segments[segment] + run;
      }
    }
    for (let i = 0; i <= last; i++) {
      const escaped = escapes[i];
      if (escaped === undefined) continue;
      for (let j = 0; j < escaped.length; j++) {
        const segment = escaped[j];
        if (typeof segment !== 'number' || segment % 2 !== 1 || segment >= segments.length) throw unreadable;
        segments[segment] = parse('"' + segments[segment] + '"');
      }
    }
    if (segments.length === 1) return parse(segments[0]);
    if (segments.length % 2 === 0) throw unreadable;
    for (let i = 0; i < segments.length; i += 2) while (includes(segments[i], marker)) marker += '0';
    const mark = '\\u0000' + marker + ':';
    let around = segments[0];
    for (let i = 1; i < segments.length; i += 2) around += mark + i + segments[i + 1];
    const placed = '\u0000' + marker + ':';
    const fill = (value) => {
      if (isArray(value)) {
        for (let i = 0; i < value.length; i++) {
          const item = value[i], put = withStrings(item);
          if (put !== item) value[i] = put;
        }
      } else {
        const names = keys(value);
        for (let i = 0; i < names.length; i++) {
          const member = value[names[i]], put = withStrings(member);
          if (put !== member) define(value, names[i], { value: put, writable: true, enumerable: true, configurable: true });
        }
      }
      return value;
    };
    const withStrings = (value) =>
      typeof value === 'string'
        ? value.length > placed.length && slice(value, 0, placed.length) === placed ? segments[+slice(value, placed.length)] : value
        : value !== null && typeof value === 'object' ? fill(value) : value;
    return withStrings(parse(around));
  };
  // The shell's failure texts pass as they are; a reply that cannot be parsed gives the bridge's
  // own (the script engine's "Out of memory" is a RangeError).
  const read = async (reply) => {
    try {
      return typeof reply === 'string' ? parse(reply) : await pieces(reply);
    } catch (failure) {
      throw typeof failure === 'string' ? failure : failure instanceof RangeErrorType ? tooLarge : unreadable;
    }
  };
  const invoke = (cmd, args) => {
    let message;
    try {
      message = stringify({ nonce, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch {
      return Promise.reject(unsendable);
    }
    return post(message).then(read, (failure) => { throw text(failure); });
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
    replace(script, "@AHEAD@", std::to_string(kPiecesAhead));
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
    if (json::nests_deeper_than(message))
        return fail("Appel refusé : ses arguments sont imbriqués sur plus de " + std::to_string(json::kMaxNesting) +
                    " niveaux.");
    const json::Value value = json::Value::parse(message, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return fail(std::string(kMalformedMessageText));
    const auto sent_nonce = value.find("nonce");
    if (sent_nonce == value.end() || !sent_nonce->is_string() ||
        sent_nonce->get_ref<const std::string&>().size() != nonce.size() ||
        CRYPTO_memcmp(sent_nonce->get_ref<const std::string&>().data(), nonce.data(), nonce.size()) != 0)
        return fail("Appel refusé : il ne vient pas de la page de l’application.");
    const auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string()) return fail(std::string(kMalformedMessageText));
    const auto args = value.find("args");
    if (args == value.end() || !args->is_object())
        return fail("Arguments invalides pour la commande " + cmd->get<std::string>() +
                    " : un objet JSON est attendu.");
    return BridgeCall{cmd->get<std::string>(), *args};
}

}  // namespace tovalin::shell
