// CreateBonStruct as a host that depends on no C++ ABI uses it: the structure is checked for its
// size, copied, and every operation is called through it on the object CreateBonDriver hands out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "include/BonStruct.h"
#include "tests/host/support/driver_under_test.h"
#include "tests/host/support/tuning_spaces.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

constexpr BYTE kSyncByte = 0x47;

const BonStruct *CreateStruct(const InstalledDriver &driver)
{
    const auto create = reinterpret_cast<CreateBonStructProc>(driver.Entry("CreateBonStruct"));
    return create ? create() : nullptr;
}

// Waits and takes blocks until `wanted` bytes have arrived; the first block's first byte.
struct Taken {
    size_t bytes = 0;
    int firstByte = -1;
};

template <typename Take>
Taken PullThrough(const BonStruct &ops, size_t wanted, Take take)
{
    Taken taken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taken.bytes < wanted && std::chrono::steady_clock::now() < deadline) {
        if (ops.WaitTsStream(ops.pCtx, 200) != 0) continue;  // WAIT_OBJECT_0: a block is ready
        DWORD remain = 0;
        do {
            const BYTE *data = nullptr;
            DWORD size = 0;
            if (!take(&data, &size, &remain)) break;
            if (size == 0) continue;
            if (taken.firstByte < 0) taken.firstByte = data[0];
            taken.bytes += size;
        } while (remain != 0);
    }
    return taken;
}

}  // namespace

TEST(BonStruct, DrivesTheObjectCreateBonDriverHandsOut)
{
    tuner_server::TunerServer server;
    tuner_server::ServerOptions options;
    options.stream.bitRate = 40'000'000;  // a block every 10 ms: the purge's effect can be seen
    ASSERT_TRUE(server.Start(options));
    DriverUnderTest driver({{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(server.Port())}});
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *object = driver.Create();
    ASSERT_NE(object, nullptr);

    const BonStruct *exported = CreateStruct(driver);
    ASSERT_NE(exported, nullptr);
    ASSERT_GE(static_cast<const char *>(exported->pEnd) - reinterpret_cast<const char *>(exported),
              static_cast<ptrdiff_t>(sizeof(BonStruct)));
    const BonStruct ops = *exported;  // hosts keep a copy
    ASSERT_NE(ops.pCtx, nullptr);

    ASSERT_NE(ops.GetTunerName(ops.pCtx), nullptr);
    EXPECT_EQ(HostString(ops.GetTunerName(ops.pCtx)), HOST_TEXT("BonDriver_Zuberan"));
    EXPECT_EQ(ops.EnumTuningSpace(ops.pCtx, 0), object->EnumTuningSpace(0));
    EXPECT_NE(ops.EnumChannelName(ops.pCtx, 0, 0), nullptr);
    EXPECT_TRUE(ops.OpenTuner(ops.pCtx));
    ASSERT_TRUE(ops.SetChannel2(ops.pCtx, 0, 1));
    // One object behind both entry points.
    EXPECT_EQ(object->GetCurSpace(), 0u);
    EXPECT_EQ(object->GetCurChannel(), 1u);
    EXPECT_TRUE(ops.IsTunerOpening(ops.pCtx));

    const Taken inPlace = PullThrough(ops, 188 * 1000, [&](const BYTE **data, DWORD *size, DWORD *remain) {
        BYTE *block = nullptr;
        const BOOL ok = ops.GetTsStream(ops.pCtx, &block, size, remain);
        *data = block;
        return ok;
    });
    EXPECT_GE(inPlace.bytes, 188u * 1000);
    EXPECT_EQ(inPlace.firstByte, kSyncByte);
    EXPECT_GT(ops.GetSignalLevel(ops.pCtx), 0.0f);

    ASSERT_TRUE(ops.SetChannel(ops.pCtx, 13));  // space 0, channel 0
    EXPECT_EQ(ops.GetCurChannel(ops.pCtx), 0u);
    static BYTE copy[48128];
    const Taken copied = PullThrough(ops, 188 * 1000, [&](const BYTE **data, DWORD *size, DWORD *remain) {
        *data = copy;
        return ops.GetTsStreamCopy(ops.pCtx, copy, size, remain);
    });
    EXPECT_GE(copied.bytes, 188u * 1000);
    EXPECT_EQ(copied.firstByte, kSyncByte);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // about 30 blocks gather
    EXPECT_GT(ops.GetReadyCount(ops.pCtx), 10u);
    ops.PurgeTsStream(ops.pCtx);
    EXPECT_LE(ops.GetReadyCount(ops.pCtx), 1u);  // one may have completed since

    ops.CloseTuner(ops.pCtx);
    EXPECT_EQ(ops.GetCurChannel(ops.pCtx), 0xFFFFFFFFu);
    EXPECT_EQ(ops.WaitTsStream(ops.pCtx, 10), 128u);

    // Release through the structure ends the object for both entry points.
    ops.Release(ops.pCtx);
    EXPECT_EQ(object->GetTunerName(), nullptr);
    EXPECT_EQ(ops.GetTunerName(ops.pCtx), nullptr);

    const BonStruct *again = CreateStruct(driver);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetCurChannel(again->pCtx), 0xFFFFFFFFu);
    again->Release(again->pCtx);
}

// A host that knows the structure alone never looks up CreateBonDriver: the names, the stream
// and the end all go through the copied structure.
TEST(BonStruct, HostOfTheStructureAloneStreamsAndEndsTheDriver)
{
    tuner_server::TunerServer server;
    ASSERT_TRUE(server.Start());
    DriverUnderTest driver({{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(server.Port())}});
    ASSERT_TRUE(driver.Load());
    const BonStruct *exported = CreateStruct(driver);
    ASSERT_NE(exported, nullptr);
    const BonStruct ops = *exported;

    // The names as the built-in catalogue implies them, Japanese ones included, in UTF-16.
    const std::vector<Space> expected = Implied(tuner_server::Catalogue::BuiltIn(), false);
    ASSERT_FALSE(expected.empty());
    for (DWORD s = 0; s < expected.size(); ++s) {
        ASSERT_NE(ops.EnumTuningSpace(ops.pCtx, s), nullptr);
        EXPECT_EQ(HostString(ops.EnumTuningSpace(ops.pCtx, s)), expected[s].name);
        for (DWORD ch = 0; ch < expected[s].channels.size(); ++ch) {
            ASSERT_NE(ops.EnumChannelName(ops.pCtx, s, ch), nullptr);
            EXPECT_EQ(HostString(ops.EnumChannelName(ops.pCtx, s, ch)), expected[s].channels[ch]);
        }
    }

    ASSERT_TRUE(ops.OpenTuner(ops.pCtx));
    ASSERT_TRUE(ops.SetChannel2(ops.pCtx, 1, 0));
    EXPECT_EQ(ops.GetCurSpace(ops.pCtx), 1u);
    const Taken taken = PullThrough(ops, 188 * 1000, [&](const BYTE **data, DWORD *size, DWORD *remain) {
        BYTE *block = nullptr;
        const BOOL ok = ops.GetTsStream(ops.pCtx, &block, size, remain);
        *data = block;
        return ok;
    });
    EXPECT_GE(taken.bytes, 188u * 1000);
    EXPECT_EQ(taken.firstByte, kSyncByte);
    ops.Release(ops.pCtx);  // while streaming, as hosts that end at once do
    EXPECT_EQ(ops.GetTunerName(ops.pCtx), nullptr);
}
