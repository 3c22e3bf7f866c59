#include "catalogue/catalogue_body.h"

#include "http/chunked_decoder.h"
#include "http/head_parser.h"

namespace {

bool OnlyJsonBlanks(std::string::const_iterator from, std::string::const_iterator to)
{
    for (; from != to; ++from) {
        if (*from != ' ' && *from != '\t' && *from != '\r' && *from != '\n') return false;
    }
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
        if (!error.empty() || !OnlyJsonBlanks(end, body.end())) return false;
        out.swap(parsed);
        return true;
    } catch (...) {
        return false;
    }
}

bool ParseCatalogueReply(const HttpResponse &response, picojson::value &out)
{
    if (!AnnouncesChunkedCoding(response.headers)) return ParseCatalogueBody(response.body, out);
    std::string decoded(response.body);
    ChunkedBodyDecoder chunked;
    const ChunkedBodyDecoder::Progress step = chunked.Decode(decoded.data(), decoded.size(), decoded.data());
    if (step.state == ChunkedBodyDecoder::State::Malformed) return ParseCatalogueBody(response.body, out);
    decoded.resize(step.produced);
    return ParseCatalogueBody(decoded, out);
}

CatalogueReplyOutcome TakeCatalogueReply(const HttpResponse &response, picojson::value &out)
{
    if (response.status == 0) return CatalogueReplyOutcome::NoAnswer;
    if (response.status < 200 || response.status > 299) return CatalogueReplyOutcome::ErrorStatus;
    picojson::value parsed;
    if (!ParseCatalogueReply(response, parsed) || !parsed.is<picojson::array>()) return CatalogueReplyOutcome::NotAList;
    out.swap(parsed);
    return CatalogueReplyOutcome::Taken;
}
