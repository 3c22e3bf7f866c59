// The receive ring at the driver's size (86 blocks, 8 receives) under any sequence of posts,
// completions, takes, ends of hold, purges and drops of a lost connection's receives: every rule of RingHarness holds after every step.
// Each input byte is one operation (byte % 6, in the order of kRingOps) repeated 1 to 24 times
// (byte / 6 % 24 + 1), so that short inputs reach a full ring.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tests/fuzz/fuzz_support.h"
#include "tests/support/receive_ring_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    RingHarness<kReceiveRingBlocks, kMaxPendingReceives> ring;
    for (std::size_t i = 0; i < size; ++i) {
        const RingOp op = kRingOps[bytes[i] % 6];
        const int repeats = bytes[i] / 6 % 24 + 1;
        for (int r = 0; r < repeats; ++r) {
            if (const char *broken = ring.Apply(op)) {
                std::fprintf(stderr, "byte %zu, operation %c: %s\n", i, static_cast<char>(op), broken);
                FUZZ_CHECK(broken == nullptr);
            }
        }
    }
    return 0;
}
