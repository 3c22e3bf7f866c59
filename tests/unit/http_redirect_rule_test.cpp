// Which redirects of the channel-list request are followed, and where to.
#include <string>

#include <gtest/gtest.h>

#include "http/redirect_rule.h"

namespace {

constexpr char kRequest[] = "http://tuner.local:40772/api/channels";

HeaderLists Location(const std::string &target)
{
    return {{"Content-Type", {"text/html"}}, {"Location", {target}}};
}

}  // namespace

TEST(RedirectRule, OnlyTheSameServerAndPortIsFollowed)
{
    using Step = RedirectStep;
    struct Case {
        int status;
        const char *location;  // null: no Location field
        Step step;
        const char *url;  // Follow: where
    };
    const Case cases[] = {
        // What a reverse proxy answers for a missing trailing slash, in each form.
        {301, "/api/channels/", Step::Follow, "http://tuner.local:40772/api/channels/"},
        {302, "http://tuner.local:40772/api/channels/", Step::Follow, "http://tuner.local:40772/api/channels/"},
        {307, "HTTP://TUNER.local:40772/api/channels/", Step::Follow, "http://tuner.local:40772/api/channels/"},
        {308, "//tuner.local:40772/api/channels/", Step::Follow, "http://tuner.local:40772/api/channels/"},
        {301, "channels/", Step::Follow, "http://tuner.local:40772/api/channels/"},
        {301, "v2/channels", Step::Follow, "http://tuner.local:40772/api/v2/channels"},
        {301, "?page=1", Step::Follow, "http://tuner.local:40772/api/channels?page=1"},
        {301, "  /api/channels/#top ", Step::Follow, "http://tuner.local:40772/api/channels/"},
        {301, "http://tuner.local:040772/x?y=1", Step::Follow, "http://tuner.local:40772/x?y=1"},
        {301, "http://tuner.local:40772", Step::Follow, "http://tuner.local:40772/"},
        // Anywhere else: another host, port or scheme.
        {301, "http://other:40772/api/channels/", Step::OtherServer, nullptr},
        {301, "http://tuner.local:40773/api/channels/", Step::OtherServer, nullptr},
        {301, "http://tuner.local/api/channels/", Step::OtherServer, nullptr},  // port 80
        {301, "//other:40772/x", Step::OtherServer, nullptr},
        {301, "http://tuner.local:40772@evil.example/x", Step::OtherServer, nullptr},
        {301, "http://user@tuner.local:40772/x", Step::OtherServer, nullptr},
        {301, "https://tuner.local:40772/api/channels/", Step::OtherScheme, nullptr},
        {302, "ftp://tuner.local:40772/x", Step::OtherScheme, nullptr},
        // Nothing that could be asked for.
        {301, nullptr, Step::NoTarget, nullptr},
        {301, "", Step::NoTarget, nullptr},
        {301, "   ", Step::NoTarget, nullptr},
        {301, "#top", Step::Unusable, nullptr},
        {301, "/api/channels/ x", Step::Unusable, nullptr},
        {301, "/api\rchannels/", Step::Unusable, nullptr},
        {301, "/api/\xE3\x81\x82", Step::Unusable, nullptr},
        {301, "http://tuner.local:99999/x", Step::Unusable, nullptr},
        {301, "http://tuner.local:0/x", Step::Unusable, nullptr},
        {301, "http://tuner.local:port/x", Step::Unusable, nullptr},
        {301, "http:/api/channels/", Step::Unusable, nullptr},
        // Redirects of other kinds, and answers that are none.
        {303, "/api/channels/", Step::NotFollowed, nullptr},
        {300, "/api/channels/", Step::NotFollowed, nullptr},
        {304, "/api/channels/", Step::NotFollowed, nullptr},
        {200, "/api/channels/", Step::None, nullptr},
        {404, "/api/channels/", Step::None, nullptr},
        {0, nullptr, Step::None, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + (c.location ? c.location : "(none)"));
        const HeaderLists fields = c.location ? Location(c.location) : HeaderLists{};
        const Redirect redirect = JudgeRedirect(kRequest, c.status, fields);
        EXPECT_EQ(redirect.step, c.step);
        EXPECT_EQ(redirect.url, c.url ? c.url : "");
        if (c.step != Step::None && c.location != nullptr && c.step != Step::NoTarget) EXPECT_NE(redirect.target, "");
    }
}

TEST(RedirectRule, FieldNamesAndIpv6Hosts)
{
    // The field's name in any case, its first value.
    EXPECT_EQ(JudgeRedirect(kRequest, 301, {{"location", {"/a/", "/b/"}}}).url, "http://tuner.local:40772/a/");
    EXPECT_EQ(JudgeRedirect(kRequest, 301, {{"LOCATION", {"/a/"}}}).target, "/a/");

    const char ipv6[] = "http://[::1]:40772/api/services";
    EXPECT_EQ(JudgeRedirect(ipv6, 301, Location("/api/services/")).url, "http://[::1]:40772/api/services/");
    EXPECT_EQ(JudgeRedirect(ipv6, 301, Location("http://[::1]:40772/api/services/")).url,
              "http://[::1]:40772/api/services/");
    EXPECT_EQ(JudgeRedirect(ipv6, 301, Location("http://[::2]:40772/x")).step, RedirectStep::OtherServer);
    EXPECT_EQ(JudgeRedirect(ipv6, 301, Location("http://[::1:40772/x")).step, RedirectStep::Unusable);
    // A name and its address are different servers as far as the text goes.
    EXPECT_EQ(JudgeRedirect("http://127.0.0.1:40772/api/channels", 301, Location("http://localhost:40772/x")).step,
              RedirectStep::OtherServer);
}

TEST(RedirectRule, TargetsAsMessagesShowThem)
{
    EXPECT_EQ(RedirectTargetForPeople("http://other/x"), "http://other/x");
    EXPECT_EQ(RedirectTargetForPeople("/a\r\x01\xE3"), "/a???");
    EXPECT_EQ(RedirectTargetForPeople(std::string(250, 'a')), std::string(200, 'a') + "...");
}
