// Owners of Win32 and Winsock resources: a kernel handle, a socket, a critical section and its
// guard. Each closes what it owns once, when it goes; nothing is closed by hand.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <utility>

// A kernel handle (event, thread, mutex), or null.
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(HANDLE handle) noexcept : m_handle(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle &&other) noexcept : m_handle(other.Release()) {}
    UniqueHandle &operator=(UniqueHandle &&other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;

    HANDLE Get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != nullptr; }
    HANDLE Release() noexcept { return std::exchange(m_handle, nullptr); }
    void Reset(HANDLE handle = nullptr) noexcept
    {
        if (m_handle) CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle = nullptr;
};

// A socket, or INVALID_SOCKET.
class UniqueSocket {
public:
    UniqueSocket() noexcept = default;
    explicit UniqueSocket(SOCKET socket) noexcept : m_socket(socket) {}
    ~UniqueSocket() { Reset(); }
    UniqueSocket(UniqueSocket &&other) noexcept : m_socket(other.Release()) {}
    UniqueSocket &operator=(UniqueSocket &&other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueSocket(const UniqueSocket &) = delete;
    UniqueSocket &operator=(const UniqueSocket &) = delete;

    SOCKET Get() const noexcept { return m_socket; }
    explicit operator bool() const noexcept { return m_socket != INVALID_SOCKET; }
    SOCKET Release() noexcept { return std::exchange(m_socket, INVALID_SOCKET); }
    void Reset(SOCKET socket = INVALID_SOCKET) noexcept
    {
        if (m_socket != INVALID_SOCKET) closesocket(m_socket);
        m_socket = socket;
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
};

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
