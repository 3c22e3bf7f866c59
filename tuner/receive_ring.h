// The receive ring: the positions, counts and hold of one stream's circle of blocks, and the rules
// that move them.
//
// Walking forward from the read position lie ReadyCount() filled blocks not yet handed out (up to
// the pop position), then PendingCount() blocks with a receive outstanding (up to the push
// position). The block the host was handed last is held until its next HandOut (or, for the copying
// form, until its copy is taken): no receive goes into it, even after a purge has moved the read
// position past it.
//
//     ReceiveRing<TsBlock> ring(blocks);          // every call under the hand-off's lock
//     if (TsBlock *block = ring.BlockToPost()) {  // PushIoThread: post a receive into it, then
//         ring.Posted();
//     }
//     ring.Completed();                           // PopIoThread, for ring.BlockToComplete()
//     ring.DropPending();                         // the connection is lost, its receives done
//     const auto handout = ring.HandOut();        // the host: handout.block, handout.remain
//
// Block is any type with the members `dwState` (a TsBlockState) and `pNext`; the ring links them.
// Platform-free: the caller owns the lock, the blocks' memory and the receives themselves.
#pragma once

#include <atomic>
#include <cstdint>

constexpr std::uint32_t kTsBlockPayloadSize = 48128;  // room for 256 packets of 188 bytes
constexpr std::uint32_t kReceiveRingBlocks = 86;
constexpr std::uint32_t kMaxPendingReceives = 8;

enum TsBlockState : std::uint32_t {
    kBlockEmpty = 0,   // never posted since the ring was set up
    kBlockPosted = 1,  // a receive into the block is outstanding
    kBlockFilled = 2,  // the receive completed; the block's first dwSize bytes are valid
};

// The count rule: whether the block at the push position may take a receive. The ready blocks,
// the outstanding ones and the held one must together leave at least one block of the ring over.
bool BlockAheadIsFree(std::uint32_t readyCount, std::uint32_t pendingCount, bool handedOutBlockHeld,
                      std::uint32_t ringBlocks = kReceiveRingBlocks);

template <typename Block, std::uint32_t Blocks = kReceiveRingBlocks, std::uint32_t MaxPending = kMaxPendingReceives>
class ReceiveRing {
    static_assert(Blocks >= 2 && MaxPending >= 1 && MaxPending < Blocks, "a ring needs room beside its receives");

public:
    // What a HandOut gives: a block (null when none is ready) and how many stay ready after it.
    // `filled` false: the block at the read position is not filled, and nothing is handed out.
    struct Handout {
        Block *block = nullptr;
        std::uint32_t remain = 0;
        bool filled = true;
    };

    // Links blocks[0..Blocks) in a circle, all empty, every position at block 0.
    explicit ReceiveRing(Block *blocks) noexcept
        : m_pPushBlock(blocks), m_pPopBlock(blocks), m_pReadBlock(blocks), m_pFirstBlock(blocks)
    {
        for (std::uint32_t i = 0; i < Blocks; ++i) {
            blocks[i].pNext = &blocks[(i + 1) % Blocks];
            blocks[i].dwState = kBlockEmpty;
        }
    }
    ReceiveRing(const ReceiveRing &) = delete;
    ReceiveRing &operator=(const ReceiveRing &) = delete;

    // PushIoThread: the block to post the next receive into, or null while MaxPending are
    // outstanding or the block ahead may still be handed out or read.
    Block *BlockToPost() noexcept
    {
        StepOverHeldBlockIfStalled();
        const std::uint32_t pending = PendingCount();
        // After a purge the held block no longer lies just behind the read position, where the
        // count rule leaves room for it: it is refused by name as well.
        const bool free = pending < MaxPending && BlockAheadIsFree(ReadyCount(), pending, Holding(), Blocks) &&
                          m_pPushBlock != m_pHeldBlock;
        return free ? m_pPushBlock : nullptr;
    }
    // A receive was posted into the block BlockToPost gave.
    void Posted() noexcept
    {
        m_pPushBlock->dwState = kBlockPosted;
        m_pPushBlock = m_pPushBlock->pNext;
        m_dwPendingCount.fetch_add(1, std::memory_order_release);
    }

    // PopIoThread: the block of the oldest outstanding receive, or null when none is outstanding.
    Block *BlockToComplete() const noexcept { return PendingCount() != 0 ? m_pPopBlock : nullptr; }
    // The oldest outstanding receive completed: its block is ready for the host.
    void Completed() noexcept
    {
        m_pPopBlock->dwState = kBlockFilled;
        m_pPopBlock = m_pPopBlock->pNext;
        m_dwPendingCount.fetch_sub(1, std::memory_order_release);
        m_dwReadyCount.fetch_add(1, std::memory_order_release);
    }

    // The connection the outstanding receives were posted on is gone, and each of them has
    // completed: their blocks take nothing to the host and are empty again, and the next receive
    // goes where the oldest of them went.
    void DropPending() noexcept
    {
        for (Block *block = m_pPopBlock; block != m_pPushBlock; block = block->pNext)
            block->dwState = kBlockEmpty;
        m_pPushBlock = m_pPopBlock;
        m_dwPendingCount.store(0, std::memory_order_release);
    }

    // The host: ends the hold of the block handed out before, and hands out the next ready block,
    // which is held from now on.
    Handout HandOut() noexcept
    {
        m_pHeldBlock = nullptr;
        Handout handout;
        if (ReadyCount() == 0) return handout;
        if (m_pReadBlock->dwState != kBlockFilled) {
            handout.filled = false;
            return handout;
        }
        handout.block = m_pHeldBlock = m_pReadBlock;
        m_pReadBlock = m_pReadBlock->pNext;
        handout.remain = m_dwReadyCount.fetch_sub(1, std::memory_order_release) - 1;
        return handout;
    }
    // The host is done with `block` before its next HandOut (the copying form has its copy).
    void EndHold(const Block *block) noexcept
    {
        if (m_pHeldBlock == block) m_pHeldBlock = nullptr;
    }
    // Drops every ready block. Outstanding receives go on and are delivered later; the hold stays,
    // since the reader may be another thread than the one purging.
    void Purge() noexcept
    {
        m_pReadBlock = m_pPopBlock;
        m_dwReadyCount.store(0, std::memory_order_release);
    }

    bool Holding() const noexcept { return m_pHeldBlock != nullptr; }
    // The only reads allowed without the lock (GetReadyCount, the threads' tests).
    std::uint32_t ReadyCount() const noexcept { return m_dwReadyCount.load(std::memory_order_acquire); }
    std::uint32_t PendingCount() const noexcept { return m_dwPendingCount.load(std::memory_order_acquire); }

    // Positions, for checks.
    const Block *PushBlock() const noexcept { return m_pPushBlock; }
    const Block *PopBlock() const noexcept { return m_pPopBlock; }
    const Block *ReadBlock() const noexcept { return m_pReadBlock; }
    const Block *HeldBlock() const noexcept { return m_pHeldBlock; }
    const Block *FirstBlock() const noexcept { return m_pFirstBlock; }

    // From the read position, ReadyCount() filled blocks lead to the pop position and
    // PendingCount() posted ones to the push position; the held block is none of them.
    bool Consistent() const noexcept
    {
        const std::uint32_t ready = ReadyCount();
        const std::uint32_t pending = PendingCount();
        if (pending > MaxPending || std::uint64_t{ready} + pending > Blocks) return false;
        const Block *block = m_pReadBlock;
        for (std::uint32_t i = 0; i < ready; ++i, block = block->pNext) {
            if (block->dwState != kBlockFilled || block == m_pHeldBlock) return false;
        }
        if (block != m_pPopBlock) return false;
        for (std::uint32_t i = 0; i < pending; ++i, block = block->pNext) {
            if (block->dwState != kBlockPosted || block == m_pHeldBlock) return false;
        }
        return block == m_pPushBlock && (!m_pHeldBlock || m_pHeldBlock->dwState == kBlockFilled);
    }

private:
    // A purge of a full ring can leave nothing ready or outstanding and the held block next in
    // line: no receive, hence no block, would ever come, and a host waiting for one would never
    // call the HandOut that ends the hold. The ring is then empty but for that block, and all three
    // positions step over it.
    void StepOverHeldBlockIfStalled() noexcept
    {
        if (PendingCount() == 0 && ReadyCount() == 0 && m_pHeldBlock == m_pPushBlock && m_pReadBlock == m_pPushBlock) {
            m_pReadBlock = m_pPopBlock = m_pPushBlock = m_pPushBlock->pNext;
        }
    }

    Block *m_pPushBlock;  // PushIoThread's
    Block *m_pPopBlock;   // PopIoThread's
    Block *m_pReadBlock;  // the host's
    Block *m_pHeldBlock = nullptr;
    Block *const m_pFirstBlock;
    std::atomic<std::uint32_t> m_dwPendingCount{0};
    std::atomic<std::uint32_t> m_dwReadyCount{0};
};
