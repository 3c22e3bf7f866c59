// Channel selection through the DLL: which entry a space and channel select, the stream request
// sent for it, what a refused selection leaves, and the cross-process sign of a running stream.
#include "tests/host/stream_fixture.h"
#include "tests/host/support/expected_requests.h"
#include "tests/host/support/tuning_spaces.h"

#include "base/socket.h"

using namespace stream_test;

namespace {

// Three spaces beginning at entries 0, 2 and 5 of seven.
const std::vector<CatalogueEntryText> kSevenEntries = {
    {"A", "0"}, {"A", "1"}, {"B", "2"}, {"B", "3"}, {"B", "4"}, {"C", "5"}, {"C", "6"},
};

// The port comes from the session's own server, so the expected text matches only a request sent
// to that server. The priority must be the one the driver was configured with; 0 fits sessions
// that set none.
std::string Request(StreamSession &session, const std::string &path, int priority = 0)
{
    return ExpectedStreamRequest(path, session.Server().Port(), priority);
}

// The raw request of the index-th stream connection, once it has arrived.
std::string StreamRequestText(StreamSession &session, std::size_t index)
{
    // The server records requests on its own schedule, so the list is polled every 10 ms for up to
    // 5 s. A record counts only once it is complete, since the raw text of a half-received request
    // would not compare equal.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto streams = session.StreamRequests();
        if (streams.size() > index && streams[index].complete) return streams[index].raw;
        platform::PauseMs(10);
    }
    // This text equals no expected request, so a time-out shows up as a failed comparison in the
    // caller instead of a crash on a missing index.
    return "(no request)";
}

}  // namespace

// Each mode runs in its own scope, so the first session is gone before the second begins. The
// catalogue holds a single entry, which makes space 0, channel 0 the only valid selection.
TEST(ChannelSelection, StreamRequestByteForByteInBothModes)
{
    {
        StreamSession channelMode(CustomCatalogueOptions(CatalogueBody({{"AB", "12"}})));
        ASSERT_TRUE(channelMode.Ready());
        ASSERT_TRUE(channelMode.Tuner()->SetChannel(0, 0));
        EXPECT_EQ(StreamRequestText(channelMode, 0), Request(channelMode, "/api/channels/AB/12/stream?decode=1"));
    }
    {
        // SERVICE_SPLIT adds the services segment to the path. The id 1024.9 must be cut to 1024,
        // not rounded to 1025, and the decode flag and priority must follow the settings given
        // here.
        StreamSession serviceMode(CustomCatalogueOptions(CatalogueBody({{"AB", "12", picojson::value(1024.9)}})),
                                  {{"SERVICE_SPLIT", "1"}, {"DECODE_B25", "0"}, {"PRIORITY", "-3"}});
        ASSERT_TRUE(serviceMode.Ready());
        ASSERT_TRUE(serviceMode.Tuner()->SetChannel(0, 0));
        EXPECT_EQ(StreamRequestText(serviceMode, 0),
                  Request(serviceMode, "/api/channels/AB/12/services/1024/stream?decode=0", -3));
    }
}

TEST(ChannelSelection, SpaceAndChannelSelectTheCatalogueEntry)
{
    StreamSession session(CustomCatalogueOptions(CatalogueBody(kSevenEntries)));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    struct Case {
        DWORD space, channel;
        const char *entry;  // "type/channel" requested, null: FALSE
    };
    const Case cases[] = {
        {3, 0, nullptr},  // no fourth space
        {2, 2, nullptr},  // index 7
        {0, 0xFFFFFFFFu, nullptr},
        {0xFFFFFFFFu, 0, nullptr},
        {0, 2, nullptr},  // past the end of its space: no entry of space 1 instead
        {0, 3, nullptr},
        {1, 3, nullptr},
        {1, 0xFFFFFFFEu, nullptr},  // 2 + 0xFFFFFFFE would wrap to entry 0
        {0, 1, "A/1"},
        {2, 1, "C/6"},
        {1, 2, "B/4"},
    };
    // Counts accepted selections only, and so is the index of the next stream connection. The
    // refused cases come first: a request sent for {0, 2}, for example, would take index 0, where
    // "A/1" is expected.
    std::size_t requests = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.space) + ", " + std::to_string(c.channel));
        const BOOL selected = tuner->SetChannel(c.space, c.channel);
        EXPECT_EQ(selected, c.entry ? TRUE : FALSE);
        if (!c.entry) continue;
        EXPECT_EQ(StreamRequestText(session, requests++),
                  Request(session, std::string("/api/channels/") + c.entry + "/stream?decode=1"));
        EXPECT_EQ(tuner->GetCurSpace(), c.space);
        EXPECT_EQ(tuner->GetCurChannel(), c.channel);
    }
    // Closing resets the position to space 0 with no channel, though the last case had selected
    // space 1, channel 2.
    tuner->CloseTuner();
    EXPECT_EQ(tuner->GetCurSpace(), 0u);
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
}

TEST(ChannelSelection, OneByteFormSelectsFromThirteenInSpaceZero)
{
    // The one-byte form selects channel number minus 13 in space 0: 13 gives channel 0, 14 gives
    // channel 1, 12 wraps below zero, and 15 gives channel 2, which space 0 does not have.
    StreamSession session(CustomCatalogueOptions(CatalogueBody(kSevenEntries)));
    ASSERT_TRUE(session.Ready());
    IBonDriver *legacy = session.Legacy();
    EXPECT_FALSE(legacy->SetChannel(static_cast<BYTE>(12)));  // channel 0xFFFFFFFF
    EXPECT_FALSE(legacy->SetChannel(static_cast<BYTE>(15)));  // space 0 has two channels
    EXPECT_TRUE(legacy->SetChannel(static_cast<BYTE>(14)));
    EXPECT_EQ(StreamRequestText(session, 0), Request(session, "/api/channels/A/1/stream?decode=1"));
    EXPECT_EQ(session.Tuner()->GetCurChannel(), 1u);
    EXPECT_TRUE(legacy->SetChannel(static_cast<BYTE>(13)));
    EXPECT_EQ(StreamRequestText(session, 1), Request(session, "/api/channels/A/0/stream?decode=1"));
}

TEST(ChannelSelection, RejectedSelectionLeavesTheRunningStream)
{
    tuner_server::StreamScript script;
    script.bitRate = 20'000'000;
    StreamSession session(SessionOptions(script));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    ASSERT_TRUE(tuner->SetChannel(kBs15.space, kBs15.channel));
    // The same verifier is fed before and after the refused selections, so the bytes must continue
    // one stream across them.
    ts::TsStreamVerifier verifier = session.VerifierFor(kBs15);
    PollFor(tuner, Form::Pointer, 300ms, verifier);

    EXPECT_FALSE(tuner->SetChannel(7, 0));
    EXPECT_FALSE(tuner->SetChannel(kBs15.space, 1000));
    EXPECT_FALSE(tuner->SetChannel(kBs15.space, 4));  // past the end of BS: the first CS channel before
    EXPECT_FALSE(tuner->SetChannel(kGr27.space, 7));
    EXPECT_EQ(tuner->GetCurSpace(), kBs15.space);
    EXPECT_EQ(tuner->GetCurChannel(), kBs15.channel);
    EXPECT_TRUE(tuner->IsTunerOpening());

    const Pulled after = PollFor(tuner, Form::Pointer, 500ms, verifier);
    // At 20 Mbit/s, 500 ms carry about 1,250,000 bytes; the bound is well under half of that to
    // leave room for slow machines.
    EXPECT_GT(after.bytes, 500'000u);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    // A single request shows that no refused selection reached the server and that the stream was
    // not quietly reconnected.
    EXPECT_EQ(session.StreamRequests().size(), 1u);
}

TEST(ChannelSelection, SelectingTwiceMakesANewConnection)
{
    tuner_server::StreamScript script;
    script.bitRate = 20'000'000;
    StreamSession session(SessionOptions(script));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    ASSERT_TRUE(tuner->SetChannel(kGr26.space, kGr26.channel));
    ts::TsStreamVerifier first = session.VerifierFor(kGr26);
    PollFor(tuner, Form::Pointer, 300ms, first);
    EXPECT_TRUE(first.Ok()) << first.Fault().Describe();

    ASSERT_TRUE(tuner->SetChannel(kGr26.space, kGr26.channel));
    // The new connection's stream starts again at its first packet, with nothing of the old one.
    ts::TsStreamVerifier second = session.VerifierFor(kGr26);
    PollFor(tuner, Form::Pointer, 300ms, second);
    EXPECT_TRUE(second.Ok()) << second.Fault().Describe();
    EXPECT_EQ(second.FirstPacketIndex(), 0u);
    EXPECT_EQ(second.SkippedBytes(), 0u);

    const auto streams = session.StreamRequests();
    ASSERT_EQ(streams.size(), 2u);
    // The requests are identical, so only the connection numbers tell them apart. The first must
    // also have ended, or the old stream would still be running beside the new one.
    EXPECT_EQ(streams[0].raw, streams[1].raw);
    EXPECT_TRUE(streams[0].ended);
    EXPECT_NE(streams[0].connection, streams[1].connection);
}

TEST(ChannelSelection, ServerThatIsDownFailsTheSelection)
{
    StreamSession session;
    ASSERT_TRUE(session.Ready());
    session.Server().Stop();  // the catalogue was loaded; now nothing listens
    IBonDriver2 *tuner = session.Tuner();
    DebugOutputCapture debug;
    EXPECT_FALSE(tuner->SetChannel(kGr27.space, kGr27.channel));
    // The error number differs between platforms, so the expected text is built from the constant
    // in the socket header.
    EXPECT_TRUE(debug.Contains("BonDriver_Zuberan: CBonTuner::OpenTuner() connection error " +
                               std::to_string(kSocketErrorRefused) + "\n"));
    EXPECT_TRUE(debug.Contains("BonDriver_Zuberan: CBonTuner::OpenTuner() dwErrorStep = 1\n"));
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
    EXPECT_EQ(tuner->GetCurSpace(), 0u);
    // Without a stream the wait answers 128 whatever time it is given, unlike a stream that has
    // ended, which answers 258.
    EXPECT_EQ(tuner->WaitTsStream(0), 128u);
    EXPECT_EQ(tuner->WaitTsStream(50), 128u);
    EXPECT_FALSE(tuner->IsTunerOpening());
    BYTE *data = nullptr;
    DWORD size = 1, remain = 1;
    EXPECT_FALSE(tuner->GetTsStream(&data, &size, &remain));
}

// The named mutex marks a running stream for every copy of the driver, under any file name.
TEST(ChannelSelection, IsTunerOpeningSeesStreamsOfEveryCopy)
{
    StreamSession first;
    StreamSession second(SessionOptions(), {}, DriverFileNamed("BonDriver_Zuberan_Second"));
    ASSERT_TRUE(first.Ready());
    ASSERT_TRUE(second.Ready());
    // The mutex is shared between processes, so this check and the last two hold only while no
    // other process that shares it is streaming.
    EXPECT_FALSE(first.Tuner()->IsTunerOpening());

    ASSERT_TRUE(first.Tuner()->SetChannel(kGr27.space, kGr27.channel));
    EXPECT_TRUE(first.Tuner()->IsTunerOpening());
    EXPECT_TRUE(second.Tuner()->IsTunerOpening());
    ASSERT_TRUE(second.Tuner()->SetChannel(kCs4.space, kCs4.channel));
    first.Tuner()->CloseTuner();
    EXPECT_TRUE(first.Tuner()->IsTunerOpening());  // the second copy still streams
    second.Tuner()->CloseTuner();
    EXPECT_FALSE(first.Tuner()->IsTunerOpening());
    EXPECT_FALSE(second.Tuner()->IsTunerOpening());
}

// A host built by any compiler of the platform's hosts calls the slot its compiler gives each form:
// on Windows slot 6 for the in-place form and 7 for the copy, on Linux the other way round.
TEST(ChannelSelection, OperationTableSlotsSixAndSevenHandOutTheStream)
{
    StreamSession session;
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
    ASSERT_EQ(tuner->WaitTsStream(5000), 0u);

    using InPlace = BOOL (*)(IBonDriver *, BYTE **, DWORD *, DWORD *);
    using Copying = BOOL (*)(IBonDriver *, BYTE *, DWORD *, DWORD *);
    // The cast to the base interface comes first, so that the table read is the one a host holding
    // an IBonDriver pointer would use. The table's address is the first word of the object.
    void **table = *reinterpret_cast<void ***>(static_cast<IBonDriver *>(tuner));
#ifdef _WIN32
    // Microsoft's compiler lays out neighbouring overloads in reverse order of declaration, the
    // Linux ABI in order of declaration, so the two forms swap places.
    constexpr int kInPlaceSlot = 6, kCopyingSlot = 7;
#else
    constexpr int kInPlaceSlot = 7, kCopyingSlot = 6;
#endif
    // The object pointer is passed as an explicit first argument, which matches how 64-bit Windows
    // and Linux call a method.
    const auto inPlace = reinterpret_cast<InPlace>(table[kInPlaceSlot]);
    const auto copying = reinterpret_cast<Copying>(table[kCopyingSlot]);

    BYTE *data = nullptr;
    DWORD size = 0, remain = 0;
    ASSERT_TRUE(inPlace(tuner, &data, &size, &remain));
    ASSERT_NE(data, nullptr);
    ASSERT_GT(size, 0u);
    ts::TsStreamVerifier verifier = session.VerifierFor(kGr27);
    // The in-place form hands out memory the test does not own, so its bytes are used before the
    // driver is called again.
    verifier.Feed(data, size);
    EXPECT_EQ(data[0], 0x47);  // the first byte after the head: a sync byte

    // The copying form has no separate parameter for the buffer's capacity, so the buffer must be
    // large enough for whatever block the driver hands over.
    std::vector<BYTE> copy(48128, 0);
    // TRUE with size 0 means that no block was ready, so the call is repeated for up to about 2 s
    // (200 times 10 ms).
    for (int attempt = 0; attempt < 200; ++attempt) {
        ASSERT_TRUE(copying(tuner, copy.data(), &size, &remain));
        if (size != 0) break;
        platform::PauseMs(10);
    }
    ASSERT_GT(size, 0u);
    // Both blocks go into one verifier, so the copied block must continue where the in-place one
    // stopped.
    verifier.Feed(copy.data(), size);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
}
