// Turns a catalogue reply body into a JSON value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <picojson.h>

#include "catalogue/json_text.h"
#include "http/http_types.h"

// A reply whose head or body is larger is refused as it arrives: lists of ten thousand services
// take under 2 MiB, and a server that sends without end would otherwise take the host's memory.
constexpr std::size_t kCatalogueReplyLimitBytes = 64 * 1024 * 1024;

// True when the body is one JSON text (a value with nothing but blanks around it); out then
// holds it. The JSON library raises an error for a number beyond the double range: that counts
// as a reply that does not parse, like any other. Through ParseJsonText: a text nested deeper
// than kJsonDepthLimit is refused before it is parsed, and a lone surrogate escape reads as U+FFFD.
bool ParseCatalogueBody(const std::string &body, picojson::value &out);

// The body with the JSON blanks around it left out.
std::string_view TrimJsonBlanks(std::string_view text);

// The same for a whole reply. A body in the chunked transfer coding (servers may answer the
// HTTP/1.1 request so) is decoded first: read as it came, it is no JSON text, and a good
// catalogue could never come that way. A body that does not decode is parsed as it came. With
// `text`, that text is kept too, without the blanks around it: what the saved list keeps.
bool ParseCatalogueReply(const HttpResponse &response, picojson::value &out, std::string *text = nullptr);
// The same, saying why a reply did not parse.
JsonTextParse ParseCatalogueReplyText(const HttpResponse &response, picojson::value &out, std::string *text = nullptr);

// What a catalogue reply comes to. Only a list from a server that says it succeeded replaces the
// catalogue: an error reply's body (a JSON error object, an error page) would wipe out the
// channels a later creation could have kept.
enum class CatalogueReplyOutcome {
    Taken,        // a status from 200 to 299 and a JSON array: out holds it
    NoAnswer,     // no status was read: the server was not reached or sent nothing readable
    ErrorStatus,  // any other status, whatever the body
    NotAList,     // a 2xx status, but the body is no JSON array (or no JSON text at all)
    TooDeep,      // a 2xx status, but the body nests deeper than kJsonDepthLimit
};
CatalogueReplyOutcome TakeCatalogueReply(const HttpResponse &response, picojson::value &out,
                                         std::string *text = nullptr);
