/*
 * Creates files through Win32 and reports failures as readable texts. An OutputFile opens its
 * handle in Create, which has to succeed before Write, and keeps it until destruction.
 * WriteTextFile needs no object: it opens, writes and closes in one call.
 */
#include "tools/bonhost/output_file.h"

#include <windows.h>

#include "tools/bonhost/win32/win32_text.h"

namespace bonhost {
namespace {

HANDLE AsHandle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

OutputFile::~OutputFile()
{
    if (AsHandle(m_handle) != INVALID_HANDLE_VALUE) CloseHandle(AsHandle(m_handle));
}

bool OutputFile::Create(const std::string &path, HostFailure *failure)
{
    // CREATE_ALWAYS empties an existing file; FILE_SHARE_READ lets other programs read the
    // recording while it grows.
    const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    m_handle = reinterpret_cast<intptr_t>(file);
    if (file != INVALID_HANDLE_VALUE) return true;
    *failure = {"output-failed", "cannot create " + path + ": " + SystemErrorText(GetLastError())};
    return false;
}

bool OutputFile::Write(const uint8_t *data, size_t size)
{
    DWORD written = 0;
    // A write counts as done only when the full size went out; otherwise the system's reason stays
    // in m_error.
    if (WriteFile(AsHandle(m_handle), data, static_cast<DWORD>(size), &written, nullptr) && written == size)
        return true;
    m_error = SystemErrorText(GetLastError());
    return false;
}

bool WriteTextFile(const std::string &path, const std::string &text, std::string *error)
{
    const HANDLE file =
        CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemErrorText(GetLastError());
        return false;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    // The error text is taken before CloseHandle, which could replace the last error.
    if (!ok) *error = SystemErrorText(GetLastError());
    CloseHandle(file);
    return ok;
}

}  // namespace bonhost
