// Stream summary from the analyzer's counts and tables.
#include "tools/bonhost/stream_summary.h"

namespace bonhost {

// A stream without packets is not clean although all its error counts are 0. skippedBytes is left
// out because a packet cut at the start counts there.
bool StreamSummary::Clean() const
{
    return packets > 0 && syncLosses == 0 && continuityErrors == 0 && transportErrors == 0 && crcErrors == 0;
}

// Copies the figures out and leaves the analyzer unchanged, so it can be called while the stream
// is still being fed, between two Feed calls.
StreamSummary SummarizeStream(const ts::TsAnalyzer &analyzer)
{
    StreamSummary s;
    s.bytes = analyzer.Bytes();
    s.packets = analyzer.Packets();
    s.syncLosses = analyzer.SyncLosses();
    s.skippedBytes = analyzer.SkippedBytes();
    s.continuityErrors = analyzer.ContinuityErrors();
    s.transportErrors = analyzer.TransportErrors();
    s.crcErrors = analyzer.CrcErrors();
    s.transportStreamId = analyzer.TransportStreamId();
    s.originalNetworkId = analyzer.OriginalNetworkId();
    for (const ts::TsServiceInfo &service : analyzer.Services())
        s.services.push_back({service.serviceId, service.name});
    for (const auto &[pid, stats] : analyzer.Pids())
        s.pids.push_back({pid, stats.packets, stats.continuityErrors});
    return s;
}

}  // namespace bonhost
