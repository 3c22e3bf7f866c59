// The mark that some process of this driver streams, for IsTunerOpening: taken when a stream
// starts, given back by CloseTuner, and seen from every process of the same user session. A
// process that ends, however it ends, leaves no mark behind.
//
// Windows: the named mutex, created with initial ownership. POSIX: a shared lock on a file in
// $XDG_RUNTIME_DIR (else /tmp, named for the user), which the system drops with its process.
#pragma once

#include <cstdint>

class StreamMark {
public:
    StreamMark() noexcept = default;
    ~StreamMark() { Release(); }
    StreamMark(const StreamMark &) = delete;
    StreamMark &operator=(const StreamMark &) = delete;

    // False when the system refuses the mark.
    bool Take(const wchar_t *name) noexcept;
    void Release() noexcept;
    explicit operator bool() const noexcept { return m_mark != kNone; }

    // Whether a mark of that name is held anywhere, this process included.
    static bool HeldAnywhere(const wchar_t *name) noexcept;

private:
    static constexpr std::uintptr_t kNone = ~std::uintptr_t{0};
    std::uintptr_t m_mark = kNone;  // the mutex's handle, or the locked file's descriptor
};
