// Files of the driver's own (the saved channel list): read whole, replaced in one step, and the
// folders they may live in. Paths are wide text on every platform; POSIX keeps any byte of a name.
#pragma once

#include <cstdint>
#include <string>

struct WholeFileRead {
    enum class Outcome {
        Read,        // text holds the whole file
        Missing,     // no such file (or folder on its way)
        TooLarge,    // over the limit: not read
        Unreadable,  // it exists but cannot be opened or read: error says why
    };
    Outcome outcome = Outcome::Missing;
    std::string text;
    unsigned long error = 0;  // GetLastError on Windows, errno elsewhere
};
// Opened sharing everything, so that it never stands in the way of a writer's replacing move.
WholeFileRead ReadWholeFile(const std::wstring &path, std::uint64_t maxBytes);

// A file's size, last write time and identity (the inode elsewhere, the creation time on Windows).
// A replacing move puts a new file in place, so two equal stamps of one path taken apart tell
// that no one replaced or wrote the file in between.
struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::uint64_t lastWrite = 0;  // in the platform's own units
    std::uint64_t identity = 0;
};
inline bool operator==(const FileStamp &a, const FileStamp &b)
{
    return a.exists == b.exists && a.size == b.size && a.lastWrite == b.lastWrite && a.identity == b.identity;
}
// One call that opens nothing: much cheaper than a read, so a caller that keeps what it read can
// tell whether it is still the file's content.
FileStamp StampOfFile(const std::wstring &path);

enum class FileReplaceOutcome {
    Replaced,
    FolderRefused,  // the temporary file could not be made there: another folder may do
    Failed,         // made, but not written whole or not moved over the file
};
// Writes `text` into temporaryPath, flushes it to the disk, then moves it over path in one step: a
// reader sees the old file or the new one, never a part of either, and a power cut leaves one of
// them. The temporary file is removed when it is not moved.
FileReplaceOutcome ReplaceFileContents(const std::wstring &path, const std::wstring &temporaryPath,
                                       const std::string &text, unsigned long &error);

// Makes the folder when it is not there (and, where the per-user folder below may not exist yet,
// the folders on its way); the write that follows says why when it cannot be made.
void MakeFolder(const std::wstring &path);

// The user's folder for files a program may make again: %LOCALAPPDATA% on Windows,
// $XDG_CACHE_HOME (absolute) or else ~/.cache elsewhere. Empty when the system names none.
std::wstring PerUserCacheFolder();
// The platform's separator of folders in a path: "\\" on Windows, "/" elsewhere.
extern const wchar_t kPathSeparator;
// "folder" and "name" joined by the platform's separator.
std::wstring JoinPath(const std::wstring &folder, const std::wstring &name);
// The folder part of a path: everything before its last separator.
std::wstring FolderOfPath(const std::wstring &path);

unsigned long CurrentProcessId() noexcept;
