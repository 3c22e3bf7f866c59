// Turns a catalogue reply body into a JSON value.
#pragma once

#include <string>

#include <picojson.h>

#include "http/http_types.h"

// True when the body is one JSON text (a value with nothing but blanks around it); out then
// holds it. The JSON library raises an error for a number beyond the double range: that counts
// as a reply that does not parse, like any other.
bool ParseCatalogueBody(const std::string &body, picojson::value &out);

// The same for a whole reply. A body in the chunked transfer coding (servers may answer the
// HTTP/1.1 request so) is decoded first: read as it came, it is no JSON text, and a good
// catalogue could never come that way. A body that does not decode is parsed as it came.
bool ParseCatalogueReply(const HttpResponse &response, picojson::value &out);
