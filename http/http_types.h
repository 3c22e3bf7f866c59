// The HTTP client's plain types: method selector, header maps and the response record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Selects the method and where a request body goes.
enum class HttpMethod : std::int32_t {
    Auto = 0,  // "POST" with a body after the head when the body is not empty, else "GET"
    Get = 1,   // "GET", a body goes into the request target behind "?"
    Post = 2,  // "POST", a body after the head, announced even when empty
};

// std::string compares through char_traits<char>, which orders bytes as unsigned char: the
// maps order names byte-wise and match them case-sensitively.
using HeaderMap = std::map<std::string, std::string>;
using HeaderLists = std::map<std::string, std::vector<std::string>>;
using QueryParameters = std::map<std::string, std::string>;

struct HttpResponse {
    std::int32_t status = 0;  // 0 when no status code was read
    HeaderLists headers;      // every field of the head, all values in arrival order
    std::string body;         // every byte after the head up to the end of the connection
};
