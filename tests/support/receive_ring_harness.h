// A receive ring driven by named operations, with the rules that must hold after every step: the
// native ring tests and the ring fuzzer share it.
//
//     RingHarness<4, 2> ring;
//     if (const char *broken = ring.Apply(RingOp::Post)) { /* the invariant that broke */ }
#pragma once

#include <cstdint>
#include <string>

#include "tuner/receive_ring.h"

// The fields the ring reads, and a number telling which receive filled the block.
struct FakeBlock {
    std::uint32_t dwState = 0;
    FakeBlock *pNext = nullptr;
    std::uint64_t receive = 0;  // 1 for the first receive posted, 2 for the next, ...
};

// What the stream threads and the host do to a ring, each one locked step:
// post (PushIoThread), complete (PopIoThread), take (GetTsStream), end of hold (the copying form
// once it has copied the block it took), purge (PurgeTsStream, from any host thread), drop (the
// connection is lost and its outstanding receives come to nothing).
enum class RingOp : char { Post = 'P', Complete = 'C', Take = 'T', EndHold = 'E', Purge = 'U', Drop = 'D' };
constexpr RingOp kRingOps[] = {RingOp::Post,    RingOp::Complete, RingOp::Take,
                               RingOp::EndHold, RingOp::Purge,    RingOp::Drop};

template <std::uint32_t Blocks, std::uint32_t MaxPending>
class RingHarness {
public:
    using Ring = ReceiveRing<FakeBlock, Blocks, MaxPending>;

    // Null when every rule held through the step, else the rule that broke.
    const char *Apply(RingOp op)
    {
        const FakeBlock *heldBefore = m_ring.HeldBlock();
        switch (op) {
        case RingOp::Post: {
            FakeBlock *block = m_ring.BlockToPost();
            if (!block) {
                m_lastPostRefused = true;
                // A refused post must leave something that changes: a completion, or a block the host takes.
                if (m_ring.PendingCount() == 0 && m_ring.ReadyCount() == 0)
                    return "no stall: nothing ready, nothing outstanding, and the post refused";
                break;
            }
            m_lastPostRefused = false;
            if (block == m_ring.HeldBlock()) return "no receive into the block the host holds";
            if (IsReady(block)) return "no receive into a ready block";
            if (block->dwState == kBlockPosted) return "no receive into a block with one outstanding";
            block->receive = ++m_posted;
            m_ring.Posted();
            break;
        }
        case RingOp::Complete:
            if (m_ring.BlockToComplete()) {
                m_ring.Completed();
                ++m_completed;
            }
            break;
        case RingOp::Take: {
            const auto handout = m_ring.HandOut();
            if (!handout.filled) return "every ready block is filled";
            m_lastTaken = handout.block;
            m_lastRemain = handout.remain;
            if (handout.block) {
                if (handout.block->receive <= m_lastTakenReceive) return "blocks go out in the order received";
                m_lastTakenReceive = handout.block->receive;
                ++m_taken;
                if (m_ring.HeldBlock() != handout.block) return "the block handed out is held";
                if (handout.remain != m_ring.ReadyCount()) return "remain is the ready count after the take";
            } else if (m_ring.Holding()) {
                return "a take ends the hold before";
            }
            break;
        }
        case RingOp::EndHold:
            m_ring.EndHold(m_lastTaken);
            if (m_lastTaken && m_ring.HeldBlock() == m_lastTaken)
                return "the copying form's end of hold frees its block";
            break;
        case RingOp::Purge:
            m_dropped += m_ring.ReadyCount();
            m_ring.Purge();
            if (m_ring.ReadyCount() != 0) return "a purge leaves nothing ready";
            break;
        case RingOp::Drop:
            m_abandoned += m_ring.PendingCount();
            m_ring.DropPending();
            if (m_ring.PendingCount() != 0 || m_ring.PushBlock() != m_ring.PopBlock())
                return "a drop leaves nothing outstanding, the next receive where the oldest went";
            break;
        }
        if (op != RingOp::Take && op != RingOp::EndHold && m_ring.HeldBlock() != heldBefore)
            return "only the reader's own take or end of hold ends its hold";
        if (!m_ring.Consistent())
            return "ready blocks, then outstanding ones, from the read position; the held block none of them";
        if (m_completed != m_taken + m_dropped + m_ring.ReadyCount())
            return "every completed block is taken, purged or ready";
        if (m_posted != m_completed + m_abandoned + m_ring.PendingCount())
            return "every posted receive is completed, dropped or outstanding";
        return nullptr;
    }

    // Applies each letter of ops (see RingOp); null when every step held.
    const char *ApplyAll(const std::string &ops)
    {
        for (char letter : ops) {
            if (const char *broken = Apply(static_cast<RingOp>(letter))) return broken;
        }
        return nullptr;
    }

    // The state as text, equal for equal states whatever led there.
    std::string Key() const
    {
        std::string key;
        for (const FakeBlock *position :
             {m_ring.PushBlock(), m_ring.PopBlock(), m_ring.ReadBlock(), m_ring.HeldBlock(), m_lastTaken}) {
            key += position ? static_cast<char>('a' + (position - m_blocks)) : '-';
        }
        key += static_cast<char>('0' + m_ring.PendingCount());
        key += static_cast<char>('0' + m_ring.ReadyCount());
        for (const FakeBlock &block : m_blocks)
            key += static_cast<char>('0' + block.dwState);
        return key;
    }

    std::uint32_t IndexOf(const FakeBlock *block) const { return static_cast<std::uint32_t>(block - m_blocks); }
    bool IsReady(const FakeBlock *block) const
    {
        const FakeBlock *at = m_ring.ReadBlock();
        for (std::uint32_t i = 0; i < m_ring.ReadyCount(); ++i, at = at->pNext) {
            if (at == block) return true;
        }
        return false;
    }

    Ring &ring() { return m_ring; }
    const FakeBlock *LastTaken() const { return m_lastTaken; }
    std::uint32_t LastRemain() const { return m_lastRemain; }
    bool LastPostRefused() const { return m_lastPostRefused; }
    std::uint64_t Taken() const { return m_taken; }

private:
    FakeBlock m_blocks[Blocks];
    Ring m_ring{m_blocks};
    const FakeBlock *m_lastTaken = nullptr;  // the host's data pointer from its last take
    std::uint32_t m_lastRemain = 0;
    bool m_lastPostRefused = false;
    std::uint64_t m_posted = 0, m_completed = 0, m_taken = 0, m_dropped = 0, m_abandoned = 0, m_lastTakenReceive = 0;
};
