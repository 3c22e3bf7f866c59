// Every JSON text the driver parses passes here first: the channel list, the saved list's
// document, the server's other answers. The JSON library parses (and releases) nested values by
// recursion, without a bound on objects, so a reply of a few kilobytes of "{" would overflow the
// host's stack; and it refuses a whole text for one lone UTF-16 surrogate escape in a name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <picojson.h>

// Real lists nest three or four levels deep (the saved list's document one more); 64 levels cost
// the parser a few kilobytes of stack at most, also in sanitizer builds and on a worker thread.
constexpr std::size_t kJsonDepthLimit = 64;

struct JsonTextGuard {
    bool withinDepth = true;  // no array or object lies more than the limit deep
    // The text with every lone surrogate escape ("\ud800" without its low half, a low half alone)
    // written as "\ufffd", the same length; nothing when the text has none.
    std::optional<std::string> mended;
};
// Counts the nesting of arrays and objects outside strings (as deep as the parser would go, or
// deeper) and stops at the first level beyond depthLimit: that text is never given to the parser.
JsonTextGuard GuardJsonText(std::string_view text, std::size_t depthLimit = kJsonDepthLimit);

enum class JsonTextParse {
    Parsed,   // one JSON value with nothing but blanks around it: out holds it
    NotJson,  // anything else (also a number beyond the double range)
    TooDeep,  // nested deeper than the limit: not parsed at all
};
// Guards, then parses; out is left as it was unless the result is Parsed. Never throws.
JsonTextParse ParseJsonText(std::string_view text, picojson::value &out, std::size_t depthLimit = kJsonDepthLimit);
