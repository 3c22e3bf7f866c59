#include "http/head_parser.h"

#include "base/ascii_text.h"
#include "http/decimal_prefix.h"

namespace {

// The last non-empty coding of a comma-separated list, or nothing when the list names none.
std::optional<std::string_view> LastCoding(std::string_view list)
{
    std::optional<std::string_view> last;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view coding = TrimSpacesAndTabs(list.substr(0, comma));
        if (!coding.empty()) last = coding;
        if (comma == std::string_view::npos) return last;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

bool IsWellFormedStatusLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view kPrefix = "HTTP/";
    if (line.size() < 12 || line.substr(0, kPrefix.size()) != kPrefix) return false;
    const std::string_view rest = line.substr(kPrefix.size());
    // "1.1 200" then nothing or " reason"
    if (!IsAsciiDigit(rest[0]) || rest[1] != '.' || !IsAsciiDigit(rest[2]) || rest[3] != ' ') return false;
    if (!IsAsciiDigit(rest[4]) || !IsAsciiDigit(rest[5]) || !IsAsciiDigit(rest[6])) return false;
    return rest.size() == 7 || rest[7] == ' ';
}

ResponseHeadParser::ResponseHeadParser(HeadParserOptions options) : m_options(options) {}

ResponseHeadParser::Progress ResponseHeadParser::Feed(const char *data, std::size_t size)
{
    if (m_state != State::NeedMore) return {m_state, 0};
    std::size_t i = 0;
    while (i < size) {
        std::size_t end = size;
        // m_headBytes never passes the limit, so the subtraction cannot wrap, whereas adding to it
        // could.
        if (m_options.maxHeadBytes != 0 && end - i > m_options.maxHeadBytes - m_headBytes)
            end = i + (m_options.maxHeadBytes - m_headBytes);
        std::size_t j = i;
        while (j < end && data[j] != '\n' && data[j] != '\0')
            ++j;
        m_line.append(data + i, j - i);
        m_headBytes += j - i;
        i = j;
        // j stops short of end only at a terminator, which counts towards the limit too.
        if (j < end) {
            ++m_headBytes;
            ++i;
            EndLine();
            // Leaving before the limit test lets a head of exactly maxHeadBytes complete.
            if (m_state != State::NeedMore) return {m_state, i};
        }
        if (m_options.maxHeadBytes != 0 && m_headBytes >= m_options.maxHeadBytes) {
            // Not complete with the last byte the limit allows.
            m_state = State::Malformed;
            return {m_state, i};
        }
    }
    return {m_state, size};
}

ResponseHeadParser::State ResponseHeadParser::EndOfInput()
{
    if (m_state != State::NeedMore) return m_state;
    if (m_inStatusLine) {
        TakeStatusLine();
    } else {
        // A lone CR becomes an empty line here and is dropped, since TakeFieldLine needs at least
        // one character.
        if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
        if (!m_line.empty()) TakeFieldLine();
    }
    m_line.clear();
    m_state = State::Truncated;
    return m_state;
}

void ResponseHeadParser::EndLine()
{
    if (m_inStatusLine) {
        TakeStatusLine();
        m_inStatusLine = false;
        m_line.clear();
        if (m_options.requireStatusLine && !m_statusWellFormed) m_state = State::Malformed;
        return;
    }
    if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
    if (m_line.empty()) {
        if (IsInterimAnswer()) {
            StartNextHead();
            return;
        }
        m_state = State::Complete;
        return;
    }
    TakeFieldLine();
    m_line.clear();
}

// 101 switches the connection to another protocol: for a client that asked for none, it is final.
bool ResponseHeadParser::IsInterimAnswer() const
{
    return m_statusWellFormed && m_status >= 100 && m_status <= 199 && m_status != 101;
}

void ResponseHeadParser::StartNextHead()
{
    ++m_interimHeads;
    m_inStatusLine = true;
    m_status = 0;
    m_statusWellFormed = false;
    m_chunked = false;
    m_fieldLists.clear();
    m_lastValues.clear();
}

void ResponseHeadParser::TakeStatusLine()
{
    const std::size_t space = m_line.find(' ');
    // Without a space the status stays 0; "HTTP/1.1 404 Not Found" gives 404, as the reading stops
    // at the next blank.
    if (space != std::string::npos) m_status = LeadingDecimal(std::string_view(m_line).substr(space + 1));
    m_statusWellFormed = IsWellFormedStatusLine(m_line);
}

void ResponseHeadParser::TakeFieldLine()
{
    const std::string_view line = m_line;
    const std::size_t colon = line.find(':');
    std::string_view name;
    std::string_view value;
    if (colon == std::string_view::npos) {
        name = line;
        value = line[0] == ' ' ? line.substr(1) : line;
    } else {
        name = line.substr(0, colon);
        value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    }
    if (EqualsIgnoringAsciiCase(name, "Transfer-Encoding")) {
        if (const auto coding = LastCoding(value)) m_chunked = EqualsIgnoringAsciiCase(*coding, "chunked");
    }
    const std::string key(name);
    m_lastValues[key] = std::string(value);
    m_fieldLists[key].emplace_back(value);
}

bool AnnouncesChunkedCoding(const HeaderLists &fields)
{
    for (const auto &field : fields) {
        if (!EqualsIgnoringAsciiCase(field.first, "Transfer-Encoding")) continue;
        // A later field that names no coding leaves the one before in force, as in the parser.
        for (auto value = field.second.rbegin(); value != field.second.rend(); ++value) {
            if (const auto coding = LastCoding(*value)) {
                if (EqualsIgnoringAsciiCase(*coding, "chunked")) return true;
                break;
            }
        }
    }
    return false;
}
