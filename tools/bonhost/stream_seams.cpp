/*
 * Picks seam reports out of the driver's debug messages and keeps them in order of arrival. Take
 * parses a message before it locks, so ordinary messages never touch the mutex. Seams hands out a
 * copy made under the lock, so a reader can walk it while another thread appends.
 */
#include "tools/bonhost/stream_seams.h"

#include <cctype>

namespace bonhost {
namespace {

// The decimal number that starts at `at`, or none.
std::optional<uint64_t> NumberAt(const std::string &text, std::size_t at)
{
    uint64_t value = 0;
    std::size_t digits = 0;
    // Nineteen digits at most fit in 64 bits without overflow; a longer run is cut there.
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 19; ++at, ++digits)
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
    if (digits == 0) return std::nullopt;
    return value;
}

std::optional<uint64_t> NumberAfter(const std::string &text, const std::string &marker)
{
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return std::nullopt;
    return NumberAt(text, at + marker.size());
}

}  // namespace

std::optional<StreamSeam> ParseSeamMessage(const std::string &message)
{
    const std::optional<uint64_t> outage = NumberAfter(message, "stream resumed after ");
    const std::optional<uint64_t> offset = NumberAfter(message, "seam at stream byte ");
    // Both numbers must be present; a message with only one of them is not a seam.
    if (!outage || !offset) return std::nullopt;
    return StreamSeam{*offset, *outage};
}

void SeamLog::Take(const std::string &message)
{
    const std::optional<StreamSeam> seam = ParseSeamMessage(message);
    if (!seam) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seams.push_back(*seam);
}

void SeamLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seams.clear();
}

std::vector<StreamSeam> SeamLog::Seams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seams;
}

}  // namespace bonhost
