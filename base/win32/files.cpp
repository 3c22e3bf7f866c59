#include "base/files.h"

#include <windows.h>

#include <algorithm>

#include "base/win32/owned_handles.h"

namespace {

// A reader holding the file open can make the replacing move fail for a moment.
constexpr int kMoveAttempts = 10;
// Ten attempts with this pause after each add up to about 200 ms of waiting.
constexpr DWORD kMovePauseMs = 20;
// At most 1 MiB per call, so the length fits a DWORD whatever the text's size: 2.5 MiB goes as 1,
// 1 and 0.5.
constexpr DWORD kMaxPiece = 1u << 20;

bool IsAbsent(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool WriteAll(HANDLE file, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, kMaxPiece));
        DWORD written = 0;
        // A write that succeeds with no bytes counts as a failure, or the loop could go on without
        // progress.
        if (!WriteFile(file, text.data() + done, piece, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool MoveOver(const std::wstring &from, const std::wstring &to, unsigned long &error)
{
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        error = GetLastError();
        // Just these two errors can pass once another process lets go of the file; the rest end
        // the attempts at once.
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
        Sleep(kMovePauseMs);
    }
    return false;
}

}  // namespace

WholeFileRead ReadWholeFile(const std::wstring &path, std::uint64_t maxBytes)
{
    WholeFileRead read;
    // Sharing all three kinds of access lets others write, rename or replace the file while it is
    // being read.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        read.error = GetLastError();
        read.outcome = IsAbsent(read.error) ? WholeFileRead::Outcome::Missing : WholeFileRead::Outcome::Unreadable;
        return read;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        read.error = GetLastError();
        read.outcome = WholeFileRead::Outcome::Unreadable;
        return read;
    }
    // Checked before the resize, so a file over the limit costs no memory.
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        read.outcome = WholeFileRead::Outcome::TooLarge;
        return read;
    }
    read.text.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < read.text.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(read.text.size() - done, kMaxPiece));
        DWORD got = 0;
        if (!ReadFile(file.Get(), &read.text[done], piece, &got, nullptr)) {
            read.error = GetLastError();
            read.outcome = WholeFileRead::Outcome::Unreadable;
            read.text.clear();
            return read;
        }
        if (got == 0) break;  // shorter than it said: what there is stands for itself
        done += got;
    }
    read.text.resize(done);
    read.outcome = WholeFileRead::Outcome::Read;
    return read;
}

FileReplaceOutcome ReplaceFileContents(const std::wstring &path, const std::wstring &temporaryPath,
                                       const std::string &text, unsigned long &error)
{
    UniqueFile file(
        CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError();
        return FileReplaceOutcome::FolderRefused;
    }
    const bool written = WriteAll(file.Get(), text) && FlushFileBuffers(file.Get());
    // Taken before Reset, because closing the file may change the last error.
    if (!written) error = GetLastError();
    // The file was opened without sharing, so the move would meet a sharing violation while this
    // handle is open.
    file.Reset();
    if (written && MoveOver(temporaryPath, path, error)) return FileReplaceOutcome::Replaced;
    DeleteFileW(temporaryPath.c_str());
    return FileReplaceOutcome::Failed;
}

FileStamp StampOfFile(const std::wstring &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    FileStamp stamp;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return stamp;
    stamp.exists = true;
    stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.lastWrite =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    stamp.identity =
        (static_cast<std::uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime;
    return stamp;
}

void MakeFolder(const std::wstring &path)
{
    // The result is passed over, so a folder that exists already is no error; parents are not
    // created.
    CreateDirectoryW(path.c_str(), nullptr);
}

std::wstring PerUserCacheFolder()
{
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    // 0 means the variable is unset or empty; MAX_PATH or more is the size it would need, and the
    // buffer then holds nothing usable.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return folder;
}

const wchar_t kPathSeparator = L'\\';

unsigned long CurrentProcessId() noexcept
{
    return GetCurrentProcessId();
}
