#pragma once
// The page side of the bridge and the checks of the messages it sends.
//
// The page calls window.__TOVALIN_INTERNALS__.invoke(cmd, args), which posts one JSON text
// {"nonce", "cmd", "args"} to the script message handler and resolves with the reply value or
// rejects with the failure text. A reply value comes as its JSON text, or, when large, as
// { pieces: name, marker }: the page then asks for the text's pieces under that name (command
// ".reply", arguments id and index, from 0 up to the piece that says it is the last), a few at a
// time, and joins them. The nonce is known only to the injected script (a closure in the main
// window's top frame on the application's origin), so a message without it came from some other
// frame or script and is refused.

#include <cstddef>
#include <string>
#include <string_view>

#include "support/json_args.hpp"
#include "support/result.hpp"

namespace tovalin::shell {

inline constexpr std::string_view kBridgeHandler = "tovalin";
inline constexpr std::string_view kReplyPieceCommand = ".reply";
// The pieces of a large reply the page asks for at a time, and their size at most.
inline constexpr int kPiecesAhead = 12;
inline constexpr std::size_t kReplyPieceBytes = std::size_t{1} << 20;

// A message that is not a bridge call: the page shows this failure text.
inline constexpr std::string_view kMalformedMessageText = "Appel au programme mal formé.";

// The script injected at document start.
std::string bridge_script(std::string_view nonce);

// A fresh random nonce of 32 hexadecimal digits.
std::string new_bridge_nonce();

struct BridgeCall {
    std::string cmd;
    json::Value args;  // always an object
};

// Reads and checks one posted message. A message nested deeper than json::kMaxNesting is refused
// before it is parsed.
Result<BridgeCall> read_bridge_message(std::string_view message, std::string_view nonce);

}  // namespace tovalin::shell
