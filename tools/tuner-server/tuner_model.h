// The emulator's tuners: which channel types each serves, who uses it, and what /api/tuners says
// of them. A stream request gets a tuner as real servers give one: it shares a tuner that already
// serves its channel, takes a free one, or takes one whose users all have a lower priority (they
// are pre-empted: their streams end); otherwise it is refused as busy.
//
//     TunerModel model({{{"GR"}}, {{"BS", "CS"}}});       // two tuners
//     model.Hold("GR", 5, "held", 1);                     // a fake user at priority 5
//     model.Admit({7, 0, "GR", "27"}).outcome;            // Busy: 0 takes nothing from 5
//     model.Json(true);                                   // [{"index":0,"types":["GR"],...}]
//
// Platform-free; the server guards it with its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuner_server {

struct TunerSetup {
    std::vector<std::string> types;  // "GR", "BS", "CS", ...
    bool available = true;           // "isAvailable"
    bool fault = false;              // "isFault"
};

// 16 tuners for GR and 16 for BS and CS: more than any test, benchmark or demo streams at once
// unless it holds tuners on purpose.
std::vector<TunerSetup> DefaultTuners();

// "GR:2,BS/CS:4" (types joined by "/", then the number of such tuners); nothing when malformed.
std::optional<std::vector<TunerSetup>> ParseTunerSetups(const std::string &text);

struct TunerUser {
    std::uint64_t connection = 0;  // the stream connection (RequestRecord::connection); 0 for a fake user
    int priority = 0;
    std::string type, channel;  // what it streams
    std::string id;             // "id" in the list: the client's address, or "hold-N"
    std::string agent;          // "agent": the client's User-Agent
};

class TunerModel {
public:
    explicit TunerModel(std::vector<TunerSetup> setups = DefaultTuners());

    struct Admission {
        enum class Outcome {
            Untracked,  // no tuner serves the type: the stream goes ahead without one
            Admitted,
            Busy,
        };
        Outcome outcome = Outcome::Untracked;
        std::size_t tuner = 0;                 // when admitted
        std::vector<std::uint64_t> preempted;  // connections whose users lost the tuner to this one
    };
    // Registers the user on a tuner, when one can take it.
    Admission Admit(const TunerUser &user);
    // The connection's stream has ended.
    void Leave(std::uint64_t connection);

    // Fake users: up to `count` usable tuners that serve the type get a user of that priority
    // streaming `channel` (tuners another stream uses are left alone). How many were held.
    std::size_t Hold(const std::string &type, int priority, const std::string &channel, std::size_t count);
    void ReleaseHolds();

    // What GET /api/tuners answers: every tuner with "index", "name", "types", "isAvailable",
    // "isFault", "isFree", "isUsing" and "users" ("id", "priority", "agent" and, with
    // userChannels, "streamSetting": {"channel": {"type", "channel"}}).
    std::string Json(bool userChannels) const;
    std::size_t UsersOn(std::size_t tuner) const { return m_tuners.at(tuner).users.size(); }
    std::size_t Size() const { return m_tuners.size(); }

private:
    struct Tuner {
        TunerSetup setup;
        std::vector<TunerUser> users;
        bool Usable() const { return setup.available && !setup.fault; }
        bool Serves(const std::string &type) const;
    };

    std::vector<Tuner> m_tuners;
    std::uint64_t m_holds = 0;
};

}  // namespace tuner_server
