// A channel list nested thousands of levels deep, through the driver as a host loads it: from the
// server, and in the saved file. The depths are those that overflowed the stack inside
// CreateBonDriver (the x64 DLL at 8000 levels, the x86 DLL at 30000, the shared library at
// 100000); this runs in every build, the 32-bit one and the sanitizers' included.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/saved_list.h"
#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/driver_under_test.h"
#include "tests/host/support/tuning_spaces.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

using tuner_server::Catalogue;
using tuner_server::CatalogueScript;

constexpr const char kTooDeep[] = "nests deeper than 64 levels";

// `levels` objects, each the only member of the one around it: a few bytes a level.
std::string NestedObjects(std::size_t levels)
{
    std::string text;
    text.reserve(levels * 6 + 8);
    text += "[";
    for (std::size_t i = 1; i < levels; ++i)
        text += "{\"a\":";
    text += "1";
    return text + std::string(levels - 1, '}') + "]";
}

const std::size_t kDepths[] = {65, 8000, 30000, 100000};

}  // namespace

TEST(CatalogueDepth, DeeplyNestedListIsRefusedWithAMessageAndTheHostLives)
{
    tuner_server::TunerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    DriverUnderTest driver({{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(server.Port())}});
    ASSERT_TRUE(driver.Load());

    // At the first creation there is no list to keep.
    for (const std::size_t levels : kDepths) {
        SCOPED_TRACE(levels);
        CatalogueScript deep;
        deep.body = NestedObjects(levels);
        server.QueueCatalogueScript(deep);
        DebugOutputCapture debug;
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(debug.Count(std::string("BonDriver_Zuberan: LoadChannelCatalogue() answer with status 200 ") +
                              kTooDeep + ", the channel list stays as it was\n"),
                  1u);
        EXPECT_EQ(tuner->EnumTuningSpace(0), nullptr);
        EXPECT_FALSE(tuner->OpenTuner());
        EXPECT_FALSE(tuner->SetChannel(0, 0));
        tuner->Release();
    }

    // After a good list, the good list stays.
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    const std::vector<Space> good = Enumerate(tuner);
    ASSERT_EQ(good, Implied(Catalogue::BuiltIn(), false));
    tuner->Release();
    for (const std::size_t levels : kDepths) {
        SCOPED_TRACE(levels);
        CatalogueScript deep;
        deep.body = NestedObjects(levels);
        server.QueueCatalogueScript(deep);
        DebugOutputCapture debug;
        tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_TRUE(debug.Contains(kTooDeep));
        EXPECT_EQ(Enumerate(tuner), good);
        EXPECT_TRUE(tuner->OpenTuner());
        tuner->Release();
    }

    // The deepest list a real server could send is far inside the bound.
    CatalogueScript fine;
    fine.body = R"([{"type":"X","channel":"1","name":"a","services":[{"serviceId":1,"tags":[["t"]]}]}])";
    server.QueueCatalogueScript(fine);
    tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    EXPECT_EQ(Enumerate(tuner), (std::vector<Space>{{HOST_TEXT("X"), {HOST_TEXT("a")}}}));
    tuner->Release();
}

// The saved list is read at a creation whose server does not answer: a planted deep file is not
// parsed either.
TEST(CatalogueDepth, DeeplyNestedSavedListIsNotUsed)
{
    const unsigned short port = UnusedLoopbackPort();
    const SavedListOrigin origin{"127.0.0.1", std::to_string(port), false};
    for (const std::size_t levels : kDepths) {
        SCOPED_TRACE(levels);
        DriverUnderTest driver({{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(port)}});
        {
            std::ofstream file((driver.Folder() + NativePathFrom("/BonDriver_Zuberan.channels.json")).c_str(),
                               std::ios::binary | std::ios::trunc);
            file << SavedListDocument(origin, "2026-11-02T14:03:27Z", NestedObjects(levels));
        }
        ASSERT_TRUE(driver.Load());
        DebugOutputCapture debug;
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_TRUE(debug.Contains(std::string("LoadChannelCatalogue() the saved list ")));
        EXPECT_TRUE(debug.Contains(std::string(kTooDeep) + " and is not used\n"));
        EXPECT_EQ(tuner->EnumTuningSpace(0), nullptr);
        EXPECT_FALSE(tuner->OpenTuner());
        tuner->Release();
    }
}
