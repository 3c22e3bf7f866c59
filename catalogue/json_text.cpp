#include "catalogue/json_text.h"

#include "base/ascii_text.h"

namespace {

// The code unit of "\uXXXX" at text[at] (the backslash), or -1 when no such escape stands there.
long EscapedUnit(std::string_view text, std::size_t at)
{
    if (at > text.size() || text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool IsHighSurrogate(long unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(long unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void WriteReplacement(JsonTextGuard &guard, std::string_view text, std::size_t at)
{
    if (!guard.mended) guard.mended.emplace(text);
    guard.mended->replace(at + 2, 4, "fffd");
}

// At the backslash of an escape inside a string: mends a lone surrogate and returns the index of
// the escape's last byte.
std::size_t TakeEscape(JsonTextGuard &guard, std::string_view text, std::size_t at)
{
    const long unit = EscapedUnit(text, at);
    if (unit < 0) return at + 1;  // "\n", "\\", "\"" and the like; a bad one fails the parse
    if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedUnit(text, at + 6))) return at + 11;
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) WriteReplacement(guard, text, at);
    return at + 5;
}

}  // namespace

JsonTextGuard GuardJsonText(std::string_view text, std::size_t depthLimit)
{
    JsonTextGuard guard;
    std::size_t depth = 0;
    const std::size_t size = text.size();
    // The parser reads strings as this does (a backslash always takes the byte after it), so
    // brackets it takes for structure are never missed here.
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '"') {
            // Names and keys are most of a list's bytes: only a quote or a backslash matters there,
            // and a string without a backslash is passed in one search.
            ++i;
            const std::size_t quote = text.find('"', i);
            const std::size_t end = quote == std::string_view::npos ? size : quote;
            const std::size_t backslash = text.substr(0, end).find('\\', i);
            if (backslash == std::string_view::npos) {
                i = end;
                continue;
            }
            for (i = backslash; i < size && text[i] != '"'; ++i) {
                if (text[i] == '\\') i = TakeEscape(guard, text, i);
            }
        } else if (c == '[' || c == '{') {
            if (++depth > depthLimit) {
                guard.withinDepth = false;
                guard.mended.reset();
                return guard;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return guard;
}

JsonTextParse ParseJsonText(std::string_view text, picojson::value &out, std::size_t depthLimit)
{
    try {
        const JsonTextGuard guard = GuardJsonText(text, depthLimit);
        if (!guard.withinDepth) return JsonTextParse::TooDeep;
        const std::string_view parsedText = guard.mended ? std::string_view(*guard.mended) : text;
        // The parser stops after the first value: a plain-text error page such as
        // "404 page not found" would otherwise read as the number 404.
        picojson::value parsed;
        std::string error;
        const char *const end = parsedText.data() + parsedText.size();
        const char *at = picojson::parse(parsed, parsedText.data(), end, &error);
        if (!error.empty()) return JsonTextParse::NotJson;
        for (; at != end; ++at) {
            if (*at != ' ' && *at != '\t' && *at != '\r' && *at != '\n') return JsonTextParse::NotJson;
        }
        out.swap(parsed);
        return JsonTextParse::Parsed;
    } catch (...) {
        // A number beyond the double range, or exhausted memory.
        return JsonTextParse::NotJson;
    }
}
