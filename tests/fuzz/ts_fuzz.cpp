// The transport-stream checks that bonhost and the tests rely on. The analyzer, over any bytes
// in any split, must give the same figures and account for every byte as a packet or as skipped.
// The verifier must pass the generator's stream however it is cut, and must catch a stream that
// lost, repeated or changed bytes at the first wrong byte.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "tools/ts/ts_analyzer.h"
#include "tools/ts/ts_stream_verifier.h"
#include "tests/fuzz/fuzz_support.h"

using ts::TsStreamFault;

namespace {

// The figures of one analyzer run as plain values, so that two runs can be compared whole. A new
// field has to be added to operator== as well, or a difference between two splits would pass
// unnoticed there. The order of the fields matters too, because Analyze fills them by position.
struct AnalyzerFigures {
    std::uint64_t bytes, packets, syncLosses, skipped, continuity, transport, crc;
    std::map<std::uint16_t, std::uint64_t> perPid;
    std::optional<std::uint16_t> tsid, onid;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> programs;
    std::vector<std::pair<std::uint16_t, std::string>> services;
    bool operator==(const AnalyzerFigures &o) const
    {
        return bytes == o.bytes && packets == o.packets && syncLosses == o.syncLosses && skipped == o.skipped &&
               continuity == o.continuity && transport == o.transport && crc == o.crc && perPid == o.perPid &&
               tsid == o.tsid && onid == o.onid && programs == o.programs && services == o.services;
    }
};

// Runs a fresh analyzer over the data in the pieces of the plan, then checks its totals against
// each other before returning them. The sizes in the plan must add up to data.size(): a larger sum
// would read past the end, a smaller one fails the byte count check.
AnalyzerFigures Analyze(const std::vector<std::uint8_t> &data, const std::vector<std::size_t> &plan)
{
    ts::TsAnalyzer analyzer;
    std::size_t at = 0;
    for (const std::size_t size : plan) {
        analyzer.Feed(data.data() + at, size);
        at += size;
    }
    analyzer.Finish();
    // Positional: the seven counters come in field order, and the map, the two optionals and the
    // two vectors start empty and are filled further down.
    AnalyzerFigures f{analyzer.Bytes(),
                      analyzer.Packets(),
                      analyzer.SyncLosses(),
                      analyzer.SkippedBytes(),
                      analyzer.ContinuityErrors(),
                      analyzer.TransportErrors(),
                      analyzer.CrcErrors(),
                      {},
                      {},
                      {},
                      {},
                      {}};
    std::uint64_t pidPackets = 0;
    std::uint64_t pidErrors = 0;
    for (const auto &[pid, stats] : analyzer.Pids()) {
        // A PID has 13 bits, so 0x1FFF is the highest there can be.
        FUZZ_CHECK(pid <= 0x1FFF);
        f.perPid[pid] = stats.packets;
        pidPackets += stats.packets;
        pidErrors += stats.continuityErrors;
    }
    FUZZ_CHECK(pidPackets == f.packets);
    FUZZ_CHECK(pidErrors == f.continuity);
    // A packet may count at most once as a continuity error and at most once as a transport error.
    FUZZ_CHECK(f.continuity <= f.packets && f.transport <= f.packets);
    // Every byte fed is part of a packet or counted as skipped.
    FUZZ_CHECK(f.bytes == data.size());
    // With 188-byte packets, 400 bytes holding two packets must leave 400 - 2 * 188 = 24 bytes
    // skipped.
    FUZZ_CHECK(f.packets * ts::kPacketSize + f.skipped == f.bytes);
    f.tsid = analyzer.TransportStreamId();
    f.onid = analyzer.OriginalNetworkId();
    // Programs and services go into vectors in the order reported, so two runs must agree on that
    // order as well as on the entries.
    for (const auto &program : analyzer.Programs())
        f.programs.emplace_back(program.programNumber, program.pmtPid);
    for (const auto &service : analyzer.Services())
        f.services.emplace_back(service.serviceId, service.name);
    return f;
}

// The uncut counterpart to ChunkPlan. For no data the plan is empty, so Feed is not called at all
// and only Finish runs.
std::vector<std::size_t> WholePlan(std::size_t size)
{
    return size == 0 ? std::vector<std::size_t>{} : std::vector<std::size_t>{size};
}

struct Verdict {
    TsStreamFault::Kind kind;
    std::uint64_t offset;
    std::uint64_t verified;
    std::uint64_t firstIndex;
};

// Feeds the data to a new verifier by the plan and returns its verdict. The callback holds
// references to locals of this function, which is fine because the verifier does not outlive them.
Verdict Verify(const ts::TsStreamConfig &config, const std::vector<std::uint8_t> &data,
               const std::vector<std::size_t> &plan)
{
    ts::TsStreamVerifier verifier(config);
    std::uint64_t lastIndex = 0;
    bool anyStamp = false;
    verifier.SetTimestampCallback([&](std::uint64_t index, std::uint64_t, std::uint64_t offset) {
        // Indexes of stamped packets must strictly rise. The first one is exempt, since index 0
        // would otherwise fail against the initial lastIndex of 0.
        FUZZ_CHECK(!anyStamp || index > lastIndex);
        FUZZ_CHECK(offset + ts::kPacketSize <= data.size());
        lastIndex = index;
        anyStamp = true;
    });
    std::size_t at = 0;
    for (const std::size_t size : plan) {
        verifier.Feed(data.data() + at, size);
        at += size;
    }
    verifier.Finish();
    FUZZ_CHECK(verifier.BytesFed() == data.size());
    // The offset may equal data.size(), which is where a fault noticed only at the end of the
    // input can point.
    if (!verifier.Ok()) FUZZ_CHECK(verifier.Fault().offset <= data.size());
    return {verifier.Fault().kind, verifier.Fault().offset, verifier.PacketsVerified(), verifier.FirstPacketIndex()};
}

// Draws a stream configuration from the fuzz input. Service ids are not made distinct and names
// may be empty or hold any bytes, so duplicates and invalid text are covered. The order of the
// draws gives an input its meaning: changing it makes saved inputs test something else.
ts::TsStreamConfig DrawConfig(FuzzedDataProvider &provider)
{
    std::vector<ts::TsService> services;
    const std::size_t count = provider.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t k = 0; k < count; ++k)
        services.push_back({provider.ConsumeIntegral<std::uint16_t>(), provider.ConsumeRandomLengthString(40)});
    ts::TsStreamConfig config = ts::MakeStreamConfig("GR", provider.ConsumeRandomLengthString(8), services);
    // The range includes 0, so generator and verifier must also cope with an interval of zero.
    config.psiInterval = provider.ConsumeIntegralInRange<std::uint32_t>(0, 64);
    config.markUtf8Names = provider.ConsumeBool();
    return config;
}

// Arbitrary bytes: no particular verdict is expected, only the same one for the whole and the
// split feed. The configuration is drawn first because the data takes all that is left of the
// input.
void CheckAnyBytes(FuzzedDataProvider &provider, std::uint64_t planSeed)
{
    const ts::TsStreamConfig config = DrawConfig(provider);
    const std::string text = provider.ConsumeRemainingBytesAsString();
    const std::vector<std::uint8_t> data(text.begin(), text.end());
    FUZZ_CHECK(Analyze(data, ChunkPlan(planSeed, data.size())) == Analyze(data, WholePlan(data.size())));
    const Verdict whole = Verify(config, data, WholePlan(data.size()));
    const Verdict split = Verify(config, data, ChunkPlan(planSeed, data.size()));
    FUZZ_CHECK(whole.kind == split.kind && whole.offset == split.offset && whole.verified == split.verified);
}

// Packets of the generator's stream with send times stamped in, as the emulator sends them.
std::vector<std::uint8_t> StampedStream(const ts::TsStreamGenerator &generator, std::uint64_t firstIndex,
                                        std::size_t packets, std::uint64_t stampBase)
{
    std::vector<std::uint8_t> stream(packets * ts::kPacketSize);
    generator.Fill(firstIndex, packets, stream.data());
    // By index, as the emulator does: a PSI packet may carry the payload magic in a service name.
    for (std::size_t k = 0; k < packets; ++k) {
        // The stamp depends on the packet's place k and not on how many packets are made, so a
        // longer stream with the same start and base carries the same stamps. The comparison with
        // two extra packets in CheckGenerated needs this.
        if (generator.IsPayloadIndex(firstIndex + k))
            ts::TsStreamGenerator::StampTimestamp(&stream[k * ts::kPacketSize], stampBase + k);
    }
    return stream;
}

// The generator's stream from some packet on, cut mid-packet at the start, then damaged once.
void CheckGenerated(FuzzedDataProvider &provider, std::uint64_t planSeed)
{
    const ts::TsStreamConfig config = DrawConfig(provider);
    const ts::TsStreamGenerator generator(config);
    const std::uint64_t firstIndex = provider.ConsumeIntegralInRange<std::uint64_t>(0, 1u << 20);
    const std::size_t packets = provider.ConsumeIntegralInRange<std::size_t>(1, 300);
    // At most kPacketSize - 1 bytes are cut, so at least one byte of the first packet stays and
    // the data is never empty.
    const std::size_t leadCut = provider.ConsumeIntegralInRange<std::size_t>(0, ts::kPacketSize - 1);
    const int damage = provider.ConsumeIntegralInRange<int>(0, 4);
    const std::size_t where = provider.ConsumeIntegral<std::uint32_t>();
    // Never 0, so the XOR below is sure to change the byte. The other kinds of damage use the same
    // value as a count of bytes.
    const std::uint8_t flip = provider.ConsumeIntegralInRange<std::uint8_t>(1, 255);

    const std::vector<std::uint8_t> clean = StampedStream(generator, firstIndex, packets, planSeed);
    std::vector<std::uint8_t> data(clean.begin() + static_cast<std::ptrdiff_t>(leadCut), clean.end());

    // Whether a whole payload packet of the stream survives to lock on (the first may be cut).
    bool lockable = false;
    for (std::size_t k = leadCut == 0 ? 0 : 1; k < packets; ++k)
        lockable = lockable || generator.IsPayloadIndex(firstIndex + k);

    const Verdict cleanWhole = Verify(config, data, WholePlan(data.size()));
    const Verdict cleanSplit = Verify(config, data, ChunkPlan(planSeed, data.size()));
    FUZZ_CHECK(cleanSplit.kind == cleanWhole.kind && cleanSplit.verified == cleanWhole.verified);
    if (lockable) {
        FUZZ_CHECK(cleanWhole.kind == TsStreamFault::Kind::None);
        // A cut first packet is not counted, but whole packets ahead of the first payload packet
        // are: the verifier must credit them although it locks on later.
        const std::uint64_t wholePackets = packets - (leadCut == 0 ? 0 : 1);
        FUZZ_CHECK(cleanWhole.verified == wholePackets);
        FUZZ_CHECK(cleanWhole.firstIndex == firstIndex + (leadCut == 0 ? 0 : 1));
    } else {
        // With no whole payload packet to lock on, finding no sync is as acceptable as finding no
        // fault.
        FUZZ_CHECK(cleanWhole.kind == TsStreamFault::Kind::None || cleanWhole.kind == TsStreamFault::Kind::NoSync);
    }
    if (!lockable || damage == 0 || data.size() < 2 * ts::kPacketSize) return;

    // Damage only behind the first whole packet, so that the lock itself is not in question.
    const std::size_t lockedFrom = (leadCut == 0 ? 0 : ts::kPacketSize - leadCut);
    // Walks to the end of the first whole payload packet. With 188-byte packets and leadCut 100,
    // the first whole packet spans 88 to 276; if it is a PSI packet, the walk goes on to 464.
    std::size_t lockPacketEnd = lockedFrom;
    for (std::size_t k = leadCut == 0 ? 0 : 1; k < packets; ++k) {
        lockPacketEnd += ts::kPacketSize;
        if (generator.IsPayloadIndex(firstIndex + k)) break;
    }
    // Nothing lies behind the lock packet to be damaged. This also keeps the modulo below from
    // dividing by zero.
    if (lockPacketEnd >= data.size()) return;
    const std::size_t at = lockPacketEnd + where % (data.size() - lockPacketEnd);
    // Positions count from the first whole packet. With leadCut 100, firstIndex 500 and at 300,
    // the distance is 300 - 88 = 212, so this is byte 24 of packet 500 + 1 + 1 = 502.
    const std::size_t inPacket = (at - lockedFrom) % ts::kPacketSize;
    const std::uint64_t damagedIndex = firstIndex + (leadCut == 0 ? 0 : 1) + (at - lockedFrom) / ts::kPacketSize;
    const bool stampByte = inPacket >= ts::TsStreamGenerator::kTimestampOffset &&
                           inPacket < ts::TsStreamGenerator::kTimestampOffset + ts::TsStreamGenerator::kTimestampSize &&
                           generator.IsPayloadIndex(damagedIndex);
    std::vector<std::uint8_t> damaged = data;
    switch (damage) {
    case 1:  // one byte changed
        // Send times are not compared, so a change there is no fault to find.
        if (stampByte) return;
        damaged[at] ^= flip;
        break;
    case 2:  // bytes lost
        // The count is clamped to the end of the data; damage near the end simply cuts off the
        // tail.
        damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(at),
                      damaged.begin() + static_cast<std::ptrdiff_t>(std::min(damaged.size(), at + flip)));
        break;
    case 3:  // bytes delivered twice
        // Repeats up to flip bytes that stand just before the position. They are read from data,
        // since a vector must not be given its own elements as the range to insert. The minimum
        // matters: at can be 188 while flip is 255.
        damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at - std::min<std::size_t>(at, flip)),
                       data.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    default:  // foreign bytes in the middle
        damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), flip, static_cast<std::uint8_t>(flip));
        break;
    }
    // A stream that only looks shorter or longer (stuffing lost at the end; the tail of a last
    // packet moved into its send time, which is not compared) is no fault to find.
    const std::vector<std::uint8_t> longer = StampedStream(generator, firstIndex, packets + 2, planSeed);
    // At most 255 bytes are inserted, while two more packets add 376, so with 188-byte packets the
    // damaged data fits into the longer stream.
    if (damaged.size() + leadCut <= longer.size()) {
        bool sameStream = true;
        for (std::size_t i = 0; i < damaged.size() && sameStream; ++i) {
            // The position in the uncut stream, so the bytes cut at the start are added back
            // before packet and offset are worked out.
            const std::size_t pos = leadCut + i;
            const std::size_t within = pos % ts::kPacketSize;
            const bool stamp =
                within >= ts::TsStreamGenerator::kTimestampOffset &&
                within < ts::TsStreamGenerator::kTimestampOffset + ts::TsStreamGenerator::kTimestampSize &&
                generator.IsPayloadIndex(firstIndex + pos / ts::kPacketSize);
            sameStream = stamp || damaged[i] == longer[pos];
        }
        if (sameStream) return;
    }
    // The inverted seed asks for another plan than the one the clean data was split by.
    const Verdict found = Verify(config, damaged, ChunkPlan(~planSeed, damaged.size()));
    FUZZ_CHECK(found.kind != TsStreamFault::Kind::None);
    // Everything before the damage is intact, so an earlier offset would be a false alarm. A later
    // one is allowed for lost or inserted bytes: they can match the expected bytes for a while, as
    // inside a run of equal values. A single changed byte has no such excuse.
    FUZZ_CHECK(found.offset >= at);
    if (damage == 1) FUZZ_CHECK(found.offset == at);
}

}  // namespace

// The seed serves both as the source of the split and, for generated streams, as the base of the
// send times. An empty input draws false and 0 and so checks the case of no data at all.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider provider(bytes, size);
    const bool generated = provider.ConsumeBool();
    const std::uint64_t planSeed = provider.ConsumeIntegral<std::uint64_t>();
    if (generated)
        CheckGenerated(provider, planSeed);
    else
        CheckAnyBytes(provider, planSeed);
    return 0;
}
