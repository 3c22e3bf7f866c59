// The guard every JSON text passes before the parser: the nesting bound and lone surrogate escapes.
#include <string>

#include <gtest/gtest.h>
#include <picojson.h>

#include "catalogue/catalogue_body.h"
#include "catalogue/json_text.h"

namespace {

// `levels` objects, each the only member of the one around it, around a number.
std::string NestedObjects(std::size_t levels)
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += "{\"a\":";
    text += "1";
    return text + std::string(levels, '}');
}

std::string NestedArrays(std::size_t levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

// Arrays and objects by turns, as a list of objects holding lists would nest.
std::string NestedMixed(std::size_t levels)
{
    std::string open;
    std::string close;
    for (std::size_t i = 0; i < levels; ++i) {
        open += i % 2 == 0 ? "[" : "{\"k\":";
        close.insert(0, i % 2 == 0 ? "]" : "}");
    }
    return open + "0" + close;
}

// An array of `count` empty objects: wide, not deep.
std::string WideList(std::size_t count)
{
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += i ? ",{}" : "{}";
    return text + "]";
}

// The one string inside ["..."] as parsed, or "(not parsed)".
std::string ParsedString(const std::string &escaped)
{
    picojson::value value;
    if (ParseJsonText("[\"" + escaped + "\"]", value) != JsonTextParse::Parsed) return "(not parsed)";
    return value.get<picojson::array>().at(0).get<std::string>();
}

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
const std::string kTv = "\xF0\x9F\x93\xBA";       // U+1F4FA, written as the pair \ud83d\udcfa

}  // namespace

TEST(JsonText, NestingBeyondTheBoundIsNeverParsed)
{
    struct Case {
        const char *what;
        std::string text;
        JsonTextParse parse;
    };
    const Case cases[] = {
        {"objects at the bound", NestedObjects(kJsonDepthLimit), JsonTextParse::Parsed},
        {"objects one beyond", NestedObjects(kJsonDepthLimit + 1), JsonTextParse::TooDeep},
        {"arrays at the bound", NestedArrays(kJsonDepthLimit), JsonTextParse::Parsed},
        {"arrays one beyond", NestedArrays(kJsonDepthLimit + 1), JsonTextParse::TooDeep},
        {"mixed one beyond", NestedMixed(kJsonDepthLimit + 1), JsonTextParse::TooDeep},
        // The depths that overflowed the stack inside CreateBonDriver (x64, x86, Linux).
        {"8000 objects", NestedObjects(8000), JsonTextParse::TooDeep},
        {"30000 objects", NestedObjects(30000), JsonTextParse::TooDeep},
        {"100000 objects", NestedObjects(100000), JsonTextParse::TooDeep},
        {"100000 unclosed", std::string(100000, '{'), JsonTextParse::TooDeep},
        // Brackets inside strings are text, escaped quotes and backslashes included.
        {"brackets in a string", "[\"" + std::string(200, '[') + "\"]", JsonTextParse::Parsed},
        {"brackets in a key", "{\"" + std::string(200, '{') + "\":1}", JsonTextParse::Parsed},
        {"behind an escaped quote", "[\"\\\"" + std::string(200, '[') + "\"]", JsonTextParse::Parsed},
        {"behind an escaped backslash", "[\"\\\\\"," + NestedArrays(kJsonDepthLimit) + "]", JsonTextParse::TooDeep},
        {"many side by side", WideList(5000), JsonTextParse::Parsed},
        {"closing brackets first", "]]]]" + NestedArrays(3), JsonTextParse::NotJson},
        {"deep text behind the value", "[] " + NestedArrays(kJsonDepthLimit + 1), JsonTextParse::TooDeep},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        picojson::value value(std::string("before"));
        EXPECT_EQ(ParseJsonText(c.text, value), c.parse);
        if (c.parse != JsonTextParse::Parsed) EXPECT_EQ(value.to_str(), "before");
        EXPECT_EQ(GuardJsonText(c.text).withinDepth, c.parse != JsonTextParse::TooDeep);
    }
    // The bound is the caller's: the saved list's document holds the list one level down.
    EXPECT_EQ(GuardJsonText(NestedObjects(kJsonDepthLimit + 1), kJsonDepthLimit + 1).withinDepth, true);
    picojson::value value;
    EXPECT_FALSE(ParseCatalogueBody(NestedObjects(8000), value));
}

TEST(JsonText, LoneSurrogateEscapesReadAsTheReplacementCharacter)
{
    struct Case {
        const char *escaped;  // inside a JSON string
        std::string parsed;
    };
    const Case cases[] = {
        {"\\ud800", kReplacement},
        {"\\udbff", kReplacement},
        {"\\udc00", kReplacement},
        {"\\uDFFF", kReplacement},
        {"NHK\\ud800 G", "NHK" + kReplacement + " G"},
        {"\\ud83d\\udcfa", kTv},  // a pair stays one character
        {"\\uD83D\\uDCFA", kTv},
        {"\\ud83d\\ud83d\\udcfa", kReplacement + kTv},    // the first high half has no low half
        {"\\udcfa\\ud83d", kReplacement + kReplacement},  // halves in the wrong order
        {"\\ud800\\u0041", kReplacement + "A"},
        {"\\ud800\\n", kReplacement + "\n"},
        {"\\ud800", kReplacement},
        {"\\\\ud800", "\\ud800"},  // an escaped backslash: plain text
        {"\\\\\\ud800", "\\" + kReplacement},
        {"\\u00e9\\u3042", "\xC3\xA9\xE3\x81\x82"},  // no surrogate: as before
        {"\\ud80", "(not parsed)"},                  // a broken escape still fails
        {"\\ud800\\u", "(not parsed)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(ParsedString(c.escaped), c.parsed);
    }

    // The mended text keeps its length and its every other byte, and is made only when needed.
    const std::string text = R"([{"name":"a\ud800b","\udc01":1}])";
    const JsonTextGuard guard = GuardJsonText(text);
    ASSERT_TRUE(guard.mended.has_value());
    EXPECT_EQ(*guard.mended, R"([{"name":"a\ufffdb","\ufffd":1}])");
    EXPECT_FALSE(GuardJsonText(R"(["\ud83d\udcfa", "\\ud800"])").mended.has_value());
    // A text cut short inside the low half's escape: the high half stands alone, and nothing is
    // read past the end.
    for (const std::string cut : {"[\"\\ud83d\\udcf", "[\"\\ud83d\\u", "[\"\\ud83d\\", "[\"\\ud8"}) {
        SCOPED_TRACE(cut);
        const JsonTextGuard guarded = GuardJsonText(cut);
        EXPECT_EQ(guarded.mended.has_value(), cut.size() > 7);
        if (guarded.mended) EXPECT_EQ(guarded.mended->size(), cut.size());
    }
}
