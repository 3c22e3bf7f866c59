// 5. Channel change: the time SetChannel takes beyond the server's own answer time (the emulator
// answers the stream request after its tuning delay), and the time from the call to the first
// block, for a first tune and for a change while a stream runs.
#include <vector>

#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "bench/plain_client.h"
#include "bench/statistics.h"
#include "tools/host-pull/host_pull.h"
#include "bench/stream_rig.h"

namespace {

const char kName[] = "5 Channel change";
constexpr unsigned kTuningDelayMs = 50;

// From connecting to the end of the answer head, as a plain client sees it.
bool ServerAnswerSeconds(StreamRig &rig, double *seconds)
{
    // On false no error text is set, which is why the caller falls back to "no answer" when error
    // is empty.
    const uint64_t start = CounterNow();
    PlainConnection connection;
    std::string head, rest;
    if (!connection.Connect(rig.Port()) || !connection.Send(rig.StreamRequest()) || !connection.ReadHead(&head, &rest))
        return false;
    *seconds = SecondsSince(start);
    return true;
}

// Both times run from the same start, so toFirstBlock contains inSetChannel: 55 ms in the call and
// 20 more until a block give 55 and 75.
struct Tuning {
    double inSetChannel = 0;
    double toFirstBlock = 0;
};

bool TuneOnce(StreamRig &rig, DWORD channel, Tuning *tuning, std::string *error)
{
    const uint64_t start = CounterNow();
    if (!rig.Driver()->SetChannel(0, channel)) {
        *error = "SetChannel failed";
        return false;
    }
    tuning->inSetChannel = SecondsSince(start);
    bool delivered = false;
    // Spinning keeps a host's pull interval out of the figure; the callback's false ends the pull
    // at the first block, and 10 s without one is a failure.
    PullStream(rig.Driver(), {HostPace::Spin, PullForm::Pointer}, 10.0, [&](const DeliveredBlock &) {
        delivered = true;
        return false;
    });
    tuning->toFirstBlock = SecondsSince(start);
    if (!delivered) *error = "no first block";
    return delivered;
}

}  // namespace

void BenchChannelChange(BenchContext &context)
{
    ResultTable &table = *context.table;
    StreamRig rig;
    std::string error;
    if (!rig.Start(PacedStreamOptions(1316, kTuningDelayMs), &error)) {
        table.AddMissing(kName, "SetChannel beyond the server's answer", error);
        return;
    }
    std::vector<double> answer, firstSet, firstBlock, changeSet, changeBlock;
    for (int round = 0; round < context.Repeats(10); ++round) {
        double a = 0;
        Tuning first, change;
        if (!ServerAnswerSeconds(rig, &a) || !TuneOnce(rig, 0, &first, &error)) {
            table.AddMissing(kName, "SetChannel beyond the server's answer", error.empty() ? "no answer" : error);
            return;
        }
        // Lets the first channel stream for 0.1 s, so that the next tune finds a running stream to
        // replace.
        PullStream(rig.Driver(), {HostPace::Interval, PullForm::Pointer, 15}, 0.1,
                   [](const DeliveredBlock &) { return true; });
        if (!TuneOnce(rig, 1, &change, &error)) {
            table.AddMissing(kName, "change while streaming", error);
            return;
        }
        // Without this the next round's first tune would be a change too. Samples are kept only
        // after a full round, so the lists stay equal in length.
        rig.Driver()->CloseTuner();
        answer.push_back(a);
        firstSet.push_back(first.inSetChannel);
        firstBlock.push_back(first.toFirstBlock);
        changeSet.push_back(change.inSetChannel);
        changeBlock.push_back(change.toFirstBlock);
    }
    // Medians are subtracted, not rounds paired: 53 ms in SetChannel against an answer of 51
    // leaves 2. The answer includes the server's tuning delay, and a result slightly below zero
    // can come from noise.
    const double server = Median(answer);
    auto ms = [](double seconds) { return FormatQuantity(seconds * 1e3, "ms"); };
    table.AddDetail(kName, "server's answer time (plain client, median)", ms(server));
    table.AddDetail(kName, "first tune: SetChannel beyond the answer", ms(Median(firstSet) - server));
    table.AddDetail(kName, "first tune: to the first block", ms(Median(firstBlock)));
    table.AddDetail(kName, "change while streaming: SetChannel beyond the answer", ms(Median(changeSet) - server));
    table.AddDetail(kName, "change while streaming: to the first block", ms(Median(changeBlock)));
}
