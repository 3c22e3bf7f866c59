// How long the stream's waits last at most, each with its reason. Platform-free.
#pragma once

#include <cstdint>

// Tuner servers send the answer head once the tuner delivers packets, a second or two after the
// request; hosts call a driver unresponsive after about 10 s. SetChannel waits this long, counted
// from its start, before it returns TRUE and leaves the verdict to PushIoThread.
constexpr std::uint32_t kStreamHeadWaitMs = 5000;

// Tuner servers answer "busy" at once or only after about 12 s: a resume attempt waits a little
// longer for the head before it counts as failed.
constexpr std::uint32_t kResumeHeadWaitMs = 15000;

// A resume's connect gives way to the next attempt after a second at least: a server back
// meanwhile answers a new connect at once, while the system sends an unanswered one's first
// packet again only after one and then two more seconds (ResumeConnectBoundMs).
constexpr std::uint32_t kResumeConnectMs = 1000;

// Each thread gets this long to end once the stream is stopped; every wait of theirs is woken
// then, so only a broken one overstays.
constexpr std::uint32_t kThreadStopWaitMs = 1000;

// Receives outstanding when the socket closes complete at once; this only bounds a broken one.
constexpr std::uint32_t kOutstandingReceiveWaitMs = 1000;

// How often the wait for an answer head looks at the run flag: the socket wait cannot be woken.
constexpr std::uint32_t kHeadLookMs = 20;

// PushIoThread with no block to post looks again this often: the host's reads that free the block
// ahead do not wake it, which would cost the host a system call per block.
constexpr std::uint32_t kFullRingLookMs = 20;

// PopIoThread with no receive outstanding sleeps this long at most (a post wakes it sooner), so
// that an idle or ended stream costs no CPU and an ending PushIoThread is seen soon.
constexpr std::uint32_t kIdleLookMs = 20;
