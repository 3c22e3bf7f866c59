// Paths taken apart and put together, over the platform's separator (base/files.h).
#include "base/files.h"

std::wstring JoinPath(const std::wstring &folder, const std::wstring &name)
{
    return folder + kPathSeparator + name;
}

std::wstring FolderOfPath(const std::wstring &path)
{
    return path.substr(0, path.find_last_of(kPathSeparator));
}
