// Construction, destruction and the small host operations of CBonTuner.
#include "tuner/win32/bon_tuner.h"

#include "catalogue/channel_catalogue.h"
#include "catalogue/win32/channel_names.h"
#include "catalogue/tuning_space_table.h"
#include "driver/driver_name.h"
#include "tuner/win32/stream.h"
#include "tuner/win32/wake_on_lan.h"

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
    if (m_bTunerOpened) WSACleanup();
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
    return kDriverName;
}

BOOL CBonTuner::IsTunerOpening() noexcept
{
    // The mutex exists while any instance of this driver, in any process, streams.
    const UniqueHandle mutex(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kDriverName));
    return mutex ? TRUE : FALSE;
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
