#include "catalogue/catalogue_body.h"

#include "http/chunked_decoder.h"
#include "http/head_parser.h"

bool ParseCatalogueBody(const std::string &body, picojson::value &out)
{
    try {
        picojson::value parsed;
        if (!picojson::parse(parsed, body).empty())
            return false;
        out.swap(parsed);
        return true;
    } catch (...) {
        return false;
    }
}

bool ParseCatalogueReply(const HttpResponse &response, picojson::value &out)
{
    if (!AnnouncesChunkedCoding(response.headers))
        return ParseCatalogueBody(response.body, out);
    std::string decoded(response.body);
    ChunkedBodyDecoder chunked;
    const ChunkedBodyDecoder::Progress step = chunked.Decode(decoded.data(), decoded.size(), decoded.data());
    if (step.state == ChunkedBodyDecoder::State::Malformed)
        return ParseCatalogueBody(response.body, out);
    decoded.resize(step.produced);
    return ParseCatalogueBody(decoded, out);
}
