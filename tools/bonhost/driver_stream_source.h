// The driver's stream operations as a StreamSource: GetTsStream in place (the default) or in
// the copying form.
#pragma once

#include <vector>

#include "include/IBonDriver2.h"
#include "tools/bonhost/stream_pull.h"

namespace bonhost {

class DriverStreamSource : public StreamSource {
public:
    DriverStreamSource(IBonDriver2 &driver, bool copy);

    uint32_t WaitTsStream(uint32_t timeoutMs) override { return m_driver.WaitTsStream(timeoutMs); }
    bool GetTsStream(const uint8_t **data, uint32_t *size, uint32_t *remain) override;
    float GetSignalLevel() override { return m_driver.GetSignalLevel(); }

private:
    IBonDriver2 &m_driver;
    const bool m_copy;
    std::vector<BYTE> m_buffer;  // the copying form's destination
};

}  // namespace bonhost
