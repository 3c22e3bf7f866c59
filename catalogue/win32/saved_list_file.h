// The saved channel list's file: where it lives, reading it whole, replacing it in one step.
#pragma once

#include <windows.h>

#include <string>

// Beside the module, named after it: "D:\TV\BonDriver_Zuberan.channels.json".
std::wstring SavedListPathBesideModule();
// For a module folder that cannot be written (Program Files): the same name in the user's local
// application-data folder, under "BonDriver_Zuberan\". Empty when the system names no such folder.
std::wstring SavedListPathInAppData();

struct SavedListFileRead {
    enum class Outcome {
        Read,        // text holds the whole file
        Missing,     // in neither place; path is the one beside the module
        TooLarge,    // over kSavedListMaxBytes: not read
        Unreadable,  // it exists but cannot be opened or read: error says why
    };
    Outcome outcome = Outcome::Missing;
    std::wstring path;
    std::string text;
    DWORD error = 0;
};
// The file beside the module or, when there is none there, the one in the application-data folder.
// Opened sharing everything, so that it never stands in the way of a writer's replacing move.
SavedListFileRead ReadSavedListFile();

struct SavedListFileWrite {
    bool saved = false;
    std::wstring path;  // where it went, or the last place tried
    DWORD error = 0;
};
// Writes a temporary file of this process's own beside the module (in the application-data folder
// when the module's folder refuses it), flushes it, then moves it over the list in one step: a reader
// in another process sees the old list or the new one, never a part of either.
SavedListFileWrite WriteSavedListFile(const std::string &document);
