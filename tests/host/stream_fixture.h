// What the stream and channel tests share: an emulator started per test, the driver loaded
// beside it the way a host loads it, and host-style pull loops that feed a byte-exact verifier.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <picojson.h>

#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/driver_under_test.h"
#include "tools/host-pull/host_pull.h"
#include "tools/platform/thread_pause.h"
#include "tools/ts/ts_stream_verifier.h"
#include "tools/tuner-server/tuner_server.h"

namespace stream_test {

using namespace std::chrono_literals;

// The built-in catalogue in channel mode: space 0 holds GR 27, 26, 25, 22, 21, 24, 23; space 1
// BS15_0, BS13_0, BS01_0, BS01_1; space 2 CS2, CS4, CS8.
struct Selection {
    DWORD space;
    DWORD channel;
    const char *type;
    const char *id;
};
inline constexpr Selection kGr27{0, 0, "GR", "27"};
inline constexpr Selection kGr26{0, 1, "GR", "26"};
inline constexpr Selection kGr25{0, 2, "GR", "25"};
inline constexpr Selection kBs15{1, 0, "BS", "BS15_0"};
inline constexpr Selection kCs4{2, 1, "CS", "CS4"};

// A catalogue of the driver's own shape, answered instead of the emulator's, whose streams the
// emulator serves anyway. Channel mode: {type, channel}; service mode adds a serviceId.
struct CatalogueEntryText {
    std::string type;
    std::string channel;
    picojson::value serviceId = picojson::value();  // service mode: not null (a number, normally)
};

inline std::string CatalogueBody(const std::vector<CatalogueEntryText> &entries)
{
    picojson::array array;
    for (const CatalogueEntryText &entry : entries) {
        picojson::object object;
        object["name"] = picojson::value(entry.type + " " + entry.channel);
        if (!entry.serviceId.is<picojson::null>()) {
            picojson::object channel;
            channel["type"] = picojson::value(entry.type);
            channel["channel"] = picojson::value(entry.channel);
            object["channel"] = picojson::value(channel);
            object["serviceId"] = entry.serviceId;
        } else {
            object["type"] = picojson::value(entry.type);
            object["channel"] = picojson::value(entry.channel);
        }
        array.push_back(picojson::value(object));
    }
    return picojson::value(array).serialize();
}

// The emulator's defaults for these tests: PSI every 100 packets, the head after 20 ms.
inline tuner_server::ServerOptions SessionOptions(const tuner_server::StreamScript &script = {})
{
    tuner_server::ServerOptions options;
    options.psiInterval = 100;
    options.stream = script;
    return options;
}

// Resume and the stall clock off: a lost stream ends and a silent one is waited for without end.
// For the tests of how a stream ends.
inline IniSettings LostStreamsEnd()
{
    return {{"RECONNECT_LIMIT", "0"}, {"STALL_TIMEOUT", "0"}};
}

// Options that answer the catalogue requests with body and stream whatever is asked for.
inline tuner_server::ServerOptions CustomCatalogueOptions(const std::string &body,
                                                          tuner_server::StreamScript script = {})
{
    tuner_server::ServerOptions options = SessionOptions(script);
    options.catalogueAnswer.body = body;
    options.stream.serveUnknownChannels = true;
    return options;
}

// One emulator and one driver copy, both made for one test.
class StreamSession {
public:
    explicit StreamSession(tuner_server::ServerOptions options = SessionOptions(), IniSettings extra = {},
                           const NativePath &dllName = BuiltDriverFileName())
        : m_server(std::make_unique<tuner_server::TunerServer>())
    {
        m_started = m_server->Start(options);
        if (!m_started) return;
        m_port = m_server->Port();
        IniSettings ini{{"SERVER_HOST", "127.0.0.1"},
                        {"SERVER_PORT", std::to_string(m_port)},
                        {"DECODE_B25", "1"},
                        {"PRIORITY", "0"}};
        for (const auto &entry : extra)
            ini[entry.first] = entry.second;
        m_driver = std::make_unique<DriverUnderTest>(ini, dllName);
        if (m_driver->Load()) m_tuner = m_driver->Create();
    }
    ~StreamSession()
    {
        if (m_tuner) m_tuner->Release();
        m_tuner = nullptr;
        m_driver.reset();
        m_server.reset();
    }

    bool Ready() const { return m_started && m_tuner != nullptr; }
    IBonDriver2 *Tuner() const { return m_tuner; }
    IBonDriver *Legacy() const { return m_tuner; }
    tuner_server::TunerServer &Server() { return *m_server; }
    // Destroys the emulator with everything it made, and starts a fresh one on the same port.
    void DestroyServer() { m_server.reset(); }
    bool StartServerAgain(tuner_server::ServerOptions options)
    {
        options.port = m_port;
        m_server = std::make_unique<tuner_server::TunerServer>();
        return m_server->Start(options);
    }
    DriverUnderTest &Driver() { return *m_driver; }

    ts::TsStreamVerifier VerifierFor(const Selection &selection, std::optional<uint32_t> serviceId = std::nullopt)
    {
        return ts::TsStreamVerifier(*m_server->StreamConfigFor(selection.type, selection.id, serviceId));
    }
    // For a channel the emulator's own catalogue does not hold.
    static ts::TsStreamVerifier UnknownChannelVerifier(const std::string &type, const std::string &channel,
                                                       std::optional<uint32_t> serviceId = std::nullopt)
    {
        return ts::TsStreamVerifier(tuner_server::UnknownChannelStreamConfig(type, channel, serviceId));
    }

    // The stream requests the server has seen, in order.
    std::vector<tuner_server::RequestRecord> StreamRequests() const
    {
        std::vector<tuner_server::RequestRecord> streams;
        for (const auto &record : m_server->Requests()) {
            if (record.kind == tuner_server::RequestKind::Stream) streams.push_back(record);
        }
        return streams;
    }

private:
    std::unique_ptr<tuner_server::TunerServer> m_server;
    std::unique_ptr<DriverUnderTest> m_driver;
    uint16_t m_port = 0;
    IBonDriver2 *m_tuner = nullptr;
    bool m_started = false;
};

// What a pull took from the driver, and the forms it takes blocks in.
using Pulled = HostRun;
using Form = PullForm;

// A poll takes at most a ring's worth of blocks: a server faster than the verifier (on loopback,
// natively) would otherwise keep a poll from ever ending, and the pull from looking at its limits.
constexpr unsigned kBlocksPerPoll = 86;

// One host poll: takes blocks until none remain (a ring's worth at most), as common hosts do
// every 10 to 20 ms. The bytes go to sink; false when GetTsStream failed or handed out more than
// a block holds.
inline bool TakeAvailable(IBonDriver2 *tuner, Form form, Pulled &pulled,
                          const std::function<void(const BYTE *, DWORD)> &sink)
{
    const uint64_t faults = pulled.failedCalls + pulled.oversized;
    TakeAll(
        tuner, form, pulled,
        [&](const DeliveredBlock &block) {
            sink(block.data, block.size);
            return true;
        },
        kBlocksPerPoll);
    return pulled.failedCalls + pulled.oversized == faults;
}

inline void ExpectCleanPull(const Pulled &pulled)
{
    EXPECT_EQ(pulled.failedCalls, 0u) << "GetTsStream failed during a stream";
    EXPECT_EQ(pulled.oversized, 0u) << "a block larger than its payload";
}

// Polls every pollMs for duration, the way a host without a wait loop pulls.
inline Pulled PollFor(IBonDriver2 *tuner, Form form, std::chrono::milliseconds duration, ts::TsStreamVerifier &verifier,
                      DWORD pollMs = 15)
{
    HostPattern pattern{HostPace::Interval, form, pollMs};
    pattern.maxBlocksPerPoll = kBlocksPerPoll;
    const Pulled pulled =
        PullStream(tuner, pattern, std::chrono::duration<double>(duration).count(), [&](const DeliveredBlock &block) {
            verifier.Feed(block.data, block.size);
            return true;
        });
    ExpectCleanPull(pulled);
    return pulled;
}

// Waits with WaitTsStream and takes every block after each signal, until `bytes` have arrived.
inline Pulled WaitAndTake(IBonDriver2 *tuner, Form form, uint64_t bytes, ts::TsStreamVerifier &verifier,
                          std::chrono::milliseconds limit = 10s)
{
    HostPattern pattern{HostPace::Wait, form};
    pattern.waitTimeoutMs = 200;
    pattern.maxBlocksPerPoll = kBlocksPerPoll;
    PullLimits limits;
    limits.seconds = std::chrono::duration<double>(limit).count();
    limits.bytes = bytes;
    const Pulled pulled = PullStream(tuner, pattern, limits, [&](const DeliveredBlock &block) {
        verifier.Feed(block.data, block.size);
        return true;
    });
    ExpectCleanPull(pulled);
    EXPECT_EQ(pulled.noStream + pulled.otherWaits, 0u) << "WaitTsStream answered " << pulled.lastWait;
    return pulled;
}

}  // namespace stream_test
