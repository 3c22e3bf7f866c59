// GetTsStream, either form.
#include "tools/bonhost/driver_stream_source.h"

namespace bonhost {
namespace {

// The copying form has no size argument: the host's buffer must hold any block the driver
// makes. This driver's blocks are 48128 bytes; others are known to use up to about 1 MiB.
constexpr size_t kCopyBufferSize = 4 * 1024 * 1024;

}  // namespace

DriverStreamSource::DriverStreamSource(IBonDriver2 &driver, bool copy) : m_driver(driver), m_copy(copy)
{
    if (m_copy) m_buffer.resize(kCopyBufferSize);
}

bool DriverStreamSource::GetTsStream(const uint8_t **data, uint32_t *size, uint32_t *remain)
{
    DWORD bytes = 0;
    DWORD left = 0;
    if (m_copy) {
        if (!m_driver.GetTsStream(m_buffer.data(), &bytes, &left)) return false;
        *data = m_buffer.data();
        if (bytes > m_buffer.size()) bytes = static_cast<DWORD>(m_buffer.size());
    } else {
        BYTE *block = nullptr;
        if (!m_driver.GetTsStream(&block, &bytes, &left)) return false;
        *data = block;
    }
    *size = bytes;
    *remain = left;
    return true;
}

}  // namespace bonhost
