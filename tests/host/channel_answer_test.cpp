// The head of the server's answer to the stream request: a refusal fails the selection (or, when
// it comes after 5 s, ends the stream), an acceptance starts the host's stream at the first byte
// behind the head, and a chunked answer arrives without its framing.
#include "tests/host/stream_fixture.h"

using namespace stream_test;

namespace {

// What a refused selection leaves: no stream, no mutex, the connection closed.
void ExpectNoStream(IBonDriver2 *tuner)
{
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
    EXPECT_EQ(tuner->WaitTsStream(0), 128u);
    EXPECT_FALSE(tuner->IsTunerOpening());
    BYTE *data = nullptr;
    DWORD size = 1, remain = 1;
    EXPECT_FALSE(tuner->GetTsStream(&data, &size, &remain));
}

// The first stream request's record once the connection has ended.
tuner_server::RequestRecord EndedStream(StreamSession &session)
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        const auto streams = session.StreamRequests();
        if (!streams.empty() && streams[0].ended) return streams[0];
        platform::PauseMs(10);
    }
    ADD_FAILURE() << "the stream connection did not end";
    return {};
}

}  // namespace

TEST(ChannelAnswer, RefusalWithinTheWaitFailsTheSelection)
{
    struct Case {
        const char *what;
        tuner_server::StreamScript script;
        const char *message;
        bool knownChannel = true;
    };
    tuner_server::StreamScript busy;
    busy.status = 503;
    busy.tuningDelay = 300ms;
    tuner_server::StreamScript cut;
    cut.headBytes = 12;
    tuner_server::StreamScript huge;
    huge.extraHeaders = {"X-Padding: " + std::string(17 * 1024, 'x')};
    tuner_server::StreamScript notHttp;
    notHttp.httpVersion = "ICY";
    const Case cases[] = {
        {"unknown channel", {}, "BonDriver_Zuberan: CBonTuner::SetChannel() server answered 404\n", false},
        {"tuners busy", busy, "BonDriver_Zuberan: CBonTuner::SetChannel() server answered 503\n"},
        {"head cut short", cut,
         "BonDriver_Zuberan: CBonTuner::SetChannel() connection closed before the answer head\n"},
        {"head over 16 KiB", huge, "BonDriver_Zuberan: CBonTuner::SetChannel() malformed answer head (status 200)\n"},
        {"no HTTP status line", notHttp,
         "BonDriver_Zuberan: CBonTuner::SetChannel() malformed answer head (status 200)\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tuner_server::ServerOptions options = CustomCatalogueOptions(CatalogueBody({{"ZZ", "9"}}), c.script);
        options.stream.serveUnknownChannels = c.knownChannel;  // else the emulator answers 404
        StreamSession session(options, LostStreamsEnd());
        ASSERT_TRUE(session.Ready());
        DebugOutputCapture debug;
        EXPECT_FALSE(session.Tuner()->SetChannel(0, 0));
        EXPECT_TRUE(debug.Contains(c.message));
        EXPECT_TRUE(debug.Contains("BonDriver_Zuberan: CBonTuner::OpenTuner() dwErrorStep = 1\n"));
        ExpectNoStream(session.Tuner());
        EndedStream(session);
    }
}

TEST(ChannelAnswer, RefusalAfterTheWaitEndsTheStreamWithNothingDelivered)
{
    tuner_server::StreamScript lateBusy;
    lateBusy.status = 503;
    lateBusy.tuningDelay = 6000ms;
    StreamSession session(SessionOptions(lateBusy), LostStreamsEnd());
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    DebugOutputCapture debug;

    EXPECT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
    EXPECT_FALSE(session.StreamRequests().at(0).headSent);  // it returned before the answer
    EXPECT_TRUE(tuner->IsTunerOpening());
    EXPECT_TRUE(
        debug.WaitFor("BonDriver_Zuberan: CBonTuner::PushIoThread() server answered 503, stream ended\n", 5000));
    EndedStream(session);

    EXPECT_EQ(tuner->WaitTsStream(100), 258u);
    BYTE *data = nullptr;
    DWORD size = 1, remain = 1;
    EXPECT_TRUE(tuner->GetTsStream(&data, &size, &remain));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(remain, 0u);
    EXPECT_EQ(tuner->GetReadyCount(), 0u);
    EXPECT_EQ(tuner->GetCurChannel(), kGr27.channel);  // a dead stream changes no state
    EXPECT_FALSE(debug.Contains("dwErrorStep"));
}

// SetChannel waits for the head, so the host's purge cannot drop what follows it.
TEST(ChannelAnswer, AcceptanceAfterATuningDelayDeliversFromTheFirstTsByte)
{
    tuner_server::StreamScript slowTuner;
    slowTuner.tuningDelay = 1500ms;
    slowTuner.bitRate = 40'000'000;
    StreamSession session(SessionOptions(slowTuner));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(tuner->SetChannel(kGr25.space, kGr25.channel));
    // It waited for the answer. (The server's own record of the head may lag the driver's read.)
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);

    ts::TsStreamVerifier verifier = session.VerifierFor(kGr25);
    bool firstByteIsSync = false;
    Pulled pulled;
    TakeAvailable(tuner, Form::Pointer, pulled, [&](const BYTE *data, DWORD size) {
        if (pulled.bytes == size) firstByteIsSync = data[0] == 0x47;
        verifier.Feed(data, size);
    });
    PollFor(tuner, Form::Pointer, 500ms, verifier);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
    EXPECT_EQ(verifier.SkippedBytes(), 0u);
    EXPECT_GT(verifier.PacketsVerified(), 10'000u);
    EXPECT_GT(pulled.bytes + verifier.BytesFed(), 0u);
    if (pulled.bytes > 0) {
        EXPECT_TRUE(firstByteIsSync);
    }
}

TEST(ChannelAnswer, AcceptanceAfterTheWaitStillStartsAtTheFirstTsByte)
{
    tuner_server::StreamScript verySlowTuner;
    verySlowTuner.tuningDelay = 5600ms;
    verySlowTuner.bitRate = 40'000'000;
    StreamSession session(SessionOptions(verySlowTuner));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    ASSERT_TRUE(tuner->SetChannel(kCs4.space, kCs4.channel));
    EXPECT_FALSE(session.StreamRequests().at(0).headSent);

    ts::TsStreamVerifier verifier = session.VerifierFor(kCs4);
    WaitAndTake(tuner, Form::Copy, 2'000'000, verifier, 5s);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
    EXPECT_EQ(verifier.SkippedBytes(), 0u);
    EXPECT_GE(verifier.BytesFed(), 2'000'000u);
}

TEST(ChannelAnswer, ChunkedAnswerArrivesWithoutItsFraming)
{
    tuner_server::StreamScript large;
    large.chunked = true;
    large.writeSize = 64 * 1024;
    large.closeAfter = 3'000'000;
    tuner_server::StreamScript dripped;  // chunk lines split over receives
    dripped.chunked = true;
    dripped.dripBytes = 301;
    dripped.dripInterval = 1ms;
    dripped.closeAfter = 150'000;
    for (const tuner_server::StreamScript &script : {large, dripped}) {
        SCOPED_TRACE(script.dripBytes ? "dripped" : "64 KiB chunks");
        StreamSession session(SessionOptions(script), LostStreamsEnd());
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        ASSERT_TRUE(tuner->SetChannel(kBs15.space, kBs15.channel));
        ts::TsStreamVerifier verifier = session.VerifierFor(kBs15);
        WaitAndTake(tuner, Form::Pointer, *script.closeAfter, verifier, 20s);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
        EXPECT_EQ(verifier.BytesFed(), *script.closeAfter);  // the last chunk ended it, nothing behind
        // Receives that held only chunk framing, or the close itself, may still hand on empty
        // blocks; once they are taken, the ended stream answers every wait with a time-out.
        DWORD wait = 0;
        for (int round = 0; round < 100 && (wait = tuner->WaitTsStream(200)) == 0; ++round) {
            BYTE *data = nullptr;
            DWORD size = 0, remain = 0;
            do {
                ASSERT_TRUE(tuner->GetTsStream(&data, &size, &remain));
                EXPECT_EQ(size, 0u);
            } while (remain > 0);
        }
        EXPECT_EQ(wait, 258u);
    }
}

// Interim answers ("100 Continue") before the stream's head are read over: the host's first byte
// is the first byte behind the final head, and a refusal behind them still refuses.
TEST(ChannelAnswer, InterimAnswersBeforeTheHeadAreReadOver)
{
    tuner_server::StreamScript continued;
    continued.interimHeads = {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n"};
    continued.bitRate = 40'000'000;
    continued.headPieceBytes = 7;  // the final head trickles in behind them
    continued.dripInterval = 1ms;
    {
        StreamSession session(SessionOptions(continued));
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        DebugOutputCapture debug;
        ASSERT_TRUE(tuner->SetChannel(kGr26.space, kGr26.channel));
        ts::TsStreamVerifier verifier = session.VerifierFor(kGr26);
        WaitAndTake(tuner, Form::Copy, 1'000'000, verifier, 10s);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
        EXPECT_EQ(verifier.SkippedBytes(), 0u);
        EXPECT_GE(verifier.BytesFed(), 1'000'000u);
        EXPECT_FALSE(debug.Contains("SetChannel()"));
    }
    tuner_server::StreamScript busy = continued;
    busy.status = 503;
    StreamSession session(SessionOptions(busy), LostStreamsEnd());
    ASSERT_TRUE(session.Ready());
    DebugOutputCapture debug;
    EXPECT_FALSE(session.Tuner()->SetChannel(kGr26.space, kGr26.channel));
    EXPECT_TRUE(debug.Contains("BonDriver_Zuberan: CBonTuner::SetChannel() server answered 503\n"));
    ExpectNoStream(session.Tuner());
}
