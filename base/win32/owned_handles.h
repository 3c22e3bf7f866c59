// Owners of Win32 and Winsock resources: a kernel handle, a file, a socket, a critical section and
// its guard. Each closes what it owns once, when it goes; nothing is closed by hand.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <utility>

// One owned resource of a kind: Traits names its type, the value that owns nothing, and its close.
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

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type None() noexcept { return nullptr; }
    static void Close(Type handle) noexcept { CloseHandle(handle); }
};

struct SocketTraits {
    using Type = SOCKET;
    static Type None() noexcept { return INVALID_SOCKET; }
    static void Close(Type socket) noexcept { closesocket(socket); }
};

// CreateFileW answers INVALID_HANDLE_VALUE, not null, when it opens nothing.
struct FileHandleTraits {
    using Type = HANDLE;
    static Type None() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) noexcept { CloseHandle(handle); }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;  // an event, thread or mutex, or null
using UniqueFile = UniqueResource<FileHandleTraits>;      // an open file, or INVALID_HANDLE_VALUE
using UniqueSocket = UniqueResource<SocketTraits>;        // a socket, or INVALID_SOCKET

class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&m_section); }
    ~CriticalSection() { DeleteCriticalSection(&m_section); }
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    void Enter() noexcept { EnterCriticalSection(&m_section); }
    void Leave() noexcept { LeaveCriticalSection(&m_section); }
    CRITICAL_SECTION *Native() noexcept { return &m_section; }  // for SleepConditionVariableCS

private:
    CRITICAL_SECTION m_section;
};

// Holds a critical section for its scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection &section) noexcept : m_section(section) { m_section.Enter(); }
    ~CriticalSectionLock() { m_section.Leave(); }
    CriticalSectionLock(const CriticalSectionLock &) = delete;
    CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

private:
    CriticalSection &m_section;
};
