// Where a resumed stream was joined: the driver says so in its debug output when a lost stream
// delivers again ("stream resumed after 1234 ms, seam at stream byte 5678"), before the host can
// take the first block behind the seam. The offset counts the bytes the driver handed out since
// SetChannel, which for a host that does not purge are the bytes it has taken.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bonhost {

struct StreamSeam {
    uint64_t offset = 0;    // stream byte where the resumed connection begins
    uint64_t outageMs = 0;  // from the loss to the first resumed bytes
};

std::optional<StreamSeam> ParseSeamMessage(const std::string &message);

// The seams of the current stream, taken from messages as they come on the driver's threads.
class SeamLog {
public:
    void Take(const std::string &message);
    void Clear();  // a new SetChannel: offsets count afresh
    std::vector<StreamSeam> Seams() const;

private:
    mutable std::mutex m_mutex;
    std::vector<StreamSeam> m_seams;
};

}  // namespace bonhost
