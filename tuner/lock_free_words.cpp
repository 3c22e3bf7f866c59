// The words the stream's threads and the host's threads share are std::atomic so that a read
// without the lock sees a whole value. On every architecture we build for (x86-64, i686, the
// native build) they must also be lock-free: an atomic that hides a lock could block a host thread
// behind a stream thread, and its lock is no ordinary memory. The build stops here if one is not.
#include <atomic>
#include <cstdint>

static_assert(std::atomic<bool>::is_always_lock_free, "a shared flag needs a lock on this architecture");
static_assert(std::atomic<int>::is_always_lock_free, "a shared int needs a lock on this architecture");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "a shared 32-bit count or state (DWORD) needs a lock on this architecture");
static_assert(std::atomic<void *>::is_always_lock_free, "a shared pointer needs a lock on this architecture");
