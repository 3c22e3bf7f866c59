// CBonTuner: the one driver object a host drives through IBonDriver2.
//
// It keeps what the host sees; each selected channel's stream is a Stream of its own. Hosts pull
// the stream on one thread and change channels on another, so:
//
// | State                          | written by                               | protected by                  |
// |--------------------------------|------------------------------------------|-------------------------------|
// | m_stream                       | SetChannel, CloseTuner                   | m_streamLock                  |
// | m_heldBlocks                   | GetTsStream (the host's reader)          | m_streamLock                  |
// | m_dwCurSpace, m_dwCurChannel   | SetChannel, CloseTuner                   | m_streamLock; read atomically |
// | m_streamMark                   | SetChannel, CloseTuner                   | m_streamLock                  |
// | m_sock                         | OpenTuner (the probe), CloseTuner        | m_streamLock in CloseTuner    |
// | m_bitRate                      | PopIoThread adds, GetSignalLevel reads   | its own lock                  |
// | m_bTunerOpened                 | OpenTuner                                | the host's control thread     |
// | m_bReleasing, m_nSelecting     | Release; SetChannel                      | atomic                        |
//
// m_streamLock is held only to copy or swap a reference, or to change what the host sees of the
// current stream (the current channel, the stream mark), never across a wait or a stop.
//
// CloseTuner, Release or a SetChannel on another host thread may end a SetChannel's stream while
// it starts: the start then gives up at once, and a SetChannel whose stream is no longer the
// current one changes nothing the current one owns. Release stops the current stream and waits
// for every SetChannel in progress to leave before the object goes.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "base/lock.h"
#include "base/socket.h"
#include "base/stream_mark.h"
#include "include/IBonDriver2.h"
#include "tuner/bit_rate_meter.h"
#include "tuner/tuner_availability.h"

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
    BOOL SelectChannel(DWORD dwSpace, DWORD dwChannel) noexcept;
    bool PrepareStreamRequest(DWORD dwSpace, DWORD dwChannel, StreamRequest &request, WantedChannel &wanted);
    BOOL StartStream(DWORD dwSpace, DWORD dwChannel, const StreamRequest &request, Stream &stream,
                     const WantedChannel &wanted, const std::optional<WantedChannel> &justClosed) noexcept;
    bool TunersAreBusy(const WantedChannel &wanted, const std::optional<WantedChannel> &justClosed) noexcept;
    BOOL StartCutShort() noexcept;
    std::shared_ptr<Stream> CloseCurrentStream() noexcept;
    void CloseOwnStream(Stream &stream) noexcept;
    void ResetIfNoStream() noexcept;
    enum class MarkTaken { Taken, Failed, NotCurrent };
    MarkTaken TakeStreamMarkFor(const Stream &stream) noexcept;
    bool CommitStream(const Stream &stream, DWORD dwSpace, DWORD dwChannel) noexcept;

    // stream_delivery.cpp
    std::shared_ptr<Stream> CurrentStream() noexcept;
    std::shared_ptr<Stream> SwapStream(std::shared_ptr<Stream> next) noexcept;
    // Makes `next` current unless Release has begun; a stream it displaces (another thread's
    // SetChannel's) is stopped.
    bool InstallStream(std::shared_ptr<Stream> next) noexcept;

    bool m_bTunerOpened = false;
    UniqueSocket m_sock;      // the wake-up probe's connection, left open until CloseTuner
    StreamMark m_streamMark;  // held while a stream runs: the named mutex on Windows
    std::atomic<DWORD> m_dwCurSpace{0};
    std::atomic<DWORD> m_dwCurChannel{0xFFFFFFFF};
    BitRateMeter m_bitRate;

    std::atomic<bool> m_bReleasing{false};  // Release has begun: no stream starts any more
    std::atomic<unsigned> m_nSelecting{0};  // SetChannel calls in progress

    CriticalSection m_streamLock;
    std::shared_ptr<Stream> m_stream;         // the running stream, or null
    std::shared_ptr<TsBlock[]> m_heldBlocks;  // the ring of the block the host read last: kept for it
};
