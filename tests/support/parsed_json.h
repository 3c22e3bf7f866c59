// A JSON text that a test writes or the code under test produced, parsed; a text that does not
// parse fails the test where it is used and gives null.
//
//     const picojson::value list = ParsedJson(R"([{"type":"GR","channel":"27","name":"n"}])");
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <picojson.h>

inline picojson::value ParsedJson(const std::string &text)
{
    picojson::value value;
    const std::string error = picojson::parse(value, text);
    EXPECT_EQ(error, "") << text;
    return value;
}
