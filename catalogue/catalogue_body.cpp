#include "catalogue/catalogue_body.h"

#include "base/ascii_text.h"
#include "http/chunked_decoder.h"
#include "http/head_parser.h"

namespace {

bool IsJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

JsonTextParse ParseKeepingText(const std::string &body, picojson::value &out, std::string *text)
{
    const JsonTextParse parse = ParseJsonText(body, out);
    if (parse == JsonTextParse::Parsed && text != nullptr) *text = std::string(TrimJsonBlanks(body));
    return parse;
}

}  // namespace

bool ParseCatalogueBody(const std::string &body, picojson::value &out)
{
    return ParseJsonText(body, out) == JsonTextParse::Parsed;
}

std::string_view TrimJsonBlanks(std::string_view text)
{
    return TrimmedBy(text, IsJsonBlank);
}

bool ParseCatalogueReply(const HttpResponse &response, picojson::value &out, std::string *text)
{
    return ParseCatalogueReplyText(response, out, text) == JsonTextParse::Parsed;
}

JsonTextParse ParseCatalogueReplyText(const HttpResponse &response, picojson::value &out, std::string *text)
{
    if (!AnnouncesChunkedCoding(response.headers)) return ParseKeepingText(response.body, out, text);
    std::string decoded(response.body);
    ChunkedBodyDecoder chunked;
    const ChunkedBodyDecoder::Progress step = chunked.Decode(decoded.data(), decoded.size(), decoded.data());
    if (step.state == ChunkedBodyDecoder::State::Malformed) return ParseKeepingText(response.body, out, text);
    decoded.resize(step.produced);
    return ParseKeepingText(decoded, out, text);
}

CatalogueReplyOutcome TakeCatalogueReply(const HttpResponse &response, picojson::value &out, std::string *text)
{
    if (response.status == 0) return CatalogueReplyOutcome::NoAnswer;
    if (response.status < 200 || response.status > 299) return CatalogueReplyOutcome::ErrorStatus;
    picojson::value parsed;
    std::string parsedText;
    const JsonTextParse parse = ParseCatalogueReplyText(response, parsed, text != nullptr ? &parsedText : nullptr);
    if (parse == JsonTextParse::TooDeep) return CatalogueReplyOutcome::TooDeep;
    if (parse != JsonTextParse::Parsed || !parsed.is<picojson::array>()) return CatalogueReplyOutcome::NotAList;
    out.swap(parsed);
    if (text != nullptr) text->swap(parsedText);
    return CatalogueReplyOutcome::Taken;
}
