/*
 * Reads and replaces the saved channel list as one whole text, trying the module's folder first
 * and the application-data folder second. Reading moves on only when the first file is absent,
 * writing only when the temporary file cannot be created there. WriteAt fills, flushes and closes
 * the temporary file before moving it over the list, and that order matters. Outcomes and system
 * error codes go back to the caller in the result structs.
 */
#include "catalogue/win32/saved_list_file.h"

#include <algorithm>

#include "base/win32/owned_handles.h"
#include "catalogue/saved_list.h"
#include "driver/driver_name.h"
#include "driver/driver_settings.h"

namespace {

// A reader holding the list open can make the replacing move fail for a moment.
constexpr int kMoveAttempts = 10;
// Ten refused moves add up to about 200 ms of pauses, during which the caller is blocked.
constexpr DWORD kMovePauseMs = 20;
// Sizes are std::size_t but ReadFile and WriteFile count in DWORD; pieces of at most 1 MiB keep
// the casts lossless.
constexpr DWORD kMaxPiece = 1u << 20;

// A missing folder counts as a missing file, since the application-data subfolder may not exist
// before the first write to it.
bool IsAbsent(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

SavedListFileRead ReadFrom(const std::wstring &path)
{
    SavedListFileRead read;
    read.path = path;
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        read.error = GetLastError();
        read.outcome =
            IsAbsent(read.error) ? SavedListFileRead::Outcome::Missing : SavedListFileRead::Outcome::Unreadable;
        return read;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        read.error = GetLastError();
        read.outcome = SavedListFileRead::Outcome::Unreadable;
        return read;
    }
    // Checked before the text is sized, so an oversized file costs no memory. A file of exactly
    // the limit is still read.
    if (static_cast<unsigned long long>(size.QuadPart) > kSavedListMaxBytes) {
        read.outcome = SavedListFileRead::Outcome::TooLarge;
        return read;
    }
    read.text.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < read.text.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(read.text.size() - done, kMaxPiece));
        DWORD got = 0;
        if (!ReadFile(file.Get(), &read.text[done], piece, &got, nullptr)) {
            read.error = GetLastError();
            read.outcome = SavedListFileRead::Outcome::Unreadable;
            read.text.clear();
            return read;
        }
        if (got == 0) break;  // shorter than it said: what there is stands for itself
        done += got;
    }
    // Drops the unfilled tail when the file shrank after its size was taken: 100 bytes announced
    // and 60 read leave 60, not 40 trailing NULs.
    read.text.resize(done);
    read.outcome = SavedListFileRead::Outcome::Read;
    return read;
}

bool WriteAll(HANDLE file, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, kMaxPiece));
        DWORD written = 0;
        // A write that succeeds with zero bytes counts as a failure, or the loop would never end.
        if (!WriteFile(file, text.data() + done, piece, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool MoveOver(const std::wstring &from, const std::wstring &to, DWORD &error)
{
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        error = GetLastError();
        // Only these two errors can pass when another process closes the file; others end the
        // attempts at once.
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
        Sleep(kMovePauseMs);
    }
    return false;
}

// FolderRefused alone sends the caller to the second folder. Failed, for example on a full disk,
// is final.
enum class WriteStep { Saved, FolderRefused, Failed };

WriteStep WriteAt(const std::wstring &path, const std::string &document, DWORD &error)
{
    const std::wstring temporary = SavedListTemporaryPath(path, GetCurrentProcessId());
    UniqueFile file(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError();
        return WriteStep::FolderRefused;
    }
    // Flushed before the move, so that a power cut leaves the old list or the new one, not a named hole.
    const bool written = WriteAll(file.Get(), document) && FlushFileBuffers(file.Get());
    if (!written) error = GetLastError();
    // The handle was opened without sharing, so it must be closed before the file can be moved or
    // deleted. The error code is taken first because closing may overwrite it.
    file.Reset();
    if (written && MoveOver(temporary, path, error)) return WriteStep::Saved;
    DeleteFileW(temporary.c_str());
    return WriteStep::Failed;
}

}  // namespace

std::wstring SavedListPathBesideModule()
{
    return SavedListPathForSettings(DriverSettings.configPath);
}

std::wstring SavedListPathInAppData()
{
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    // For a value that does not fit, the call returns the size it needs and the buffer is not
    // usable.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return std::wstring(folder) + L"\\" + kDriverName + L"\\" + FileNameOfPath(SavedListPathBesideModule());
}

SavedListFileRead ReadSavedListFile()
{
    SavedListFileRead beside = ReadFrom(SavedListPathBesideModule());
    // A file that is too large or unreadable settles the result too, so its error is reported
    // rather than hidden by a list from the other folder.
    if (beside.outcome != SavedListFileRead::Outcome::Missing) return beside;
    const std::wstring elsewhere = SavedListPathInAppData();
    if (elsewhere.empty()) return beside;
    SavedListFileRead other = ReadFrom(elsewhere);
    return other.outcome == SavedListFileRead::Outcome::Missing ? beside : other;
}

SavedListFileWrite WriteSavedListFile(const std::string &document)
{
    SavedListFileWrite result;
    result.path = SavedListPathBesideModule();
    WriteStep step = WriteAt(result.path, document, result.error);
    if (step == WriteStep::FolderRefused) {
        const std::wstring elsewhere = SavedListPathInAppData();
        if (!elsewhere.empty()) {
            result.path = elsewhere;
            const std::wstring folder = elsewhere.substr(0, elsewhere.find_last_of(L'\\'));
            // Only the last folder level is created; the one above it has to exist.
            CreateDirectoryW(folder.c_str(), nullptr);  // there already, or the write below says why not
            step = WriteAt(elsewhere, document, result.error);
        }
    }
    // After a successful second try, error still holds the first folder's refusal, so saved alone
    // tells success.
    result.saved = step == WriteStep::Saved;
    return result;
}
