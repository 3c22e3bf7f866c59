/*
 * Turns a host name or an address list into one connected socket by letting the addresses race.
 * ConnectToServer resolves the name and passes the list to ConnectToAddresses, whose loop starts
 * the attempts that are due, asks the schedule whether to go on, waits, and settles those that
 * finished. The schedule must hear of each start and failure, as it decides when the next attempt
 * is due and which error is reported.
 */
#include "http/server_connection.h"

#include "base/clock.h"
#include "http/connect_schedule.h"

namespace {

constexpr std::uint32_t kCancelLookMs = 50;

}  // namespace

ServerConnection ConnectToAddresses(const std::vector<SocketAddress> &addresses, std::uint32_t timeoutMs,
                                    const std::atomic<bool> *keepTrying) noexcept
{
    ServerConnection connection;
    connection.resolved = !addresses.empty();
    if (addresses.empty()) {
        connection.lastError = kSocketErrorHostNotFound;
        return connection;
    }
    // No server has more addresses than can be watched at once.
    const std::size_t count = addresses.size() < kMaxConnectAttempts ? addresses.size() : kMaxConnectAttempts;
    // Slot i belongs to addresses[i]; it is empty before its start and after its failure. Sockets
    // still held here are closed on return, which ends the losing attempts.
    UniqueSocket attempts[kMaxConnectAttempts];
    ConnectState states[kMaxConnectAttempts];
    ConnectAttemptSchedule schedule(count, timeoutMs, TickCountMs(), kSocketErrorTimedOut);
    const auto win = [&](UniqueSocket &attempt) {
        if (!SetSocketBlocking(attempt.Get(), true)) return false;
        // Release gives up ownership, so the winner outlives the array and belongs to the caller.
        connection.socket = attempt.Release();
        return true;
    };

    for (;;) {
        // A loop, because an attempt that fails at once makes the next one due without a wait.
        while (schedule.NextDue(TickCountMs())) {
            const std::size_t index = schedule.Start(TickCountMs());
            const int error = BeginConnect(addresses[index], attempts[index]);
            if (error != 0) {
                attempts[index].Reset();
                schedule.Failed(error, TickCountMs());
            }
        }
        // One reading serves the state, the error and the wait, so that all three judge the same
        // moment.
        const std::uint32_t now = TickCountMs();
        if (schedule.StateAt(now) != ConnectAttemptSchedule::State::Trying) {
            connection.lastError = schedule.LastError(now);
            return connection;
        }
        if (keepTrying && !keepTrying->load(std::memory_order_acquire)) {
            connection.lastError = kSocketErrorCancelled;
            return connection;
        }

        // One that may be called off looks again at least every 50 ms.
        const std::uint32_t waitMs = schedule.WaitMs(now);
        const int waitError =
            WaitForConnects(attempts, count, keepTrying && waitMs > kCancelLookMs ? kCancelLookMs : waitMs, states);
        if (waitError != 0) {
            // Nothing to learn of the attempts: let each fail with the error, so the rest are tried.
            for (std::size_t i = 0; i < count; ++i) {
                if (!attempts[i]) continue;
                attempts[i].Reset();
                schedule.Failed(waitError, TickCountMs());
            }
            continue;
        }
        // When several attempts connect within one wait, the lowest index wins, which keeps the
        // caller's order of preference.
        for (std::size_t i = 0; i < count; ++i) {
            if (!attempts[i] || states[i].progress == ConnectProgress::UnderWay) continue;
            int error = states[i].error;
            if (states[i].progress == ConnectProgress::Connected) {
                if (win(attempts[i])) return connection;
                // Read before the Reset below, since closing the socket could replace the error.
                error = LastSocketError();
            }
            attempts[i].Reset();
            schedule.Failed(error, TickCountMs());
        }
    }
}

ServerConnection ConnectToServer(const char *host, const char *port, std::uint32_t timeoutMs,
                                 const std::atomic<bool> *keepTrying) noexcept
{
    ServerConnection connection;
    if (!host || !port || !*host || !*port) {
        connection.lastError = kSocketErrorHostNotFound;
        return connection;
    }
    // The address list may throw for lack of memory, and an exception leaving a noexcept function
    // would end the process.
    try {
        std::vector<SocketAddress> resolved;
        int error = 0;
        if (!ResolveTcpAddresses(host, port, resolved, error)) {
            connection.lastError = error;
            return connection;
        }
        connection = ConnectToAddresses(resolved, timeoutMs, keepTrying);
    } catch (...) {
        connection.lastError = kSocketErrorNoMemory;
    }
    connection.resolved = true;
    return connection;
}
