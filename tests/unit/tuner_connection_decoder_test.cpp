#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tuner/connection_decoder.h"

TEST(ConnectionDecoder, LossesOfAReceive)
{
    using State = ChunkedBodyDecoder::State;
    struct Case {
        const char *what;
        bool succeeded;
        std::uint32_t received;
        State chunked;
        std::optional<StreamLoss> loss;
    };
    const Case cases[] = {
        {"bytes", true, 48128, State::NeedMore, std::nullopt},
        {"one byte", true, 1, State::NeedMore, std::nullopt},
        {"0 bytes: the server closed", true, 0, State::NeedMore, StreamLoss::Closed},
        {"failed: reset", false, 0, State::NeedMore, StreamLoss::Reset},
        {"failed with bytes counted", false, 100, State::NeedMore, StreamLoss::Reset},
        {"the chunked body's last chunk", true, 5, State::Done, StreamLoss::Closed},
        {"the chunked coding broke", true, 5, State::Malformed, StreamLoss::Malformed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LossOfReceive(c.succeeded, c.received, c.chunked), c.loss) << c.what;
}

TEST(ConnectionDecoder, CutAtLastPacketKeepsWholePacketsFromTheConnectionStart)
{
    struct Case {
        std::uint32_t carriedIn, received, deliver, carry;
    };
    const Case cases[] = {
        {0, 0, 0, 0},        {0, 188, 188, 0},     {0, 187, 0, 187},         {187, 1, 188, 0},     {187, 0, 0, 187},
        {100, 100, 188, 12}, {0, 48128, 48128, 0}, {187, 48128, 48128, 187}, {0, 47001, 47000, 1},
    };
    for (const Case &c : cases) {
        const PacketCut cut = CutAtLastPacket(c.carriedIn, c.received);
        EXPECT_EQ(cut.deliver, c.deliver) << c.carriedIn << "+" << c.received;
        EXPECT_EQ(cut.carry, c.carry) << c.carriedIn << "+" << c.received;
    }
    // A connection in blocks of any size: every block ends on a packet, nothing is lost or made.
    const std::uint32_t sizes[] = {1, 187, 188, 189, 1000, 48128, 7, 376, 48000};
    std::uint64_t delivered = 0, received = 0;
    std::uint32_t carry = 0;
    for (std::uint32_t size : sizes) {
        const PacketCut cut = CutAtLastPacket(carry, size);
        received += size;
        delivered += cut.deliver;
        carry = cut.carry;
        EXPECT_EQ(delivered % kTsPacketSize, 0u);
        EXPECT_LT(cut.carry, kTsPacketSize);
        EXPECT_LE(cut.deliver, 48128u);  // a block's payload still holds what is handed out
        EXPECT_EQ(delivered + carry, received);
    }
}

TEST(ConnectionDecoder, StallClockRunsFromTheLastBytes)
{
    StallClock off(0);
    EXPECT_FALSE(off.On());
    EXPECT_EQ(off.WaitMs(123), kNoTimeLimit);
    EXPECT_FALSE(off.Expired(0xFFFFFFFF));

    struct Case {
        const char *what;
        std::uint32_t restartMs, nowMs, waitMs;
        bool expired;
    };
    const Case cases[] = {
        {"just restarted", 1000, 1000, 5000, false},
        {"half way", 1000, 3500, 2500, false},
        {"one tick left", 1000, 5999, 1, false},
        {"run out", 1000, 6000, 0, true},
        {"long past", 1000, 60000, 0, true},
        {"across the tick wrap", 0xFFFFF000, 0x00000100, 5000 - 0x1100, false},
        {"run out across the wrap", 0xFFFFF000, 0x00000388, 0, true},
    };
    for (const Case &c : cases) {
        StallClock clock(5000);
        clock.Restart(c.restartMs);
        EXPECT_EQ(clock.WaitMs(c.nowMs), c.waitMs) << c.what;
        EXPECT_EQ(clock.Expired(c.nowMs), c.expired) << c.what;
    }
}

namespace {

// The stream's bytes as the server sends them: no two neighbouring packets alike.
std::string StreamBytes(std::size_t size, unsigned salt = 0)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / kTsPacketSize + salt) % 251);
    return bytes;
}

// One receive, as a connection brings it, and what the host is handed of it.
struct Step {
    std::string bytes;
    bool succeeded = true;
};
struct Handed {
    bool handOut;
    std::uint32_t size;
    std::optional<StreamLoss> loss;
};

// The decoder over one block, as PopIoThread drives it; `host` collects what is handed out.
class DecoderRun {
public:
    DecoderRun(bool cutAtPackets, std::uint32_t stallTimeoutMs = 0)
        : m_decoder(cutAtPackets, stallTimeoutMs), m_block(std::make_unique<TsBlock>())
    {
    }

    ConnectionDecoder &Decoder() { return m_decoder; }
    ConnectionDecoder::Decoded Receive(const Step &step, std::uint32_t nowMs = 0)
    {
        std::memcpy(m_block->ReceiveBuffer(), step.bytes.data(), step.bytes.size());
        const ConnectionDecoder::Decoded decoded =
            m_decoder.Decode(*m_block, step.succeeded, static_cast<std::uint32_t>(step.bytes.size()), nowMs);
        if (decoded.handOut) {
            EXPECT_LE(m_block->dwStart, kTsBlockCarryRoom);
            EXPECT_LE(m_block->dwStart + m_block->dwSize, kTsBlockCarryRoom + kTsBlockPayloadSize);
            host.append(reinterpret_cast<const char *>(m_block->Data()), m_block->dwSize);
        }
        return decoded;
    }
    Handed Run(const Step &step)
    {
        const ConnectionDecoder::Decoded decoded = Receive(step);
        EXPECT_FALSE(decoded.seam);  // none without a resumed connection
        return {decoded.handOut, decoded.handOut ? m_block->dwSize : 0, decoded.loss};
    }
    TsBlock &Block() { return *m_block; }

    std::string host;

private:
    ConnectionDecoder m_decoder;
    std::unique_ptr<TsBlock> m_block;
};

}  // namespace

// Each case is one connection, receive by receive: what each hands out, the loss it tells of,
// and all the host was given, in order.
TEST(ConnectionDecoder, ReceivesOfOneConnectionFromTables)
{
    const std::string s = StreamBytes(60000);
    const auto part = [&s](std::size_t from, std::size_t size) { return s.substr(from, size); };
    const auto none = std::nullopt;
    struct Case {
        const char *what;
        bool cutAtPackets, chunked;
        std::vector<Step> steps;
        std::vector<Handed> handed;
        std::string host;
    };
    const Case cases[] = {
        {"resume off: every receive goes out as it came",
         false,
         false,
         {{part(0, 100)}, {part(100, 188)}, {part(288, 1000)}},
         {{true, 100, none}, {true, 188, none}, {true, 1000, none}},
         part(0, 1288)},
        {"resume on: whole packets only, the partial one carried on",
         true,
         false,
         {{part(0, 100)}, {part(100, 188)}, {part(288, 1000)}, {part(1288, 40)}},
         {{true, 0, none}, {true, 188, none}, {true, 940, none}, {true, 188, none}},
         part(0, 1316)},
        {"a whole block behind a carried partial packet still fits",
         true,
         false,
         {{part(0, 187)}, {part(187, 48128)}},
         {{true, 0, none}, {true, 48128, none}},
         part(0, 48128)},
        {"closed: the carried partial packet never reaches the host",
         true,
         false,
         {{part(0, 300)}, {""}},
         {{true, 188, none}, {false, 0, StreamLoss::Closed}},
         part(0, 188)},
        {"reset after bytes",
         false,
         false,
         {{part(0, 50)}, {"", false}},
         {{true, 50, none}, {false, 0, StreamLoss::Reset}},
         part(0, 50)},
        {"chunked: the coding undone across receives",
         false,
         true,
         {{"5\r\nAB"}, {"CDE\r\n3"}, {"\r\nxyz\r\n"}},
         {{true, 2, none}, {true, 3, none}, {true, 3, none}},
         "ABCDExyz"},
        {"chunked: the last chunk ends the connection after the bytes before it",
         false,
         true,
         {{"4\r\nwxyz\r\n0\r\n\r\n"}},
         {{true, 4, StreamLoss::Closed}},
         "wxyz"},
        {"chunked: a broken coding", false, true, {{"2\r\nok\r\nzz\r\n"}}, {{true, 2, StreamLoss::Malformed}}, "ok"},
        {"chunked and cut: packets counted in the decoded bytes",
         true,
         true,
         {{"12C\r\n" + part(0, 300)}, {"\r\n4C\r\n" + part(300, 76)}},
         {{true, 188, none}, {true, 188, none}},
         part(0, 376)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DecoderRun run(c.cutAtPackets);
        run.Decoder().StartConnection(c.chunked, std::nullopt);
        ASSERT_EQ(c.steps.size(), c.handed.size());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Handed handed = run.Run(c.steps[i]);
            EXPECT_EQ(handed.handOut, c.handed[i].handOut) << "receive " << i;
            EXPECT_EQ(handed.size, c.handed[i].size) << "receive " << i;
            EXPECT_EQ(handed.loss, c.handed[i].loss) << "receive " << i;
        }
        EXPECT_EQ(run.host, c.host);
    }
}

// A resumed connection starts afresh: the old one's partial packet is dropped, its coding is its
// own, and its first block with bytes is the seam, where the stream byte count stands then.
TEST(ConnectionDecoder, ResumedConnectionMakesOneSeamOnAWholePacket)
{
    const std::string a = StreamBytes(1000, 1);
    const std::string b = StreamBytes(1000, 2);
    DecoderRun run(true);
    run.Decoder().StartConnection(true, std::nullopt);
    EXPECT_FALSE(run.Receive({"1F4\r\n" + a.substr(0, 300)}, 100).seam);
    EXPECT_EQ(run.host, a.substr(0, 188));

    run.Decoder().StartConnection(false, 5000);  // lost at 5000, not chunked this time
    const ConnectionDecoder::Decoded tooFew = run.Receive({b.substr(0, 100)}, 6000);
    EXPECT_TRUE(tooFew.handOut);
    EXPECT_EQ(run.Block().dwSize, 0u);
    EXPECT_FALSE(tooFew.seam) << "a block of no whole packet ends no outage";
    const ConnectionDecoder::Decoded first = run.Receive({b.substr(100, 300)}, 7250);
    ASSERT_TRUE(first.seam);
    EXPECT_EQ(first.seam->streamByte, 188u);
    EXPECT_EQ(first.seam->outageMs, 2250u);
    EXPECT_FALSE(run.Receive({b.substr(400, 600)}, 8000).seam);
    EXPECT_EQ(run.host, a.substr(0, 188) + b.substr(0, 940));

    // A connection lost before its first whole packet leaves the outage open for the next one.
    run.Decoder().StartConnection(false, 20000);
    EXPECT_FALSE(run.Receive({b.substr(0, 50)}, 21000).seam);
    run.Decoder().StartConnection(false, 20000);
    const ConnectionDecoder::Decoded late = run.Receive({b.substr(0, 188)}, 30000);
    ASSERT_TRUE(late.seam);
    EXPECT_EQ(late.seam->streamByte, 188u + 940u);
    EXPECT_EQ(late.seam->outageMs, 10000u);
}

// Not resumed, a closed connection ends the stream with an empty block.
TEST(ConnectionDecoder, EmptyBlockAfterAClose)
{
    DecoderRun run(true);
    run.Decoder().StartConnection(false, std::nullopt);
    run.Receive({StreamBytes(200)});
    EXPECT_EQ(run.Receive({""}).loss, StreamLoss::Closed);
    run.Decoder().HandOutEmpty(run.Block());
    EXPECT_EQ(run.Block().dwSize, 0u);
}

// The stall clock runs while a receive is outstanding, from the last bytes or from the moment a
// receive was outstanding again after none was.
TEST(ConnectionDecoder, StallClockRunsWhileAReceiveIsOutstanding)
{
    DecoderRun run(false, 5000);
    ConnectionDecoder &decoder = run.Decoder();
    decoder.StartConnection(false, std::nullopt);
    decoder.ReceiveOutstanding(1000);
    EXPECT_EQ(decoder.StallWaitMs(1000), 5000u);
    decoder.ReceiveOutstanding(3000);  // still the same wait
    EXPECT_EQ(decoder.StallWaitMs(3000), 3000u);
    run.Receive({"bytes"}, 4000);
    EXPECT_EQ(decoder.StallWaitMs(4000), 5000u);
    EXPECT_FALSE(decoder.Stalled(8999));
    EXPECT_TRUE(decoder.Stalled(9000));
    decoder.Idle();  // a host that stops reading holds the receives back: no stall
    decoder.ReceiveOutstanding(60000);
    EXPECT_FALSE(decoder.Stalled(60000));
    EXPECT_EQ(decoder.StallTimeoutMs(), 5000u);

    DecoderRun off(false, 0);
    off.Decoder().ReceiveOutstanding(0);
    EXPECT_EQ(off.Decoder().StallWaitMs(123456), kNoTimeLimit);
    EXPECT_FALSE(off.Decoder().Stalled(0xFFFFFFFF));
}
