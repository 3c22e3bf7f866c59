/*
 * Keeps a driver's recent messages for later reports and passes new ones on while someone listens.
 * Begin() empties the store and starts the clock, Take() trims, stores and forwards, and End()
 * drops both listeners but leaves the messages readable through All(). The mutex stays held during
 * forwarding, so listeners get messages in stored order and must not call back into the log.
 */
#include "tools/bonhost/message_log.h"

#include "tools/bonhost/json_writer.h"

namespace bonhost {
namespace {

constexpr size_t kKept = 500;

std::string TrimLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
        text.pop_back();
    return text;
}

}  // namespace

void MessageLog::Begin(HostOutput *echo)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.clear();
    m_echo = echo;
    m_start = std::chrono::steady_clock::now();
}

void MessageLog::End()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_echo = nullptr;
    m_seams = nullptr;
}

void MessageLog::Take(std::string text)
{
    text = TrimLineEnd(std::move(text));
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.push_back(text);
    // One message comes in per call, so dropping one from the front is enough to hold the limit.
    if (m_messages.size() > kKept) m_messages.pop_front();
    if (m_seams) m_seams->Take(text);
    if (m_echo) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_echo->Err("[driver " + FixedPoint(seconds, 3) + " s] " + text + "\n");
    }
}

std::vector<std::string> MessageLog::All() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::vector<std::string>(m_messages.begin(), m_messages.end());
}

void MessageLog::FollowSeams(SeamLog *seams)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_seams = seams;
}

}  // namespace bonhost
