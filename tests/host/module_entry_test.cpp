// Loading, creating, releasing and unloading the driver as a host does, and what the operations
// answer before any catalogue or stream exists.
#include <gtest/gtest.h>

#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/driver_under_test.h"

// Each test builds its own DriverUnderTest, loads the module through it and calls the IBonDriver2
// slots on the object that Create returns. The tests follow that object's life: which INI file
// lets the module load, how Create and Release decide whether a host gets the same object or a new
// one, and what a released or idle object answers. Load has to succeed before Create, so steps
// that later lines depend on use ASSERT and stop the test, while plain answers use EXPECT.
TEST(ModuleEntry, RefusesToLoadWithoutItsIni)
{
    DriverUnderTest driver = DriverUnderTest::WithoutIni();
    EXPECT_FALSE(driver.Load());
}

TEST(ModuleEntry, CopyUnderAnotherNameNeedsAnIniOfItsOwnName)
{
    DriverUnderTest driver = DriverUnderTest::WithoutIni(L"BonDriver_Zuberan_BS.dll");
    // An INI named after the original module does not configure the copy.
    std::string text = "[GLOBAL]\r\n";
    HANDLE file = CreateFileW((driver.Folder() + L"\\BonDriver_Zuberan.ini").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // The handle was opened with share mode 0, so it has to be closed before Load. While it is
    // open nobody else can open the file, and a refused load would prove nothing about the file's
    // name.
    CloseHandle(file);
    EXPECT_FALSE(driver.Load());

    // The counterpart under the same module name: here the load succeeds, so the refusal above
    // comes from the INI and not from the renamed module.
    DriverUnderTest own({}, L"BonDriver_Zuberan_BS.dll");
    EXPECT_TRUE(own.Load());
}

TEST(ModuleEntry, LoadsFromAnIniWithoutTheGlobalSection)
{
    // The file exists but holds only a foreign section. Loading depends on the file being there,
    // not on what it contains, and the creation gets by without any setting from [GLOBAL].
    DriverUnderTest driver = DriverUnderTest::WithIniText("[OTHER]\r\nSERVER_PORT=1\r\n");
    ASSERT_TRUE(driver.Load());
    EXPECT_NE(driver.Create(), nullptr);
}

TEST(ModuleEntry, ExportsCreateBonDriverUndecorated)
{
    DriverUnderTest driver;
    ASSERT_TRUE(driver.Load());
    // GetProcAddress matches the exact exported name, so a decorated export would give null here.
    EXPECT_NE(GetProcAddress(driver.Module(), "CreateBonDriver"), nullptr);
}

TEST(ModuleEntry, TwoCreationsGiveOneObject)
{
    DriverUnderTest driver;
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *first = driver.Create();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(driver.Create(), first);
    first->Release();
}

TEST(ModuleEntry, ReleaseThenCreateGivesAFreshObject)
{
    DriverUnderTest driver;
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *first = driver.Create();
    ASSERT_NE(first, nullptr);
    first->CloseTuner();
    first->Release();
    IBonDriver2 *second = driver.Create();
    ASSERT_NE(second, nullptr);
    // Freshness is read from the state, not from the address, which proves nothing either way:
    // space 0 and channel 0xFFFFFFFF are what an object reports before any selection.
    EXPECT_EQ(second->GetCurSpace(), 0u);
    EXPECT_EQ(second->GetCurChannel(), 0xFFFFFFFFu);
    second->Release();
}

// A host that keeps its pointer past Release reaches no freed memory: every slot answers as for
// nothing there, and a second Release does nothing.
TEST(ModuleEntry, AReleasedObjectAnswersNothingThere)
{
    DriverUnderTest driver;
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *stale = driver.Create();
    ASSERT_NE(stale, nullptr);
    stale->Release();

    EXPECT_EQ(stale->GetTunerName(), nullptr);
    EXPECT_EQ(stale->EnumTuningSpace(0), nullptr);
    EXPECT_FALSE(stale->OpenTuner());
    EXPECT_FALSE(stale->SetChannel(0u, 0u));
    // 0 would tell the host that a block is ready. 128 is also what a live object without a stream
    // answers in AnswersNothingThereWithoutCatalogueOrStream.
    EXPECT_EQ(stale->WaitTsStream(10), 128u);
    EXPECT_EQ(stale->GetCurChannel(), 0xFFFFFFFFu);
    DWORD size = 77, remain = 88;
    BYTE *data = nullptr;
    EXPECT_FALSE(stale->GetTsStream(&data, &size, &remain));
    stale->Release();

    // The next creation is a fresh object, whatever the old pointer did.
    IBonDriver2 *fresh = driver.Create();
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->GetTunerName(), L"BonDriver_Zuberan");
    fresh->Release();
}

TEST(ModuleEntry, UnloadWithALiveInstanceTearsItDownAndLoadsAgain)
{
    DriverUnderTest driver;
    ASSERT_TRUE(driver.Load());
    // The pointer is deliberately not kept, because the code behind it is gone after Unload.
    ASSERT_NE(driver.Create(), nullptr);
    driver.Unload();  // the detach handler releases the instance
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *again = driver.Create();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetCurChannel(), 0xFFFFFFFFu);
}

TEST(TunerObject, TunerNameKeepsItsAddress)
{
    DriverUnderTest driver;
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    LPCWSTR name = tuner->GetTunerName();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, L"BonDriver_Zuberan");
    // The result is ignored: the name has to keep its address whether or not the opening succeeds.
    tuner->OpenTuner();
    tuner->CloseTuner();
    // Compares the pointers, not the text, so an equal name in a new buffer would fail.
    EXPECT_EQ(tuner->GetTunerName(), name);
    tuner->Release();
}

// With the server unreachable at creation there is no catalogue and no stream.
TEST(TunerObject, AnswersNothingThereWithoutCatalogueOrStream)
{
    // Declared before the driver, so it is there before the module loads and is destroyed after
    // it.
    DebugOutputCapture debug;
    DriverUnderTest driver;
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);

    EXPECT_FALSE(tuner->OpenTuner());
    EXPECT_EQ(tuner->GetCurSpace(), 0u);
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
    EXPECT_EQ(tuner->WaitTsStream(0), 128u);
    EXPECT_EQ(tuner->WaitTsStream(10), 128u);
    EXPECT_EQ(tuner->GetReadyCount(), 0u);
    EXPECT_EQ(tuner->GetSignalLevel(), 0.0f);
    EXPECT_FALSE(tuner->IsTunerOpening());

    // A marker that is never dereferenced. Together with 77 and 88 it shows that a failed
    // GetTsStream leaves all three outputs as they were.
    BYTE *data = reinterpret_cast<BYTE *>(0x1234);
    DWORD size = 77, remain = 88;
    EXPECT_FALSE(tuner->GetTsStream(&data, &size, &remain));
    EXPECT_EQ(data, reinterpret_cast<BYTE *>(0x1234));
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(remain, 88u);
    BYTE buffer[4] = {1, 2, 3, 4};
    // The array decays to BYTE *, which picks the copying overload; &data above picked the one
    // that hands out a pointer.
    EXPECT_FALSE(tuner->GetTsStream(buffer, &size, &remain));
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(remain, 88u);

    EXPECT_FALSE(tuner->SetChannel(0u, 0u));
    // The cast reaches the one-byte overload of the base interface. That form counts from 13, so
    // 13 asks for channel 0 of the first space.
    EXPECT_FALSE(static_cast<IBonDriver *>(tuner)->SetChannel(static_cast<BYTE>(13)));
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);

    EXPECT_EQ(tuner->EnumTuningSpace(0), nullptr);  // no list, no space
    EXPECT_EQ(tuner->EnumTuningSpace(1), nullptr);
    // The largest index: a bounds check that added one to it would wrap round to 0.
    EXPECT_EQ(tuner->EnumTuningSpace(0xFFFFFFFF), nullptr);
    EXPECT_EQ(tuner->EnumChannelName(0, 0), nullptr);

    tuner->PurgeTsStream();
    tuner->CloseTuner();
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
    EXPECT_EQ(tuner->GetSignalLevel(), 0.0f);
    tuner->Release();
    // Closing with nothing open writes nothing.
    EXPECT_FALSE(debug.Contains("CloseTuner"));
}
