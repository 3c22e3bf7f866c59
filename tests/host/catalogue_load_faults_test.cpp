// Faults on the catalogue's way in, through the DLL as a host loads it: replies cut inside the
// head or the body, an enormous header line, a body of many megabytes, a body that is not JSON,
// JSON of every wrong shape. Creation must return, no error may leave any operation, no stream
// may start from a wrong entry, a reply that does not parse must leave the catalogue of the
// creation before, and memory must stay within a small multiple of what was sent and come back.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/support/driver_under_test.h"
#include "tests/soak/process_figures.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

using tuner_server::CatalogueScript;

constexpr std::uint64_t kMiB = 1024 * 1024;

// A returned name: null, or a text that ends inside the host's 128-character buffer and does
// not end in the first half of a surrogate pair.
::testing::AssertionResult IsSafeName(LPCWSTR name)
{
    if (name == nullptr) return ::testing::AssertionSuccess();
    const std::size_t length = wcsnlen(name, 128);
    if (length >= 128) return ::testing::AssertionFailure() << "name not terminated within 128 characters";
    if (length > 0 && name[length - 1] >= 0xD800 && name[length - 1] <= 0xDBFF)
        return ::testing::AssertionFailure() << "name ends in half a surrogate pair";
    return ::testing::AssertionSuccess();
}

// The names a host would list: spaces until the first null, a few channels of each.
std::vector<std::wstring> Listing(IBonDriver2 *tuner)
{
    std::vector<std::wstring> listing;
    for (DWORD space = 0; space < 10; ++space) {
        const LPCWSTR name = tuner->EnumTuningSpace(space);
        EXPECT_TRUE(IsSafeName(name));
        if (name == nullptr) break;
        listing.push_back(L"space " + std::wstring(name));
        for (DWORD channel = 0; channel < 40; ++channel) {
            const LPCWSTR channelName = tuner->EnumChannelName(space, channel);
            EXPECT_TRUE(IsSafeName(channelName));
            if (channelName == nullptr) break;
            listing.emplace_back(channelName);
        }
    }
    return listing;
}

// Every operation a host may call on a tuner without a usable catalogue entry, with numbers in
// and out of range. An error that left an operation would reach this frame.
void ExerciseWithoutStream(IBonDriver2 *tuner)
{
    try {
        EXPECT_NE(tuner->GetTunerName(), nullptr);
        tuner->IsTunerOpening();
        for (const DWORD space : {0u, 1u, 7u, 8u, 0xFFFFFFFFu}) {
            EXPECT_TRUE(IsSafeName(tuner->EnumTuningSpace(space)));
            for (const DWORD channel : {0u, 1u, 2u, 1000u, 0xFFFFFFFFu}) {
                EXPECT_TRUE(IsSafeName(tuner->EnumChannelName(space, channel)));
                EXPECT_FALSE(tuner->SetChannel(space, channel)) << space << "/" << channel;
            }
        }
        EXPECT_FALSE(static_cast<IBonDriver *>(tuner)->SetChannel(static_cast<BYTE>(0)));
        EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
        EXPECT_EQ(tuner->WaitTsStream(10), static_cast<DWORD>(WAIT_ABANDONED));
        EXPECT_EQ(tuner->GetReadyCount(), 0u);
        BYTE *data = nullptr;
        BYTE copy[16];
        DWORD size = 0, remain = 0;
        EXPECT_FALSE(tuner->GetTsStream(&data, &size, &remain));
        EXPECT_FALSE(tuner->GetTsStream(copy, &size, &remain));
        tuner->PurgeTsStream();
        EXPECT_EQ(tuner->GetSignalLevel(), 0.0f);
        tuner->CloseTuner();
    } catch (...) {
        ADD_FAILURE() << "an error left a host operation";
    }
}

// The most private memory committed while `work` runs, sampled every few milliseconds.
template <typename Work>
std::uint64_t PeakPrivateDuring(Work &&work)
{
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> peak{process_figures::PrivateBytes()};
    std::thread sampler([&] {
        while (!done.load()) {
            const std::uint64_t now = process_figures::PrivateBytes();
            if (now > peak.load()) peak.store(now);
            Sleep(2);
        }
    });
    work();
    done.store(true);
    sampler.join();
    return std::max(peak.load(), process_figures::PrivateBytes());
}

class CatalogueLoadFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        tuner_server::ServerOptions options;
        options.psiInterval = 100;
        ASSERT_TRUE(m_server.Start(options)) << m_server.LastError();
    }

    DriverUnderTest Driver(bool serviceMode = false) const
    {
        // The swollen replies take seconds on a busy machine: their size is judged here, not the clock.
        return DriverUnderTest({{"SERVER_HOST", "127.0.0.1"},
                                {"SERVER_PORT", std::to_string(m_server.Port())},
                                {"SERVICE_SPLIT", serviceMode ? "1" : "0"},
                                {"CATALOGUE_TIMEOUT", "120000"}});
    }

    std::size_t StreamRequests() const
    {
        std::size_t streams = 0;
        for (const auto &record : m_server.Requests())
            streams += record.kind == tuner_server::RequestKind::Stream ? 1 : 0;
        return streams;
    }

    tuner_server::TunerServer m_server;
};

struct ReplyFault {
    const char *name;
    CatalogueScript script;
    std::uint64_t bytesSent;  // about what the server sends: the bound for memory
    bool parses;              // the reply parses and so replaces the catalogue
};

std::vector<ReplyFault> ReplyFaults()
{
    std::vector<ReplyFault> faults;
    const auto add = [&](const char *name, std::uint64_t bytes, bool parses, auto &&shape) {
        CatalogueScript script;
        shape(script);
        faults.push_back({name, script, bytes, parses});
    };
    add("closed before any byte", 0, false, [](CatalogueScript &s) { s.headBytes = 0; });
    add("closed inside the status line", 5, false, [](CatalogueScript &s) { s.headBytes = 5; });
    add("closed inside a header line", 40, false, [](CatalogueScript &s) { s.headBytes = 40; });
    add("closed after the head", 100, false, [](CatalogueScript &s) { s.bodyBytes = 0; });
    add("closed inside the body", 200, false, [](CatalogueScript &s) { s.bodyBytes = 100; });
    add("closed inside a chunk", 200, false, [](CatalogueScript &s) {
        s.chunked = true;
        s.chunkSize = 64;
        s.bodyBytes = 100;
    });
    add("enormous header line (24 MiB)", 24 * kMiB, true, [](CatalogueScript &s) { s.headerLineBytes = 24 * kMiB; });
    add("enormous header line, then closed", 24 * kMiB, false, [](CatalogueScript &s) {
        s.headerLineBytes = 24 * kMiB;
        s.headBytes = 24 * kMiB;
    });
    add("body of 64 MiB", 64 * kMiB, true, [](CatalogueScript &s) { s.padBodyTo = 64 * kMiB; });
    // 66 MiB as it comes, chunk lines included: over the 64 MiB a reply may take.
    add("body of 64 MiB in 1 KiB chunks", 66 * kMiB, false, [](CatalogueScript &s) {
        s.padBodyTo = 64 * kMiB;
        s.chunked = true;
        s.chunkSize = 1024;
    });
    add("body of 32 MiB that is not JSON", 32 * kMiB, false,
        [](CatalogueScript &s) { s.body = "<html>" + std::string(32 * kMiB, 'x') + "</html>"; });
    add("error page", 100, false, [](CatalogueScript &s) {
        s.status = 503;
        s.body = "<html><body>Service Unavailable</body></html>";
    });
    add("body cut and then not JSON", 100, false, [](CatalogueScript &s) { s.body = "[{\"type\":\"GR\",\"chan"; });
    return faults;
}

}  // namespace

// The built-in catalogue first, then each faulty reply at the next creation of the same module.
TEST_F(CatalogueLoadFaults, FaultyRepliesKeepTheEarlierCatalogueAndStayWithinWhatWasSent)
{
    for (const ReplyFault &fault : ReplyFaults()) {
        SCOPED_TRACE(fault.name);
        DriverUnderTest driver = Driver();
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        const std::vector<std::wstring> before = Listing(tuner);
        ASSERT_FALSE(before.empty());
        tuner->Release();

        m_server.QueueCatalogueScript(fault.script);
        const std::uint64_t privateBefore = process_figures::PrivateBytes();
        IBonDriver2 *again = nullptr;
        const std::uint64_t peak = PeakPrivateDuring([&] { again = driver.Create(); });
        ASSERT_NE(again, nullptr);
        // Whether or not the reply parsed, this server's catalogue is the one listed before.
        EXPECT_EQ(Listing(again), before);
        again->Release();
        const std::uint64_t privateAfter = process_figures::PrivateBytes();

        // The emulator lives in this process too and holds its own copy of what it sends.
        const std::uint64_t bound = 4 * fault.bytesSent + 32 * kMiB;
        // Other threads may give pages back meanwhile: a peak below the start is no growth.
        const std::uint64_t growth = peak > privateBefore ? peak - privateBefore : 0;
        EXPECT_LE(growth, bound) << "peak grew by " << growth / kMiB << " MiB";
        EXPECT_LE(privateAfter, privateBefore + 8 * kMiB)
            << "private bytes " << privateBefore / kMiB << " -> " << privateAfter / kMiB << " MiB";
        std::printf("%-40s sent %6.1f MiB  peak +%6.1f MiB  after %+6.1f MiB\n", fault.name,
                    fault.bytesSent / double(kMiB), growth / double(kMiB),
                    (double(privateAfter) - double(privateBefore)) / double(kMiB));
    }
}

// The same faults at the first creation, when there is no catalogue to fall back on.
TEST_F(CatalogueLoadFaults, FaultyFirstReplyGivesATunerWithoutChannels)
{
    for (const ReplyFault &fault : ReplyFaults()) {
        if (fault.parses || fault.bytesSent > kMiB)
            continue;  // the swollen replies are covered above; these leave no catalogue at all
        SCOPED_TRACE(fault.name);
        m_server.QueueCatalogueScript(fault.script);
        DriverUnderTest driver = Driver();
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_FALSE(tuner->OpenTuner());
        EXPECT_EQ(tuner->EnumTuningSpace(1), nullptr);
        EXPECT_EQ(tuner->EnumChannelName(0, 0), nullptr);
        ExerciseWithoutStream(tuner);
        tuner->Release();
    }
    EXPECT_EQ(StreamRequests(), 0u);
}

// Replies that parse but hold no usable entry, in both modes: every name is null or safe, every
// selection is refused before any connection, and nothing escapes any operation. (A number for
// the channel id is usable: catalogue_load_test selects one.)
TEST_F(CatalogueLoadFaults, EveryWrongShapeIsRefusedWithoutAStreamRequest)
{
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const char *const shapes[] = {
        "null",
        "true",
        "0",
        "-1e308",
        "\"GR\"",
        "{}",
        "{\"type\":\"GR\",\"channel\":\"27\",\"name\":\"x\"}",
        "[]",
        "[null]",
        "[0,1,2]",
        "[\"GR\"]",
        "[[]]",
        "[{}]",
        "[{\"type\":1,\"channel\":\"27\"}]",
        "[{\"type\":\"GR\"}]",
        "[{\"type\":\"GR\",\"channel\":null,\"name\":7}]",
        "[{\"type\":[\"GR\"],\"channel\":{\"a\":1}}]",
        "[{\"name\":\"n\",\"serviceId\":\"1024\",\"channel\":{\"type\":\"GR\",\"channel\":\"27\"}}]",
        "[{\"name\":\"n\",\"serviceId\":1024,\"channel\":\"GR\"}]",
        "[{\"name\":\"n\",\"serviceId\":1024,\"channel\":{\"type\":\"GR\"}}]",
        "[{\"name\":\"n\",\"serviceId\":-1,\"channel\":{\"type\":\"GR\",\"channel\":\"27\"}}]",
        "[{\"name\":\"n\",\"serviceId\":100000,\"channel\":{\"type\":\"GR\",\"channel\":\"27\"}}]",
        "[{\"name\":\"n\",\"serviceId\":1e300,\"channel\":{\"type\":\"GR\",\"channel\":\"27\"}}]",
        "[{\"type\":\"GR\",\"channel\":\"..\",\"name\":\"n\",\"serviceId\":-5,\"channel2\":1}]",
        "[{\"type\":\"GR\",\"channel\":\"27\",\"serviceId\":1e400}]",
        "[{\"type\":\"\",\"channel\":\"\",\"name\":\"\"}]",
        "[{\"type\":\".\",\"channel\":\"..\",\"name\":\"\\ud800\"}]",
    };
    std::vector<std::string> bodies(std::begin(shapes), std::end(shapes));
    bodies.push_back(deep);

    for (const bool serviceMode : {false, true}) {
        for (const std::string &body : bodies) {
            SCOPED_TRACE((serviceMode ? "service mode: " : "channel mode: ") + body.substr(0, 80));
            CatalogueScript script;
            script.body = body;
            m_server.QueueCatalogueScript(script);
            DriverUnderTest driver = Driver(serviceMode);
            ASSERT_TRUE(driver.Load());
            IBonDriver2 *tuner = driver.Create();
            ASSERT_NE(tuner, nullptr);
            Listing(tuner);
            ExerciseWithoutStream(tuner);
            tuner->Release();
        }
    }
    EXPECT_EQ(StreamRequests(), 0u);
}

// Creation after creation against faulty replies: what each one takes must be given back.
TEST_F(CatalogueLoadFaults, RepeatedFaultyCreationsKeepHandlesAndMemoryFlat)
{
    DriverUnderTest driver = Driver();
    ASSERT_TRUE(driver.Load());
    const std::vector<CatalogueScript> scripts = [] {
        std::vector<CatalogueScript> list(6);
        list[0].headBytes = 20;
        list[1].bodyBytes = 50;
        list[2].body = "[{\"type\":\"GR\",\"channel\":27}]";
        list[3].body = "not json";
        list[4].headerLineBytes = 256 * 1024;
        list[5].padBodyTo = 1024 * 1024;
        return list;
    }();
    const auto cycle = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            m_server.QueueCatalogueScript(scripts[i % scripts.size()]);
            IBonDriver2 *tuner = driver.Create();
            ASSERT_NE(tuner, nullptr);
            Listing(tuner);
            tuner->Release();
        }
    };
    cycle(12);  // warm-up: the heap and the socket library settle
    const std::uint32_t handlesBefore = process_figures::HandleCount();
    const std::uint64_t privateBefore = process_figures::PrivateBytes();
    cycle(120);
    const std::uint32_t handlesAfter = process_figures::HandleCount();
    const std::uint64_t privateAfter = process_figures::PrivateBytes();
    std::printf("120 creations: handles %u -> %u, private %.1f -> %.1f MiB\n", handlesBefore, handlesAfter,
                privateBefore / double(kMiB), privateAfter / double(kMiB));
    EXPECT_LE(handlesAfter, handlesBefore + 8);
    EXPECT_LE(privateAfter, privateBefore + 8 * kMiB);
}
