// A small streaming JSON writer for bonhost's --json documents: numbers keep the form given
// (integers as integers, figures with a fixed count of decimals) so scripts read them as is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bonhost {

class JsonWriter {
public:
    JsonWriter &BeginObject();
    JsonWriter &EndObject();
    JsonWriter &BeginArray();
    JsonWriter &EndArray();
    // The member name of the next value inside an object.
    JsonWriter &Key(std::string_view name);

    JsonWriter &String(std::string_view utf8);
    JsonWriter &Integer(int64_t value);
    JsonWriter &Unsigned(uint64_t value);
    // A finite figure with `decimals` digits after the point; null when not finite.
    JsonWriter &Number(double value, int decimals);
    JsonWriter &Bool(bool value);
    JsonWriter &Null();
    JsonWriter &OptionalUnsigned(const std::optional<uint64_t> &value);
    JsonWriter &StringArray(const std::vector<std::string> &values);

    // The document so far, with a final line feed once the outermost value is closed.
    const std::string &Text() const { return m_text; }

private:
    void BeforeValue();
    void AfterValue();
    JsonWriter &Close(char bracket);

    std::string m_text;
    std::vector<bool> m_first;  // one per open object or array: nothing written in it yet
    bool m_afterKey = false;
};

// Quotes and escapes UTF-8 text for JSON: quote, backslash and control characters are escaped,
// everything else (non-ASCII included) is kept as it is.
std::string JsonQuote(std::string_view utf8);

// `value` with exactly `decimals` (0 to 9) digits after the point, rounded, whatever the
// process locale: 3.14159 with 2 gives "3.14". Used for JSON and for the text bonhost prints.
std::string FixedPoint(double value, int decimals);

}  // namespace bonhost
