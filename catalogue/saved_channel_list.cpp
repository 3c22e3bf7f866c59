// The saved channel list in use: kept after a good download, taken when the download fails.
#include <new>

#include "base/clock.h"
#include "base/files.h"
#include "base/lock.h"
#include "catalogue/json_text.h"
#include "catalogue/list_numbering.h"
#include "catalogue/saved_list.h"
#include "catalogue/server_interface.h"
#include "catalogue/channel_list_sources.h"
#include "catalogue/saved_list_file.h"
#include "base/debug_output.h"
#include "settings/driver_settings.h"

namespace {

// The reply text of the saved file as this process last read it, and the file's stamp taken just
// before that read: while the file keeps that stamp, a download of the same bytes needs no read
// and no parse to be found unchanged. Any other stamp (another process replaced the file, or this
// one wrote it) reads the file again. Kept in the module's own storage and emptied at the
// unload, as the catalogue is; the creation and the refresh's worker use it under the lock.
struct KnownSavedReply {
    std::wstring path;
    FileStamp stamp;
    std::string text;
    bool known = false;
};
alignas(KnownSavedReply) unsigned char g_knownStorage[sizeof(KnownSavedReply)];
KnownSavedReply &g_known = *new (g_knownStorage) KnownSavedReply();
SharedLock g_knownLock;

// Whether the saved file is, by its stamp, still the one whose reply text was `text`.
bool KnownUnchanged(const std::string &text)
{
    g_knownLock.LockShared();
    const bool known = g_known.known && g_known.text == text;
    const std::wstring path = known ? g_known.path : std::wstring();
    const FileStamp stamp = g_known.stamp;
    g_knownLock.UnlockShared();
    return known && path == SavedListPathBesideModule() && StampOfFile(path) == stamp;
}

void Remember(const SavedListFileRead &file, const FileStamp &stamp, const SavedListOrigin &origin)
{
    const auto reply = SavedReplyText(file.text, origin);
    g_knownLock.Lock();
    g_known.known = reply.has_value() && stamp.exists;
    if (g_known.known) {
        g_known.path = file.path;
        g_known.stamp = stamp;
        g_known.text.assign(reply->data(), reply->size());
    }
    g_knownLock.Unlock();
}

std::string NowText()
{
    return SavedAtText(CurrentUtcTime());
}

// What the saved file says compared with a good list, without writing anything.
SavedListChange CompareWithSaved(const SavedListFileRead &file, const SavedListOrigin &origin, const std::string &text,
                                 const picojson::value &list)
{
    // Nothing readable to compare with, so no renumbering is reported and SaveOrKeep goes on to
    // write.
    if (file.outcome != SavedListFileRead::Outcome::Read) return SavedListChange::NoneBefore;
    // The usual case, an unchanged list, costs a comparison of bytes and no parse.
    const auto savedText = SavedReplyText(file.text, origin);
    // savedText is empty when the file has another layout or origin; the full parse below then
    // decides.
    if (savedText && *savedText == text) return SavedListChange::Unchanged;
    const SavedList saved = ReadSavedListDocument(file.text, origin);
    // Damaged and Foreign count alike as no earlier list: one for another server or mode is not
    // compared and may be overwritten.
    if (saved.state != SavedList::State::Usable) return SavedListChange::NoneBefore;
    // Equal values in different bytes, such as other spacing or member order, need no new file.
    if (saved.reply == list) return SavedListChange::Unchanged;
    // A new name at index 5 gives Renamed; swapping two entries of different identity gives
    // Renumbered.
    return SameChannelNumbering(saved.reply, list, origin.serviceMode) ? SavedListChange::Renamed
                                                                       : SavedListChange::Renumbered;
}

SavedListChange SaveOrKeep(const std::string &text, const picojson::value &list)
{
    if (KnownUnchanged(text)) return SavedListChange::Unchanged;
    const SavedListOrigin origin = CurrentListOrigin();
    // Stamped before the read: a file replaced meanwhile has another stamp next time.
    const FileStamp stamp = StampOfFile(SavedListPathBesideModule());
    const SavedListFileRead file = ReadSavedListFile();
    const SavedListChange change = CompareWithSaved(file, origin, text, list);
    if (change == SavedListChange::Unchanged) {
        if (file.path == SavedListPathBesideModule()) Remember(file, stamp, origin);
        return change;
    }
    // A file over the limit would not be read back: not made at all (the few members around the
    // reply take well under a kilobyte).
    if (text.size() > kSavedListMaxBytes - 1024) {
        WriteDriverMessage(L"LoadChannelCatalogue() the channel list is larger than 64 MiB and is not saved\n");
        return change;
    }
    const std::string document = SavedListDocument(origin, NowText(), text);
    const SavedListFileWrite written = WriteSavedListFile(document);
    if (!written.saved) {
        WriteDriverMessage(L"LoadChannelCatalogue() the channel list cannot be saved as %s (error %lu)\n",
                           written.path.c_str(), written.error);
    }
    return change;
}

}  // namespace

SavedListOrigin CurrentListOrigin()
{
    return SavedListOrigin{DriverSettings.serverHost, DriverSettings.serverPort, IsServiceMode()};
}

// An exception leaving a noexcept function would end the process, so all the work sits inside the
// try block.
SavedListChange SaveChannelList(const std::string &text, const picojson::value &list) noexcept
{
    try {
        return SaveOrKeep(text, list);
    } catch (...) {
        // Exhausted memory while comparing or writing: the list in use is not lost for it.
        return SavedListChange::NoneBefore;
    }
}

bool LoadSavedChannelList(picojson::value &list, std::size_t &skipped)
{
    const SavedListFileRead file = ReadSavedListFile();
    const wchar_t *path = file.path.c_str();
    switch (file.outcome) {
    case SavedListFileRead::Outcome::Missing:
        WriteDriverMessage(L"LoadChannelCatalogue() no channel list from the server, and no saved list (%s)\n", path);
        return false;
    case SavedListFileRead::Outcome::TooLarge:
        WriteDriverMessage(L"LoadChannelCatalogue() the saved list %s is larger than 64 MiB and is not used\n", path);
        return false;
    case SavedListFileRead::Outcome::Unreadable:
        WriteDriverMessage(L"LoadChannelCatalogue() the saved list %s cannot be read (error %lu) and is not used\n",
                           path, file.error);
        return false;
    case SavedListFileRead::Outcome::Read:
        break;
    }
    SavedList saved = ReadSavedListDocument(file.text, CurrentListOrigin());
    switch (saved.state) {
    case SavedList::State::Damaged:
        WriteDriverMessage(L"LoadChannelCatalogue() the saved list %s is damaged and is not used\n", path);
        return false;
    case SavedList::State::TooDeep:
        WriteDriverMessage(L"LoadChannelCatalogue() the saved list %s nests deeper than %u levels and is not used\n",
                           path, static_cast<unsigned>(kJsonDepthLimit));
        return false;
    case SavedList::State::Foreign:
        WriteDriverMessage(L"LoadChannelCatalogue() the saved list %s was made for %hs and is not used\n", path,
                           SavedListOriginText(saved.origin).c_str());
        return false;
    case SavedList::State::Usable:
        break;
    }
    list.swap(saved.reply);
    skipped = saved.skipped;
    WriteDriverMessage(L"LoadChannelCatalogue() no channel list from the server: the saved list of %hs is used "
                       L"(%s)\n",
                       SavedAtForPeople(saved.savedAt).c_str(), path);
    return true;
}

void ForgetKnownSavedList()
{
    g_knownLock.Lock();
    g_known.known = false;
    std::wstring().swap(g_known.path);
    std::string().swap(g_known.text);
    g_knownLock.Unlock();
}

void WriteRenumberedMessage()
{
    WriteDriverMessage(L"LoadChannelCatalogue() the server's channel list is numbered differently from the saved "
                       L"one: hosts that store channel numbers should scan the channels again\n");
}
