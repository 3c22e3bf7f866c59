// Construction, destruction and the small host operations of CBonTuner.
#include "tuner/bon_tuner.h"

#include <cstddef>

#include "catalogue/channel_catalogue.h"
#include "catalogue/channel_names.h"
#include "catalogue/tuning_space_table.h"
#include "driver/driver_name.h"
#include "tuner/stream.h"
#include "tuner/wake_on_lan.h"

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

}  // namespace

CBonTuner *CBonTuner::m_pThis = nullptr;

CBonTuner::CBonTuner()
{
    m_pThis = this;
    // The creation that follows wakes a server it cannot reach, with the tuner's magic packet.
    SetCreationWakeUp(&WakeServerHostAtCreation);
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
