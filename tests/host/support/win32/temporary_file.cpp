/*
 * Has Windows create a uniquely named empty file, then fills it.
 */
#include "tests/host/support/temporary_file.h"

#include <windows.h>

#include <fstream>

TemporaryFile::TemporaryFile(const std::string &bytes)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    wchar_t path[MAX_PATH];
    GetTempFileNameW(folder, L"zbr", 0, path);
    m_path = path;
    // The unnamed stream closes at the semicolon, flushing the bytes.
    std::ofstream(m_path.c_str(), std::ios::binary) << bytes;
}

TemporaryFile::~TemporaryFile()
{
    DeleteFileW(m_path.c_str());
}
