// Checked reads of JSON members (the JSON library's typed accessors throw on a mismatch), and the
// one reading of a number where a text is expected: for the channel list and the tuner list alike.
#pragma once

#include <string>

#include <picojson.h>

namespace json {

// The member of that name, or null when the value is no object or has no such member. A loop over
// every entry of a list passes the name as a std::string made once, not as a text made into one
// for every lookup.
inline const picojson::value *Member(const picojson::value &object, const std::string &name)
{
    if (!object.is<picojson::object>()) return nullptr;
    const picojson::object &members = object.get<picojson::object>();
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
}
inline const picojson::value *Member(const picojson::value &object, const char *name)
{
    return Member(object, std::string(name));
}

// The string member of that name, or null when it is missing or not a string.
template <typename Name>
const std::string *StringMember(const picojson::value &object, const Name &name)
{
    const picojson::value *member = Member(object, name);
    return member != nullptr && member->is<std::string>() ? &member->get<std::string>() : nullptr;
}

// A JSON number as the text a server would have written for it: an integer without fraction or
// exponent (27 -> "27", 1e3 -> "1000"), any other number as its shortest exact form ("1.5").
std::string DecimalText(double number);

}  // namespace json
