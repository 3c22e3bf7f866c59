// Construction, destruction and the small host operations of CBonTuner.
#include "tuner/bon_tuner.h"

#include <cstddef>
#include <cstdint>

#include "base/clock.h"
#include "catalogue/channel_catalogue.h"
#include "catalogue/channel_names.h"
#include "catalogue/tuning_space_table.h"
#include "base/driver_name.h"
#include "tuner/stream.h"

namespace {

// The tuner name in the host's text type (WCHAR: wchar_t on Windows, char16_t elsewhere).
struct TunerNameText {
    WCHAR text[sizeof kDriverNameUtf16 / sizeof kDriverNameUtf16[0]];
};

constexpr TunerNameText MakeTunerName()
{
    TunerNameText name{};
    for (std::size_t i = 0; i < sizeof name.text / sizeof name.text[0]; ++i)
        name.text[i] = static_cast<WCHAR>(kDriverNameUtf16[i]);
    return name;
}

constexpr TunerNameText kTunerName = MakeTunerName();

// How often Release looks whether a SetChannel cut short on another thread has left.
constexpr std::uint32_t kSelectionLeaveLookMs = 5;

}  // namespace

CBonTuner *CBonTuner::m_pThis = nullptr;

CBonTuner::CBonTuner()
{
    m_pThis = this;
}

CBonTuner::~CBonTuner()
{
    CloseTuner();
    m_heldBlocks.reset();  // the host is done with the block it was handed last
    FreeTuningSpaceNames();
    // Balances the socket library start-up of the OpenTuner that succeeded.
    if (m_bTunerOpened) StopSocketLibrary();
    m_pThis = nullptr;
}

void CBonTuner::Release() noexcept
{
    // A SetChannel on another host thread still uses the object: its stream is stopped, which
    // ends its waits at once, and it is waited for; one that begins from now on starts nothing.
    m_bReleasing.store(true);
    CloseTuner();
    while (m_nSelecting.load() != 0)
        SleepMs(kSelectionLeaveLookMs);
    delete this;
}

BOOL CBonTuner::SetChannel(BYTE bCh) noexcept
{
    // The legacy numbering starts at 13; the subtraction wraps, so 0 to 12 select nothing real.
    return SetChannel(0, static_cast<DWORD>(bCh) - 13);
}

LPCWSTR CBonTuner::GetTunerName() noexcept
{
    return kTunerName.text;
}

BOOL CBonTuner::IsTunerOpening() noexcept
{
    // The mark exists while any instance of this driver, in any process, streams.
    return StreamMark::HeldAnywhere(kDriverName) ? TRUE : FALSE;
}

LPCWSTR CBonTuner::EnumTuningSpace(DWORD dwSpace) noexcept
{
    return EnumTuningSpaceName(dwSpace);
}

LPCWSTR CBonTuner::EnumChannelName(DWORD dwSpace, DWORD dwChannel) noexcept
{
    return EnumChannelNameOf(dwSpace, dwChannel);
}

DWORD CBonTuner::GetCurSpace() noexcept
{
    return m_dwCurSpace;
}

DWORD CBonTuner::GetCurChannel() noexcept
{
    return m_dwCurChannel;
}
