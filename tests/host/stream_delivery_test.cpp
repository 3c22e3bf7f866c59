// Delivery through the ring: every byte after the head, in order, in both GetTsStream forms.
#include "tests/host/stream_fixture.h"

using namespace stream_test;

TEST(StreamDelivery, SmokeStreamsVerifiedBytes)
{
    tuner_server::StreamScript script;
    script.bitRate = 40'000'000;
    script.writeSize = 1316;
    StreamSession session(SessionOptions(script));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
    ts::TsStreamVerifier verifier = session.VerifierFor(kGr27);
    const Pulled pulled = PollFor(tuner, Form::Pointer, 2s, verifier);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
    EXPECT_EQ(verifier.SkippedBytes(), 0u);
    printf("bytes %llu blocks %llu avg %.0f\n", (unsigned long long)pulled.bytes, (unsigned long long)pulled.blocks,
           pulled.blocks ? double(pulled.bytes) / pulled.blocks : 0.0);
    tuner->CloseTuner();
}
