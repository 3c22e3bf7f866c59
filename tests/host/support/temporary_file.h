// A file of given bytes in the temporary folder, removed again at the end of the test.
#pragma once

#include <windows.h>

#include <fstream>
#include <string>

class TemporaryFile {
public:
    explicit TemporaryFile(const std::string &bytes)
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        wchar_t path[MAX_PATH];
        GetTempFileNameW(folder, L"zbr", 0, path);
        m_path = path;
        std::ofstream(m_path.c_str(), std::ios::binary) << bytes;
    }
    ~TemporaryFile() { DeleteFileW(m_path.c_str()); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const wchar_t *Path() const { return m_path.c_str(); }

private:
    std::wstring m_path;
};
