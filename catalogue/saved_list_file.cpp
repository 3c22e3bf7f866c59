#include "catalogue/saved_list_file.h"

#include "catalogue/saved_list.h"
#include "base/driver_name.h"
#include "settings/driver_settings.h"

namespace {

SavedListFileRead ReadFrom(const std::wstring &path)
{
    return {ReadWholeFile(path, kSavedListMaxBytes), path};
}

FileReplaceOutcome WriteAt(const std::wstring &path, const std::string &document, unsigned long &error)
{
    // The temporary name extends the target's own path, so both lie in one folder and the final
    // move need not cross volumes.
    return ReplaceFileContents(path, SavedListTemporaryPath(path, CurrentProcessId()), document, error);
}

}  // namespace

std::wstring SavedListPathBesideModule()
{
    return SavedListPathForSettings(DriverSettings.configPath);
}

std::wstring SavedListPathInUserFolder()
{
    const std::wstring folder = PerUserCacheFolder();
    if (folder.empty()) return std::wstring();
    return JoinPath(JoinPath(folder, kDriverName), FileNameOfPath(SavedListPathBesideModule()));
}

SavedListFileRead ReadSavedListFile()
{
    SavedListFileRead beside = ReadFrom(SavedListPathBesideModule());
    // A file that is too large or unreadable ends the search as well: its error is reported rather
    // than hidden by the other copy.
    if (beside.outcome != SavedListFileRead::Outcome::Missing) return beside;
    const std::wstring elsewhere = SavedListPathInUserFolder();
    if (elsewhere.empty()) return beside;
    SavedListFileRead other = ReadFrom(elsewhere);
    return other.outcome == SavedListFileRead::Outcome::Missing ? beside : other;
}

SavedListFileWrite WriteSavedListFile(const std::string &document)
{
    SavedListFileWrite result;
    result.path = SavedListPathBesideModule();
    FileReplaceOutcome step = WriteAt(result.path, document, result.error);
    // Other failures do not lead to the second place; they keep the first path and its error.
    if (step == FileReplaceOutcome::FolderRefused) {
        const std::wstring elsewhere = SavedListPathInUserFolder();
        if (!elsewhere.empty()) {
            result.path = elsewhere;
            MakeFolder(FolderOfPath(elsewhere));  // there already, or the write below says why not
            step = WriteAt(elsewhere, document, result.error);
        }
    }
    result.saved = step == FileReplaceOutcome::Replaced;
    return result;
}
