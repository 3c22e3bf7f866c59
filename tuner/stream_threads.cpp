// PushIoThread and PopIoThread: move the stream connection's bytes into the ring.
#include "tuner/bon_tuner.h"

DWORD WINAPI CBonTuner::PushIoThread(LPVOID /*pParam*/)
{
    return 0;
}

DWORD WINAPI CBonTuner::PopIoThread(LPVOID /*pParam*/)
{
    return 0;
}
