// The socket library start-up that lasts for the module's lifetime.
#pragma once

// Starts Windows Sockets 1.1 and registers the matching clean-up for unload.
void SocketLibraryStartup();
