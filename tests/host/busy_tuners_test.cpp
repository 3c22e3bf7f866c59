// A busy server, through the driver as a host drives it: when the server's own list of its tuners
// shows that none can take the channel, SetChannel says so and returns FALSE at once, without
// asking for the stream (a recorder then moves on to its next tuner); when the list allows it, or
// cannot be had or does not tell, the stream is asked for as before.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/stream_fixture.h"
#include "tools/tuner-server/tuner_server.h"

using namespace stream_test;

namespace {

using tuner_server::TunerServer;

// SetChannel's own bound: CONNECT_TIMEOUT (3000 by default) and the 5000 ms wait for the head.
constexpr auto kSetChannelBound = 8000ms;

tuner_server::TunerListScript ListAnswer(int status, std::chrono::milliseconds delay = 0ms)
{
    tuner_server::TunerListScript script;
    script.status = status;
    script.delay = delay;
    return script;
}

// What a failed selection leaves: the state of a closed tuner.
void ExpectClosedTuner(IBonDriver2 *tuner)
{
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
    EXPECT_EQ(tuner->GetCurSpace(), 0u);
    EXPECT_EQ(tuner->WaitTsStream(0), kWaitNoStream);
    EXPECT_FALSE(tuner->IsTunerOpening());
}

}  // namespace

TEST(BusyTuners, SetChannelRefusesAtOnceOnlyWhenTheTunerListShowsNoTunerCanTakeTheChannel)
{
    struct Case {
        const char *name;
        std::function<void(TunerServer &)> script;
        bool selected;
        const char *message;         // some message contains it
        std::size_t streamRequests;  // the stream requests the server saw
    };
    const auto holdAll = [](TunerServer &s) { s.HoldTuners("GR", 5); };
    const char *busy = "BonDriver_Zuberan: CBonTuner::SetChannel() every tuner for GR is busy (16 listed), no "
                       "stream request\n";
    const char *refused = "BonDriver_Zuberan: CBonTuner::SetChannel() server answered 503\n";
    const std::vector<Case> cases = {
        {"every GR tuner held at a higher priority", holdAll, false, busy, 0},
        {"held at the same priority", [](TunerServer &s) { s.HoldTuners("GR", 0); }, false, busy, 0},
        {"held at a lower priority: the server gives ours the tuner", [](TunerServer &s) { s.HoldTuners("GR", -1); },
         true, nullptr, 1},
        {"held, every tuner serving the same channel: shared", [](TunerServer &s) { s.HoldTuners("GR", 5, "27"); },
         true, nullptr, 1},
        {"held, one tuner free", [](TunerServer &s) { s.HoldTuners("GR", 5, "held", 15); }, true, nullptr, 1},
        {"every BS and CS tuner held", [](TunerServer &s) { s.HoldTuners("BS", 5); }, true, nullptr, 1},
        // The list cannot be had, or does not tell: the stream is asked for as before, and the
        // server refuses it.
        {"no tuner list (404)",
         [&](TunerServer &s) {
             holdAll(s);
             s.SetTunerListScript(ListAnswer(404));
         },
         false, refused, 1},
        {"the tuner list does not come within its second",
         [&](TunerServer &s) {
             holdAll(s);
             s.SetTunerListScript(ListAnswer(200, 10s));
         },
         false, refused, 1},
        {"the tuner list is not JSON",
         [&](TunerServer &s) {
             holdAll(s);
             tuner_server::TunerListScript page = ListAnswer(200);
             page.body = "<html>tuners</html>";
             s.SetTunerListScript(page);
         },
         false, refused, 1},
        {"the users' channels are not said",
         [&](TunerServer &s) {
             holdAll(s);
             tuner_server::TunerListScript bare = ListAnswer(200);
             bare.userChannels = false;
             s.SetTunerListScript(bare);
         },
         false, refused, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamSession session(SessionOptions());
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        c.script(session.Server());
        DebugOutputCapture messages;
        const auto start = std::chrono::steady_clock::now();
        const BOOL selected = tuner->SetChannel(kGr27.space, kGr27.channel);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(selected != FALSE, c.selected);
        EXPECT_LT(took, kSetChannelBound);
        if (c.message) {
            EXPECT_TRUE(messages.Contains(c.message)) << "no message " << c.message;
        }
        if (c.selected) {
            EXPECT_FALSE(messages.Contains("is busy"));
            ts::TsStreamVerifier verifier = session.VerifierFor(kGr27);
            EXPECT_GE(WaitAndTake(tuner, Form::Pointer, 300'000, verifier).bytes, 300'000u);
            EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        } else {
            EXPECT_TRUE(messages.Contains("BonDriver_Zuberan: CBonTuner::OpenTuner() dwErrorStep = 1\n"));
            ExpectClosedTuner(tuner);
        }
        EXPECT_EQ(session.StreamRequests().size(), c.streamRequests);
        std::size_t lists = 0;
        for (const auto &record : session.Server().Requests())
            lists += record.kind == tuner_server::RequestKind::Tuners ? 1 : 0;
        EXPECT_EQ(lists, 1u) << "the tuner list is asked for once per SetChannel";
        std::printf("%-60s %s in %lld ms\n", c.name, selected ? "TRUE " : "FALSE",
                    static_cast<long long>(took.count()));
        tuner->CloseTuner();
    }
}

// A stream that runs is closed by a selection refused as busy, as by any failed start; and a
// channel change on a server with a single tuner of the type is not refused because the list
// still shows the stream the change has just closed.
TEST(BusyTuners, BusySelectionClosesTheRunningStreamAndOurOwnClosedStreamIsNoOtherUser)
{
    {
        StreamSession session(SessionOptions());
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
        ASSERT_TRUE(tuner->IsTunerOpening());
        session.Server().HoldTuners("BS", 5);
        DebugOutputCapture messages;
        EXPECT_FALSE(tuner->SetChannel(kBs15.space, kBs15.channel));
        EXPECT_TRUE(messages.Contains("CBonTuner::SetChannel() every tuner for BS is busy (16 listed)"));
        ExpectClosedTuner(tuner);
        EXPECT_EQ(session.StreamRequests().size(), 1u);
    }
    {
        // One GR tuner, whose list names our stream of GR 27 at our priority for as long as we ask.
        tuner_server::ServerOptions options = SessionOptions();
        options.tuners = *tuner_server::ParseTunerSetups("GR:1,BS/CS:1");
        options.tunerList.body =
            R"([{"index":0,"types":["GR"],"isAvailable":true,"isFault":false,"isFree":false,)"
            R"("users":[{"id":"127.0.0.1:50000","priority":0,"streamSetting":{"channel":{"type":"GR","channel":"27"}}}]}])";
        StreamSession session(options);
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));  // the list shows GR 27: shared
        DebugOutputCapture messages;
        EXPECT_TRUE(tuner->SetChannel(kGr26.space, kGr26.channel));
        EXPECT_FALSE(messages.Contains("is busy"));
        EXPECT_EQ(tuner->GetCurChannel(), kGr26.channel);
        ts::TsStreamVerifier verifier = session.VerifierFor(kGr26);
        EXPECT_GE(WaitAndTake(tuner, Form::Pointer, 300'000, verifier).bytes, 300'000u);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        EXPECT_EQ(session.StreamRequests().size(), 2u);
        // Another stream's channel is no shadow of ours: GR 25 from GR 26 is refused by the same list.
        messages.Clear();
        EXPECT_FALSE(tuner->SetChannel(kGr25.space, kGr25.channel));
        EXPECT_TRUE(messages.Contains("every tuner for GR is busy (1 listed)"));
        EXPECT_EQ(session.StreamRequests().size(), 2u);
    }
}
