// Whether a redirect of the channel-list request is followed: a reverse proxy in front of the
// server answers "/api/channels" with 301 to "/api/channels/". Only a redirect to the same server
// and port, over plain HTTP, is followed; the caller follows one at most. A redirect elsewhere
// would send the request, and take the list, from a server nobody configured.
//
//     const Redirect redirect = JudgeRedirect("http://tuner:40772/api/channels", 301, response.headers);
//     // Location "/api/channels/"         -> Follow, url "http://tuner:40772/api/channels/"
//     // Location "http://other:40772/x"   -> OtherServer, target "http://other:40772/x"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/http_types.h"

enum class RedirectStep {
    None,         // no 3xx status: not a redirect
    Follow,       // 301, 302, 307 or 308 to the same server and port: url says where
    NoTarget,     // a 3xx status without a Location field (or an empty one)
    NotFollowed,  // a 3xx status of another kind (300, 303, 304, ...)
    OtherScheme,  // to a scheme other than http
    OtherServer,  // to another host or port, or with user information in the authority
    Unusable,     // a target that cannot be asked for: a blank or control byte, a port that is none
};

struct Redirect {
    RedirectStep step = RedirectStep::None;
    std::string target;  // the first Location field's value as it came, blanks around it dropped
    std::string url;     // Follow: the request URL's own scheme and authority, the target's path
};

// requestUrl is the URL that was asked for ("http://host:port/path", the host of an IPv6 address
// in brackets); fields are the answer's header fields. The Location field's name is matched in
// any letter case; a relative target is read against the request's path, a fragment dropped. Host
// names are compared in any letter case, as written: "localhost" is not "127.0.0.1".
Redirect JudgeRedirect(std::string_view requestUrl, std::int32_t status, const HeaderLists &fields);

// A target as a debug message may show it: printable ASCII, any other byte as "?", cut to 200
// bytes with "..." behind.
std::string RedirectTargetForPeople(std::string_view target);
