/*
 * Starts Winsock and registers its clean-up to run at exit.
 */
#include "http/socket_library.h"

#include <winsock2.h>

#include <cstdlib>

void SocketLibraryStartup()
{
    WSADATA wsaData;
    WSAStartup(0x0101, &wsaData);
    std::atexit([] { WSACleanup(); });
}
