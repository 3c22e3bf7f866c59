// JSON text building.
#include "tools/bonhost/json_writer.h"

#include <cmath>
#include <cstdio>

namespace bonhost {

std::string FixedPoint(double value, int decimals)
{
    // Built from integers: the C library's formatting follows the process locale, which a
    // driver may change (this one selects "japanese").
    decimals = decimals < 0 ? 0 : decimals > 9 ? 9 : decimals;
    // Scales the value to a whole number and splits it again: 3.14159 with 2 decimals gives scale
    // 100 and whole 314, so "3" and "14".
    uint64_t scale = 1;
    for (int k = 0; k < decimals; ++k)
        scale *= 10;
    const bool negative = value < 0;
    const double scaled = std::round(std::fabs(value) * static_cast<double>(scale));
    // Must come before the cast, which is undefined for a double outside the integer's range. NaN
    // needs the isfinite test because it fails every comparison. The "0" returned here has no
    // decimals.
    if (!std::isfinite(value) || scaled >= 9.2e18) return "0";
    const uint64_t whole = static_cast<uint64_t>(scaled);
    std::string text = std::to_string(whole / scale);
    if (decimals > 0) {
        std::string fraction = std::to_string(whole % scale);
        // Restores the zeros that to_string drops: 1.05 with 2 decimals leaves a remainder of 5,
        // which must become "05".
        text += '.' + std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
    }
    // A negative value that rounds to zero loses its sign: -0.001 with 2 decimals gives "0.00".
    return negative && whole != 0 ? '-' + text : text;
}

std::string JsonQuote(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Compared as unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed
            // char and get escaped here.
            if (u < 0x20 || u == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// Writes the comma between siblings. A value after a key takes none, as Key has already passed
// through here for the pair.
void JsonWriter::BeforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back()) m_text += ',';
        m_first.back() = false;
    }
}

void JsonWriter::AfterValue()
{
    // Empty means no object or array is open, so the value just written was the outermost one.
    if (m_first.empty()) m_text += '\n';
}

JsonWriter &JsonWriter::BeginObject()
{
    // Before the push, so that the comma is decided by the enclosing level and not by the new one.
    BeforeValue();
    m_text += '{';
    m_first.push_back(true);
    return *this;
}

JsonWriter &JsonWriter::Close(char bracket)
{
    m_text += bracket;
    // Needs an open level. Popping first lets AfterValue see that the outermost one has closed.
    m_first.pop_back();
    AfterValue();
    return *this;
}

JsonWriter &JsonWriter::EndObject()
{
    return Close('}');
}

JsonWriter &JsonWriter::BeginArray()
{
    BeforeValue();
    m_text += '[';
    m_first.push_back(true);
    return *this;
}

JsonWriter &JsonWriter::EndArray()
{
    return Close(']');
}

JsonWriter &JsonWriter::Key(std::string_view name)
{
    BeforeValue();
    m_text += JsonQuote(name);
    m_text += ':';
    m_afterKey = true;
    return *this;
}

JsonWriter &JsonWriter::String(std::string_view utf8)
{
    BeforeValue();
    m_text += JsonQuote(utf8);
    AfterValue();
    return *this;
}

JsonWriter &JsonWriter::Integer(int64_t value)
{
    BeforeValue();
    m_text += std::to_string(value);
    AfterValue();
    return *this;
}

JsonWriter &JsonWriter::Unsigned(uint64_t value)
{
    BeforeValue();
    m_text += std::to_string(value);
    AfterValue();
    return *this;
}

JsonWriter &JsonWriter::Number(double value, int decimals)
{
    // Returns before BeforeValue because Null calls it too; a second call would put a comma
    // between key and value.
    if (!std::isfinite(value)) return Null();
    BeforeValue();
    m_text += FixedPoint(value, decimals);
    AfterValue();
    return *this;
}

JsonWriter &JsonWriter::Bool(bool value)
{
    BeforeValue();
    m_text += value ? "true" : "false";
    AfterValue();
    return *this;
}

JsonWriter &JsonWriter::Null()
{
    BeforeValue();
    m_text += "null";
    AfterValue();
    return *this;
}

JsonWriter &JsonWriter::OptionalUnsigned(const std::optional<uint64_t> &value)
{
    return value ? Unsigned(*value) : Null();
}

JsonWriter &JsonWriter::StringArray(const std::vector<std::string> &values)
{
    BeginArray();
    for (const std::string &v : values)
        String(v);
    return EndArray();
}

}  // namespace bonhost
