// One owned resource of a kind: Traits names its type, the value that owns nothing, and its close.
// The owners of sockets (base/socket.h) and of Win32 handles (base/win32/owned_handles.h) are made
// of it; each closes what it owns once, when it goes, and nothing is closed by hand.
#pragma once

#include <utility>

template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Type value) noexcept : m_value(value) {}
    ~UniqueResource() { Reset(); }
    UniqueResource(UniqueResource &&other) noexcept : m_value(other.Release()) {}
    UniqueResource &operator=(UniqueResource &&other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueResource(const UniqueResource &) = delete;
    UniqueResource &operator=(const UniqueResource &) = delete;

    Type Get() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return m_value != Traits::None(); }
    Type Release() noexcept { return std::exchange(m_value, Traits::None()); }
    void Reset(Type value = Traits::None()) noexcept
    {
        if (m_value != Traits::None()) Traits::Close(m_value);
        m_value = value;
    }

private:
    Type m_value = Traits::None();
};
