/*
 * Decides whether a server reply holds a usable catalogue and extracts it. TakeCatalogueReply
 * checks the status, ParseCatalogueReply removes any chunked coding, and ParseCatalogueBody
 * demands a single JSON value. The result is built in local values and swapped out at the end, so
 * a refused reply leaves the caller's list and text as they were.
 */
#include "catalogue/catalogue_body.h"

#include "http/chunked_decoder.h"
#include "http/head_parser.h"

namespace {

bool IsJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool OnlyJsonBlanks(std::string::const_iterator from, std::string::const_iterator to)
{
    for (; from != to; ++from) {
        if (!IsJsonBlank(*from)) return false;
    }
    return true;
}

bool ParseKeepingText(const std::string &body, picojson::value &out, std::string *text)
{
    if (!ParseCatalogueBody(body, out)) return false;
    if (text != nullptr) *text = std::string(TrimJsonBlanks(body));
    return true;
}

}  // namespace

bool ParseCatalogueBody(const std::string &body, picojson::value &out)
{
    try {
        // The parser stops after the first value: a plain-text error page such as
        // "404 page not found" would otherwise read as the number 404 and replace the catalogue.
        picojson::value parsed;
        std::string error;
        const auto end = picojson::parse(parsed, body.begin(), body.end(), &error);
        // "[1]" followed by a newline passes, while "[1] x" fails on the x.
        if (!error.empty() || !OnlyJsonBlanks(end, body.end())) return false;
        out.swap(parsed);
        return true;
    } catch (...) {
        return false;
    }
}

// The result points into the caller's characters and lives only as long as they do; text of
// nothing but blanks becomes empty.
std::string_view TrimJsonBlanks(std::string_view text)
{
    while (!text.empty() && IsJsonBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsJsonBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool ParseCatalogueReply(const HttpResponse &response, picojson::value &out, std::string *text)
{
    if (!AnnouncesChunkedCoding(response.headers)) return ParseKeepingText(response.body, out, text);
    // A copy, because decoding writes over its own input and the untouched body is still needed if
    // the coding proves malformed.
    std::string decoded(response.body);
    ChunkedBodyDecoder chunked;
    const ChunkedBodyDecoder::Progress step = chunked.Decode(decoded.data(), decoded.size(), decoded.data());
    if (step.state == ChunkedBodyDecoder::State::Malformed) return ParseKeepingText(response.body, out, text);
    // Cuts off the leftover coded bytes. A body that merely stopped early also gets here, and the
    // JSON parser then judges what was decoded.
    decoded.resize(step.produced);
    return ParseKeepingText(decoded, out, text);
}

CatalogueReplyOutcome TakeCatalogueReply(const HttpResponse &response, picojson::value &out, std::string *text)
{
    if (response.status == 0) return CatalogueReplyOutcome::NoAnswer;
    if (response.status < 200 || response.status > 299) return CatalogueReplyOutcome::ErrorStatus;
    picojson::value parsed;
    std::string parsedText;
    // A 200 reply with {"error":1} parses but is no array, so it ends as NotAList.
    if (!ParseCatalogueReply(response, parsed, text != nullptr ? &parsedText : nullptr) ||
        !parsed.is<picojson::array>())
        return CatalogueReplyOutcome::NotAList;
    out.swap(parsed);
    if (text != nullptr) text->swap(parsedText);
    return CatalogueReplyOutcome::Taken;
}
