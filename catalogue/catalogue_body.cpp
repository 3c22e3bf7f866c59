#include "catalogue/catalogue_body.h"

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
