// Delivery through the ring, as hosts take it: every byte after the head in order, none lost,
// repeated or altered, in both GetTsStream forms, across the ring's wrap and when it is full.
#include "tests/host/stream_fixture.h"

#include <cstring>

using namespace stream_test;

namespace {

tuner_server::StreamScript At40MbitInWritesOf(size_t writeSize)
{
    tuner_server::StreamScript script;
    script.bitRate = 40'000'000;
    script.writeSize = writeSize;
    return script;
}

tuner_server::StreamScript Unthrottled()
{
    tuner_server::StreamScript script;
    script.bitRate = 0;
    script.stampSendTime = false;
    return script;
}

}  // namespace

TEST(StreamDelivery, EveryByteInBothFormsAcrossTheRingsWrap)
{
    struct Case {
        const char *what;
        Form form;
        bool waits;  // WaitTsStream before taking, else a poll every 15 ms
        tuner_server::StreamScript script;
    };
    const Case cases[] = {
        {"pointer form, polling host", Form::Pointer, false, At40MbitInWritesOf(1316)},
        {"copying form, polling host", Form::Copy, false, At40MbitInWritesOf(65536)},
        {"pointer form, waiting host", Form::Pointer, true, At40MbitInWritesOf(65536)},
        {"copying form, waiting host", Form::Copy, true, At40MbitInWritesOf(1316)},
        {"pointer form, waiting host, unthrottled", Form::Pointer, true, Unthrottled()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamSession session(SessionOptions(c.script));
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
        ts::TsStreamVerifier verifier = session.VerifierFor(kGr27);
        // 1.2 s at 40 Mbit/s is 6 MB: the 86 blocks (4.1 MB) go round at least once.
        const Pulled pulled =
            c.waits ? WaitAndTake(tuner, c.form, 6'000'000, verifier) : PollFor(tuner, c.form, 1200ms, verifier);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
        EXPECT_EQ(verifier.SkippedBytes(), 0u);
        EXPECT_GT(pulled.bytes, 4'200'000u);
        EXPECT_EQ(pulled.emptyBlocks, 0u);
    }
}

// A host that stops pulling for seconds while the server keeps sending: the receives stop at
// the ring's last free block, the server is held back, and nothing unread is overwritten.
TEST(StreamDelivery, FullRingNeverOverwritesUnreadBlocks)
{
    for (const Form form : {Form::Pointer, Form::Copy}) {
        SCOPED_TRACE(form == Form::Pointer ? "pointer form" : "copying form");
        StreamSession session(SessionOptions(Unthrottled()));
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        ASSERT_TRUE(tuner->SetChannel(kCs4.space, kCs4.channel));
        ts::TsStreamVerifier verifier = session.VerifierFor(kCs4);
        ASSERT_EQ(tuner->WaitTsStream(5000), 0u);

        // Take one block and keep reading it, as a host does, for three seconds.
        std::vector<BYTE> copy(48128);
        BYTE *held = nullptr;
        DWORD size = 0, remain = 0;
        if (form == Form::Pointer) {
            ASSERT_TRUE(tuner->GetTsStream(&held, &size, &remain));
        } else {
            ASSERT_TRUE(tuner->GetTsStream(copy.data(), &size, &remain));
        }
        ASSERT_GT(size, 0u);
        const std::vector<BYTE> taken = form == Form::Pointer ? std::vector<BYTE>(held, held + size)
                                                              : std::vector<BYTE>(copy.begin(), copy.begin() + size);
        platform::PauseMs(3000);

        // The pointer form's block is still being read; the copy is not.
        EXPECT_EQ(tuner->GetReadyCount(), form == Form::Pointer ? 85u : 86u);
        if (form == Form::Pointer) {
            EXPECT_EQ(std::memcmp(held, taken.data(), size), 0);
        }
        verifier.Feed(taken.data(), taken.size());
        const Pulled pulled = WaitAndTake(tuner, form, 8'000'000, verifier);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
        EXPECT_GE(pulled.bytes, 8'000'000u);
    }
}

TEST(StreamDelivery, ServerClosingTheConnectionGivesABlockOfSizeZero)
{
    tuner_server::StreamScript script = At40MbitInWritesOf(1316);
    script.closeAfter = 1'000'000;
    StreamSession session(SessionOptions(script), LostStreamsEnd());
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
    ts::TsStreamVerifier verifier = session.VerifierFor(kGr27);

    Pulled pulled;
    for (int wait = 0; wait < 100 && pulled.emptyBlocks == 0; ++wait) {
        if (tuner->WaitTsStream(100) != 0) continue;
        ASSERT_TRUE(TakeAvailable(tuner, Form::Pointer, pulled,
                                  [&](const BYTE *data, DWORD size) { verifier.Feed(data, size); }));
    }
    EXPECT_EQ(pulled.emptyBlocks, 1u);
    EXPECT_EQ(pulled.bytes, 1'000'000u);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();

    // The stream has ended; the object still streams as far as the host can tell.
    EXPECT_EQ(tuner->WaitTsStream(100), 258u);
    BYTE *data = nullptr;
    DWORD size = 1, remain = 1;
    EXPECT_TRUE(tuner->GetTsStream(&data, &size, &remain));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(remain, 0u);
    EXPECT_EQ(tuner->GetCurChannel(), kGr27.channel);
}

// The stream event is auto-reset: blocks that complete before a wait leave one signal, which the
// wait takes at once; a second wait without a new block times out, whether or not blocks are taken.
TEST(StreamDelivery, CompletionsBetweenTwoWaitsLeaveASingleSignal)
{
    tuner_server::StreamScript script = Unthrottled();
    script.stallAfter = 300'000;
    StreamSession session(SessionOptions(script), LostStreamsEnd());
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
    for (int look = 0; look < 100 && tuner->GetReadyCount() < 2; ++look)
        platform::PauseMs(20);
    platform::PauseMs(200);  // the rest arrives; the stream then stays quiet
    ASSERT_GE(tuner->GetReadyCount(), 2u);

    EXPECT_EQ(tuner->WaitTsStream(5000), 0u);
    EXPECT_EQ(tuner->WaitTsStream(200), 258u);
    ts::TsStreamVerifier verifier = session.VerifierFor(kGr27);
    Pulled pulled;
    ASSERT_TRUE(
        TakeAvailable(tuner, Form::Pointer, pulled, [&](const BYTE *data, DWORD size) { verifier.Feed(data, size); }));
    EXPECT_EQ(pulled.bytes, 300'000u);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_EQ(tuner->WaitTsStream(200), 258u);
}

TEST(StreamDelivery, PurgeDropsReadyBlocksAndTheStreamGoesOn)
{
    StreamSession session(SessionOptions(At40MbitInWritesOf(1316)));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    ASSERT_TRUE(tuner->SetChannel(kGr26.space, kGr26.channel));
    platform::PauseMs(600);  // about 60 blocks gather
    EXPECT_GT(tuner->GetReadyCount(), 20u);
    tuner->PurgeTsStream();
    EXPECT_LE(tuner->GetReadyCount(), 1u);  // one may have completed since

    ts::TsStreamVerifier verifier = session.VerifierFor(kGr26);
    const Pulled pulled = PollFor(tuner, Form::Pointer, 1s, verifier);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_GT(verifier.FirstPacketIndex(), 10'000u);  // the purged blocks are gone
    EXPECT_GT(pulled.bytes, 3'000'000u);
}

// A host that fell a whole ring behind while it read one block in place, woke, and purged its
// backlog instead of taking it: nothing is ready or outstanding, and the only free block is the
// one it still holds. The stream must go on, for a host that waits and for one that polls
// GetReadyCount and takes only what it counts.
TEST(StreamDelivery, PurgingAFullRingWhileHoldingABlockLetsTheStreamGoOn)
{
    for (const bool waits : {true, false}) {
        SCOPED_TRACE(waits ? "waiting host" : "host polling GetReadyCount");
        StreamSession session(SessionOptions(Unthrottled()));
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        ASSERT_TRUE(tuner->SetChannel(kCs4.space, kCs4.channel));
        ASSERT_EQ(tuner->WaitTsStream(5000), 0u);
        BYTE *held = nullptr;
        DWORD size = 0, remain = 0;
        ASSERT_TRUE(tuner->GetTsStream(&held, &size, &remain));
        ASSERT_GT(size, 0u);
        for (int look = 0; look < 100 && tuner->GetReadyCount() < 85; ++look)
            platform::PauseMs(50);
        ASSERT_EQ(tuner->GetReadyCount(), 85u);

        if (waits) {
            ASSERT_EQ(tuner->WaitTsStream(5000), 0u);  // the signal of the blocks that filled the ring
        }
        tuner->PurgeTsStream();
        ts::TsStreamVerifier verifier = session.VerifierFor(kCs4);
        Pulled pulled;
        if (waits) {
            pulled = WaitAndTake(tuner, Form::Pointer, 4'000'000, verifier);
        } else {
            for (int poll = 0; poll < 700 && pulled.bytes < 4'000'000; ++poll) {
                if (tuner->GetReadyCount() == 0) {
                    platform::PauseMs(15);
                    continue;
                }
                ASSERT_TRUE(TakeAvailable(tuner, Form::Pointer, pulled,
                                          [&](const BYTE *data, DWORD size) { verifier.Feed(data, size); }));
            }
        }
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        EXPECT_GE(pulled.bytes, 4'000'000u);
    }
}

TEST(StreamDelivery, ServiceModeStreamsTheServiceByteForByte)
{
    StreamSession session(SessionOptions(At40MbitInWritesOf(1316)), {{"SERVICE_SPLIT", "1"}});
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    // Space 1 lists the BS services 101, 141, 142, 151 and 161.
    ASSERT_TRUE(tuner->SetChannel(1, 2));
    EXPECT_EQ(session.StreamRequests().at(0).request.target, "/api/channels/BS/BS13_0/services/142/stream?decode=1");
    ts::TsStreamVerifier verifier = session.VerifierFor(Selection{1, 2, "BS", "BS13_0"}, 142);
    PollFor(tuner, Form::Copy, 1s, verifier);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
    EXPECT_GT(verifier.BytesFed(), 3'000'000u);
}

TEST(StreamDelivery, SignalLevelIsTheReceiveRate)
{
    StreamSession session(SessionOptions(At40MbitInWritesOf(1316)));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
    ts::TsStreamVerifier verifier = session.VerifierFor(kGr27);
    PollFor(tuner, Form::Pointer, 1500ms, verifier);
    // 40 Mbit/s is 38.1 units of 2^20 bits per second; the window may hold a block more or less.
    const float level = tuner->GetSignalLevel();
    EXPECT_GT(level, 30.0f);
    EXPECT_LT(level, 46.0f);
    tuner->CloseTuner();
    EXPECT_EQ(tuner->GetSignalLevel(), 0.0f);
}
