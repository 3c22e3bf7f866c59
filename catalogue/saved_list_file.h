// The saved channel list's file: where it lives, reading it whole, replacing it in one step.
#pragma once

#include <string>

#include "base/files.h"

// Beside the module, named after its settings file: "D:\TV\BonDriver_Zuberan.channels.json",
// "/usr/lib/bon/BonDriver_Zuberan.channels.json".
std::wstring SavedListPathBesideModule();
// For a module folder that cannot be written (Program Files, /usr/lib): the same name under
// "BonDriver_Zuberan" in the user's cache folder (base/files.h: %LOCALAPPDATA%, $XDG_CACHE_HOME or
// ~/.cache). Empty when the system names no such folder.
std::wstring SavedListPathInUserFolder();

// The file's reading, over kSavedListMaxBytes TooLarge, and where it was read: Missing when it is
// in neither place, with the path beside the module.
struct SavedListFileRead : WholeFileRead {
    std::wstring path;
};
// The file beside the module or, when there is none there, the one in the user's folder. Opened
// sharing everything, so that it never stands in the way of a writer's replacing move.
SavedListFileRead ReadSavedListFile();

struct SavedListFileWrite {
    bool saved = false;
    std::wstring path;  // where it went, or the last place tried
    unsigned long error = 0;
};
// Writes a temporary file of this process's own beside the module (in the user's folder when the
// module's folder refuses it), flushes it, then moves it over the list in one step: a reader in
// another process sees the old list or the new one, never a part of either.
SavedListFileWrite WriteSavedListFile(const std::string &document);
