// The HTTP client's plain types: header maps and the response record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// std::string compares through char_traits<char>, which orders bytes as unsigned char: the
// maps order names byte-wise and match them case-sensitively.
using HeaderMap = std::map<std::string, std::string>;
using HeaderLists = std::map<std::string, std::vector<std::string>>;

struct HttpResponse {
    std::int32_t status = 0;  // 0 when no status code was read
    HeaderLists headers;      // every field of the head, all values in arrival order
    std::string body;         // every byte after the head up to the end of the connection
};
