// Turns a catalogue reply body into a JSON value.
#pragma once

#include <string>

#include <picojson.h>

// True when the reply parsed without error; out then holds it. The JSON library raises an error for a
// number beyond the double range: that counts as a reply that does not parse, like any other.
bool ParseCatalogueBody(const std::string &body, picojson::value &out);
