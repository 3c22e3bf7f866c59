// CBonTuner: the one driver object a host drives through IBonDriver2.
//
// It keeps what the host sees; each selected channel's stream is a Stream of its own. Hosts pull
// the stream on one thread and change channels on another, so:
//
// | State                          | written by                               | protected by                  |
// |--------------------------------|------------------------------------------|-------------------------------|
// | m_stream                       | SetChannel, CloseTuner                   | m_streamLock                  |
// | m_heldBlocks                   | GetTsStream (the host's reader)          | m_streamLock                  |
// | m_dwCurSpace, m_dwCurChannel   | SetChannel, CloseTuner                   | atomic                        |
// | m_bitRate                      | PopIoThread adds, GetSignalLevel reads   | its own lock                  |
// | m_bTunerOpened, m_sock         | OpenTuner, CloseTuner (m_sock)           | the host's control thread     |
// | m_streamMark                   | SetChannel, CloseTuner                   | the host's control thread     |
//
// m_streamLock is held only to copy or swap a reference, never across a wait or a stop.
#pragma once

#include <atomic>
#include <memory>

#include "base/lock.h"
#include "base/socket.h"
#include "base/stream_mark.h"
#include "include/IBonDriver2.h"
#include "tuner/bit_rate_meter.h"

class Stream;
struct TsBlock;
struct StreamRequest;

class CBonTuner : public IBonDriver2 {
public:
    CBonTuner();
    virtual ~CBonTuner();

    // No exception leaves an operation: each one either cannot throw or catches at its edge.

    // IBonDriver
    BOOL OpenTuner() noexcept override;
    void CloseTuner() noexcept override;
    BOOL SetChannel(BYTE bCh) noexcept override;
    float GetSignalLevel() noexcept override;
    DWORD WaitTsStream(DWORD dwTimeOut = 0) noexcept override;
    DWORD GetReadyCount() noexcept override;
    BOOL GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain) noexcept override;
    BOOL GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain) noexcept override;
    void PurgeTsStream() noexcept override;
    void Release() noexcept override;

    // IBonDriver2
    LPCWSTR GetTunerName() noexcept override;
    BOOL IsTunerOpening() noexcept override;
    LPCWSTR EnumTuningSpace(DWORD dwSpace) noexcept override;
    LPCWSTR EnumChannelName(DWORD dwSpace, DWORD dwChannel) noexcept override;
    BOOL SetChannel(DWORD dwSpace, DWORD dwChannel) noexcept override;
    DWORD GetCurSpace() noexcept override;
    DWORD GetCurChannel() noexcept override;

    // The live instance, or null. Set first by construction, cleared last by destruction.
    static CBonTuner *m_pThis;

private:
    // channel_selection.cpp
    bool PrepareStreamRequest(DWORD dwSpace, DWORD dwChannel, StreamRequest &request);
    BOOL StartStream(DWORD dwSpace, DWORD dwChannel, const StreamRequest &request, Stream &stream) noexcept;

    // stream_delivery.cpp
    std::shared_ptr<Stream> CurrentStream() noexcept;
    std::shared_ptr<Stream> SwapStream(std::shared_ptr<Stream> next) noexcept;

    bool m_bTunerOpened = false;
    UniqueSocket m_sock;      // the wake-up probe's connection, left open until CloseTuner
    StreamMark m_streamMark;  // held while a stream runs: the named mutex on Windows
    std::atomic<DWORD> m_dwCurSpace{0};
    std::atomic<DWORD> m_dwCurChannel{0xFFFFFFFF};
    BitRateMeter m_bitRate;

    CriticalSection m_streamLock;
    std::shared_ptr<Stream> m_stream;         // the running stream, or null
    std::shared_ptr<TsBlock[]> m_heldBlocks;  // the ring of the block the host read last: kept for it
};
