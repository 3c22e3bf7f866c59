// Whether the server has a tuner for a channel, by its own account of its tuners (GET /api/tuners):
// an array of tuners, each with its channel "types", "isAvailable", "isFault", "isFree" and its
// "users", each user with a "priority" and, where the server gives it, the channel it streams
// ("streamSetting": {"channel": {"type", "channel"}}).
//
//     const TunerVerdict verdict = JudgeTunerAvailability(tuners, {"BS", "BS15_0", 0});
//     if (verdict.outcome == TunerVerdict::Outcome::AllBusy) return FALSE;  // no stream request
//
// Only a list that shows for certain that no tuner can take the channel says AllBusy: anything it
// leaves open (a tuner of another shape, a busy tuner that does not say what it serves) is Unknown,
// and the stream is asked for as if there were no list. Platform-free; nothing here throws.
#pragma once

#include <optional>
#include <string>

#include <picojson.h>

// The channel asked for, and the priority the stream request carries (PRIORITY).
struct WantedChannel {
    std::string type;
    std::string channel;
    int priority = 0;
};

struct TunerVerdict {
    enum class Outcome {
        CanTake,  // a tuner of the type is free, serves the channel, or has only users of lower priority
        AllBusy,  // every tuner of the type is held by a user of the same or a higher priority, or out of use
        Unknown,  // the list does not tell: no list, another shape, or no tuner of the type at all
    };
    Outcome outcome = Outcome::Unknown;
    unsigned tunersOfType = 0;  // tuners listed for the channel's type
};

// `justClosed`: the stream this selection has just closed, whose user the server may still list
// for a moment. One user of that channel at our own priority counts as gone, so that changing
// channels on a server with a single tuner of the type is never judged busy by our own shadow.
TunerVerdict JudgeTunerAvailability(const picojson::value &tuners, const WantedChannel &wanted,
                                    const std::optional<WantedChannel> &justClosed = std::nullopt);

// The text of a JSON string, or of a number as the channel list reads it (json::DecimalText: a
// channel 27 reads "27"); nothing for any other value, or a number that is no integer a double
// holds exactly: such a number names no one channel for certain.
std::optional<std::string> TextOfJsonValue(const picojson::value &value);
