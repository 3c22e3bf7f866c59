// A stream that survives the network, through the DLL as a host drives it: the server closes,
// resets, goes silent, restarts or refuses, and the driver asks again on a new connection. The
// host keeps waiting (0 or 258, never 128), the seam falls between whole packets of the two
// connections, and a loss that cannot be mended ends the stream as a closed one ends.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/stream_fixture.h"
#include "tests/host/support/process_state.h"
#include "tools/misbehaving-server/misbehaving_server.h"
#include "tools/ts/ts_stream_verifier.h"
#include "tools/tuner-server/tuner_server.h"

using namespace stream_test;

namespace {

using tuner_server::StreamScript;
using tuner_server::TunerServer;

StreamScript At40Mbit()
{
    StreamScript script;
    script.bitRate = 40'000'000;
    return script;
}

StreamScript ClosedAfter(std::uint64_t bytes, bool chunked = false)
{
    StreamScript script = At40Mbit();
    script.closeAfter = bytes;
    script.chunked = chunked;
    if (chunked) script.writeSize = 1316;
    return script;
}

// The seams the driver reported: the stream byte at which each resumed connection begins.
std::vector<std::uint64_t> SeamOffsets(const DebugOutputCapture &messages)
{
    static const std::string kSeam = "seam at stream byte ";
    std::vector<std::uint64_t> seams;
    for (const std::string &message : messages.Messages()) {
        const std::size_t at = message.find(kSeam);
        if (at != std::string::npos) seams.push_back(std::stoull(message.substr(at + kSeam.size())));
    }
    return seams;
}

// Every delivered byte belongs to a whole packet of one of the connections, in order: split at the
// seams, each piece is one connection's stream from its first packet, and every piece but the last
// ends with a whole packet. With `sent`, each connection's piece holds every whole packet it sent.
void ExpectWholeConnectionsBetweenSeams(const std::vector<std::uint8_t> &bytes, const std::vector<std::uint64_t> &seams,
                                        const ts::TsStreamConfig &config,
                                        const std::vector<std::uint64_t> *sent = nullptr)
{
    std::vector<std::uint64_t> bounds{0};
    bounds.insert(bounds.end(), seams.begin(), seams.end());
    bounds.push_back(bytes.size());
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        SCOPED_TRACE("connection " + std::to_string(i + 1));
        ASSERT_LE(bounds[i], bounds[i + 1]);
        const std::uint64_t length = bounds[i + 1] - bounds[i];
        ts::TsStreamVerifier verifier(config);
        verifier.Feed(bytes.data() + bounds[i], static_cast<std::size_t>(length));
        const bool last = i + 2 == bounds.size();
        if (!last) {
            verifier.Finish();
            EXPECT_EQ(length % 188, 0u) << "a partial packet before the seam";
            if (sent && i < sent->size()) {
                EXPECT_EQ(length, (*sent)[i] / 188 * 188);
            }
        }
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        if (length >= 188 * 200) {
            EXPECT_EQ(verifier.FirstPacketIndex(), 0u) << "a connection's piece starts with its first packet";
            EXPECT_EQ(verifier.SkippedBytes(), 0u);
        }
    }
}

std::vector<std::uint64_t> StreamBytesSent(const StreamSession &session)
{
    std::vector<std::uint64_t> sent;
    for (const auto &record : session.StreamRequests())
        sent.push_back(record.tsBytesSent);
    return sent;
}

struct Case {
    const char *name;
    IniSettings ini;                               // beyond STALL_TIMEOUT=2
    std::function<void(TunerServer &)> script;     // before SetChannel
    std::function<void(TunerServer &)> midStream;  // once 300 kB have arrived, on a thread of its own
    std::vector<const char *> messages;            // each must appear
    std::size_t seams;                             // resumed connections; 0: the stream ends
    bool everyByte;                                // orderly closes: every whole packet sent arrives
    std::size_t streamRequests = 0;                // when not 0: exactly this many
};

// Pulls as a host that waits does, keeping every byte, until the case's seams have come and 1 MB
// behind the last, or, for a stream that ends, until it has ended and a second has passed.
struct Outcome {
    HostRun run;
    std::vector<std::uint8_t> bytes;
};

Outcome PullThrough(IBonDriver2 *tuner, StreamSession &session, const DebugOutputCapture &messages, const Case &c)
{
    Outcome outcome;
    std::thread midStream;
    bool midStreamStarted = false;
    std::optional<std::chrono::steady_clock::time_point> ended;
    HostPattern pattern{HostPace::Wait, PullForm::Pointer};
    pattern.waitTimeoutMs = 200;
    PullLimits limits;
    limits.seconds = 40;
    limits.keepGoing = [&](const HostRun &run) {
        if (c.midStream && !midStreamStarted && run.bytes >= 300'000) {
            midStreamStarted = true;
            midStream = std::thread([&] { c.midStream(session.Server()); });
        }
        if (c.seams == 0) {
            // With resume off the end says nothing: a second without a block tells it.
            const bool resumeOff = c.ini.count("RECONNECT_LIMIT") && c.ini.at("RECONNECT_LIMIT") == "0";
            const bool over = messages.Contains("stream ended") || (resumeOff && run.bytes > 0 && run.quietWaits >= 5);
            if (!ended && over) ended = std::chrono::steady_clock::now();
            return !ended || std::chrono::steady_clock::now() - *ended < 1s;
        }
        const std::vector<std::uint64_t> seams = SeamOffsets(messages);
        return seams.size() < c.seams || run.bytes < seams.back() + 1'000'000;
    };
    outcome.run = PullStream(tuner, pattern, limits, [&](const DeliveredBlock &block) {
        outcome.bytes.insert(outcome.bytes.end(), block.data, block.data + block.size);
        return true;
    });
    if (midStream.joinable()) midStream.join();
    return outcome;
}

}  // namespace

TEST(StreamResume, LostStreamsResumeWithAWholePacketSeamOrEndAsAClosedStreamEnds)
{
    std::vector<Case> cases;
    cases.push_back({"closed inside a packet",
                     {},
                     [](TunerServer &s) { s.QueueStreamScript(ClosedAfter(1'000'003)); },
                     nullptr,
                     {"stream lost: connection closed", "resuming for up to 180 s",
                      "resume attempt 1: server answered 200", "stream resumed after"},
                     1,
                     true});
    cases.push_back({"chunked, closed by its last chunk",
                     {},
                     [](TunerServer &s) { s.QueueStreamScript(ClosedAfter(700'001, true)); },
                     nullptr,
                     {"stream lost: connection closed", "stream resumed after"},
                     1,
                     true});
    cases.push_back({"three cuts, plain and chunked",
                     {},
                     [](TunerServer &s) {
                         s.QueueStreamScript(ClosedAfter(1'000'003));
                         s.QueueStreamScript(ClosedAfter(777'777, true));
                         s.QueueStreamScript(ClosedAfter(188 * 1000));
                     },
                     nullptr,
                     {"stream resumed after"},
                     3,
                     true});
    cases.push_back({"the server restarts: connections drop, then refused for 1.5 s",
                     {},
                     nullptr,
                     [](TunerServer &s) { s.Restart(1500ms); },
                     {"stream lost: connection", "connection error", "stream resumed after"},
                     1,
                     false});
    cases.push_back({"silent with the connection open",
                     {},
                     [](TunerServer &s) {
                         StreamScript silent = At40Mbit();
                         silent.silentAfter = 500'000;
                         silent.silentFor = 6s;
                         s.QueueStreamScript(silent);
                     },
                     nullptr,
                     {"stream lost: silent for 2 s", "stream resumed after"},
                     1,
                     false});
    cases.push_back({"refused as busy twice, then accepted",
                     {},
                     [](TunerServer &s) {
                         s.QueueStreamScript(ClosedAfter(600'001));
                         s.RefuseNextStreams(2);
                     },
                     nullptr,
                     {"resume attempt 1: server answered 503", "resume attempt 2: server answered 503",
                      "resume attempt 3: server answered 200", "stream resumed after"},
                     1,
                     true});
    // A busy server that answers late: SetChannel has returned TRUE, and the host records nothing
    // while the driver asks again for minutes. Refused before its first byte, the stream ends.
    cases.push_back({"refused as busy after SetChannel returned: not asked again",
                     {},
                     [](TunerServer &s) {
                         StreamScript late;
                         late.status = 503;
                         late.tuningDelay = 5600ms;
                         s.QueueStreamScript(late);
                     },
                     nullptr,
                     {"CBonTuner::PushIoThread() server answered 503, stream ended"},
                     0,
                     true,
                     1});
    cases.push_back({"not found: final",
                     {},
                     [](TunerServer &s) {
                         s.QueueStreamScript(ClosedAfter(600'001));
                         StreamScript gone;
                         gone.status = 404;
                         s.QueueStreamScript(gone);
                     },
                     nullptr,
                     {"resume attempt 1: server answered 404, stream ended"},
                     0,
                     true});
    cases.push_back({"an outage longer than the limit",
                     {{"RECONNECT_LIMIT", "3"}},
                     [](TunerServer &s) {
                         StreamScript dies = At40Mbit();
                         dies.dieAfter = 600'001;
                         dies.dieKillsServer = true;
                         s.QueueStreamScript(dies);
                     },
                     nullptr,
                     {"resume attempt 2: connection error", "stream not resumed within 3 s, stream ended"},
                     0,
                     false});
    cases.push_back({"resume off: a lost stream ends as a closed stream does",
                     {{"RECONNECT_LIMIT", "0"}},
                     [](TunerServer &s) { s.QueueStreamScript(ClosedAfter(600'001)); },
                     nullptr,
                     {},
                     0,
                     true});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IniSettings ini{{"STALL_TIMEOUT", "2"}};
        for (const auto &entry : c.ini)
            ini[entry.first] = entry.second;
        StreamSession session(SessionOptions(At40Mbit()), ini);
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        DebugOutputCapture messages;
        if (c.script) c.script(session.Server());
        ASSERT_TRUE(tuner->SetChannel(0, 0));
        const ts::TsStreamConfig config = *session.Server().StreamConfigFor(kGr27.type, kGr27.id);

        const Outcome outcome = PullThrough(tuner, session, messages, c);
        ExpectCleanPull(outcome.run);
        EXPECT_EQ(outcome.run.noStream + outcome.run.otherWaits, 0u)
            << "WaitTsStream answered " << outcome.run.lastWait;
        for (const char *text : c.messages)
            EXPECT_TRUE(messages.Contains(text)) << "no message with \"" << text << "\"";
        EXPECT_FALSE(messages.Contains("TerminateThread"));

        const std::vector<std::uint64_t> seams = SeamOffsets(messages);
        EXPECT_EQ(seams.size(), c.seams);
        const std::vector<std::uint64_t> sent = StreamBytesSent(session);
        ExpectWholeConnectionsBetweenSeams(outcome.bytes, seams, config, c.everyByte ? &sent : nullptr);

        if (c.seams == 0) {
            // Over: the stream is still selected and quiet, as a closed stream is.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(tuner->WaitTsStream(100), kWaitTimedOut);
            EXPECT_EQ(tuner->GetCurChannel(), 0u);
            EXPECT_TRUE(tuner->IsTunerOpening());
            // A window closes only 500 ms after the last one: the first that closes here may still
            // hold the stream's last bytes, the next one none.
            tuner->GetSignalLevel();
            platform::PauseMs(600);
            tuner->GetSignalLevel();
            platform::PauseMs(600);
            EXPECT_EQ(tuner->GetSignalLevel(), 0.0f);
            if (ini["RECONNECT_LIMIT"] == "0") {
                EXPECT_EQ(sent.size(), 1u) << "asked again with resume off";
                EXPECT_EQ(outcome.bytes.size(), sent[0]) << "resume off hands out every byte as it came";
                EXPECT_FALSE(messages.Contains("stream lost"));
            } else if (c.everyByte) {
                EXPECT_EQ(outcome.bytes.size(), sent[0] / 188 * 188) << "cut at the last whole packet";
            }
        }
        const std::size_t requests = session.StreamRequests().size();
        if (c.streamRequests != 0) {
            EXPECT_EQ(requests, c.streamRequests) << "asked again";
        }
        std::printf("%-62s %zu connections, %zu seams, %llu bytes delivered\n", c.name, requests, seams.size(),
                    static_cast<unsigned long long>(outcome.bytes.size()));
        tuner->CloseTuner();
    }
}

// During an outage the stream is quiet, not closed: waits time out, the signal level falls to 0,
// the tuner stays open on the same channel, and the blocks that came before the loss are still
// handed out, in order.
TEST(StreamResume, OutageLooksLikeAQuietStreamOnTheSameChannel)
{
    StreamSession session(SessionOptions(At40Mbit()), {{"STALL_TIMEOUT", "2"}});
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    DebugOutputCapture messages;
    StreamScript dies = ClosedAfter(2'000'001);
    dies.dieKillsServer = true;
    dies.dieAfter = 2'000'001;
    session.Server().QueueStreamScript(dies);
    ASSERT_TRUE(tuner->SetChannel(0, 0));
    ASSERT_TRUE(messages.WaitFor("resuming for up to", 10000));

    // Nothing was taken yet: every block from before the loss is there, in order.
    const DWORD ready = tuner->GetReadyCount();
    EXPECT_GT(ready, 0u);
    ts::TsStreamVerifier verifier = session.VerifierFor(kGr27);
    HostRun taken;
    TakeAvailable(tuner, Form::Copy, taken, [&](const BYTE *data, DWORD size) { verifier.Feed(data, size); });
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_LE(taken.bytes, 2'000'001u / 188 * 188);
    EXPECT_GT(taken.bytes, 1'000'000u);
    EXPECT_EQ(taken.bytes % 188, 0u);

    // The last completion's signal may still be there for one wait; then only time-outs.
    EXPECT_NE(tuner->WaitTsStream(100), kWaitNoStream);
    std::vector<DWORD> answers;
    for (int i = 0; i < 8; ++i)
        answers.push_back(tuner->WaitTsStream(100));
    for (const DWORD answer : answers)
        EXPECT_EQ(answer, kWaitTimedOut);
    // The bit-rate windows close on nothing received: the level falls to 0.
    float level = tuner->GetSignalLevel();
    for (int i = 0; i < 4 && level != 0.0f; ++i) {
        platform::PauseMs(600);
        level = tuner->GetSignalLevel();
    }
    EXPECT_EQ(level, 0.0f);
    EXPECT_TRUE(tuner->IsTunerOpening());
    EXPECT_EQ(tuner->GetCurSpace(), 0u);
    EXPECT_EQ(tuner->GetCurChannel(), 0u);
    EXPECT_TRUE(messages.Contains("resume attempt 1: connection error"));
    tuner->CloseTuner();
}

// CloseTuner and SetChannel on another host thread end an outage at once, in the back-off or in
// an attempt, and leave no thread or handle behind.
TEST(StreamResume, CloseTunerAndSetChannelFromAnotherThreadEndAnOutagePromptly)
{
    struct Ending {
        const char *name;
        bool setChannel;
    };
    const Ending endings[] = {{"CloseTuner", false}, {"SetChannel", true}, {"CloseTuner again", false}};
    StreamSession session(SessionOptions(At40Mbit()), {{"STALL_TIMEOUT", "2"}});
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    std::vector<std::uint32_t> handlesAfter;
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.name);
        DebugOutputCapture messages;
        session.Server().QueueStreamScript(ClosedAfter(300'001));
        session.Server().RefuseNextStreams(2);
        ASSERT_TRUE(tuner->SetChannel(0, 0));
        // The host's reader waits without a time-out; the outage is in its 2 s back-off.
        std::atomic<DWORD> answer{0xDEAD};
        std::thread reader([&] {
            DWORD result;
            while ((result = tuner->WaitTsStream(0)) == kWaitSignalled)
                DrainStream(tuner);
            answer = result;
        });
        ASSERT_TRUE(messages.WaitFor("resume attempt 2: server answered 503", 10000));
        platform::PauseMs(200);

        const auto start = std::chrono::steady_clock::now();
        std::thread control([&] {
            if (e.setChannel) {
                session.Server().SetStreamScript(At40Mbit());
                EXPECT_TRUE(tuner->SetChannel(0, 1));
            } else {
                tuner->CloseTuner();
            }
        });
        control.join();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_LT(took.count(), 3000) << e.name << " took " << took.count() << " ms";
        if (e.setChannel) {
            // The old stream's waiter is released; the new selection streams.
            reader.join();
            EXPECT_EQ(answer.load(), kWaitNoStream);
            ts::TsStreamVerifier verifier = session.VerifierFor(kGr26);
            EXPECT_GE(WaitAndTake(tuner, Form::Pointer, 500'000, verifier).bytes, 500'000u);
            EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
            tuner->CloseTuner();
        } else {
            reader.join();
            EXPECT_EQ(answer.load(), kWaitNoStream);
        }
        const std::size_t requests = session.StreamRequests().size();
        platform::PauseMs(3000);
        EXPECT_EQ(session.StreamRequests().size(), requests) << "the ended resume asked again";
        EXPECT_FALSE(messages.Contains("TerminateThread"));
        EXPECT_FALSE(messages.Contains("resume attempt 3"));
        handlesAfter.push_back(process_state::HandleCount());
        std::printf("%-18s returned in %lld ms; %u handles after\n", e.name, static_cast<long long>(took.count()),
                    handlesAfter.back());
    }
    // A stream's threads and events are a dozen handles: none of them stays behind.
    EXPECT_LE(handlesAfter.back(), handlesAfter.front() + 4);
}

// A resume attempt whose connect goes unanswered (a server behind a firewall that drops packets)
// waits up to a second (CONNECT_TIMEOUT when shorter), then the next one tries; closing the stream
// calls the one in progress off at once, so the stream's threads end on their own instead of
// being terminated.
TEST(StreamResume, CloseTunerCallsOffAResumeAttemptStuckInItsConnect)
{
    // Every request, the stream's included, is answered with this list and a close: a stream that
    // delivers its bytes and is then lost, over and over, until connects go unanswered.
    std::string catalogue = R"([{"type":"GR","channel":"27","name":")" + std::string(20000, 'x') + R"("}])";
    MisbehavingServer server(catalogue);
    ASSERT_TRUE(server.Start());
    DriverUnderTest driver({{"SERVER_HOST", "127.0.0.1"},
                            {"SERVER_PORT", std::to_string(server.Port())},
                            {"CONNECT_TIMEOUT", "60000"},
                            {"STALL_TIMEOUT", "0"}});
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    ASSERT_TRUE(tuner->OpenTuner());
    DebugOutputCapture messages;
    ASSERT_TRUE(tuner->SetChannel(0, 0));
    ASSERT_TRUE(messages.WaitFor("resume attempt", 10000));
    ASSERT_TRUE(server.SetAnswer(ServerAnswer::DropsPackets));
    platform::PauseMs(1500);  // the attempt after the last answered one now waits in its connect

    tuner->CloseTuner();
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
    EXPECT_FALSE(messages.Contains("TerminateThread")) << "a stream thread had to be terminated";
    tuner->Release();
    server.Stop();
}
