/*
 * Decides which stream request gets a tuner and reports the tuners as JSON. A list of setups, the
 * default one or one parsed from text, becomes the tuners, each with the users now on it. Admit
 * puts a user on a tuner, perhaps pushing others off, and Leave takes users off by connection
 * number. Hold adds users without a connection, which ReleaseHolds removes, so connection 0 marks
 * a hold and a real user needs another number. The methods take no lock, so calls from several
 * threads must be kept apart by the caller.
 */
#include "tools/tuner-server/tuner_model.h"

#include <algorithm>
#include <cstdlib>

#include <picojson.h>

namespace tuner_server {
namespace {

// Keeps empty parts: "a,,b" gives three and "" gives one, which lets the parser below refuse stray
// separators.
std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

}  // namespace

std::vector<TunerSetup> DefaultTuners()
{
    std::vector<TunerSetup> tuners;
    for (int i = 0; i < 16; ++i)
        tuners.push_back({{"GR"}});
    for (int i = 0; i < 16; ++i)
        tuners.push_back({{"BS", "CS"}});
    return tuners;
}

// "GR:2,BS/CS:1" gives three tuners: two for GR and one for both BS and CS. One bad group refuses
// the whole text, and so does an empty text or a trailing comma, as each leaves a group without a
// colon.
std::optional<std::vector<TunerSetup>> ParseTunerSetups(const std::string &text)
{
    std::vector<TunerSetup> tuners;
    for (const std::string &group : Split(text, ',')) {
        const std::size_t colon = group.find(':');
        if (colon == std::string::npos || colon == 0) return std::nullopt;
        const std::string count = group.substr(colon + 1);
        // Three digits at most keep a group to 999 tuners and atoi within range. A count of 0
        // passes and adds none.
        if (count.empty() || count.size() > 3 || count.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        TunerSetup setup;
        for (const std::string &type : Split(group.substr(0, colon), '/')) {
            if (type.empty()) return std::nullopt;
            setup.types.push_back(type);
        }
        for (int i = std::atoi(count.c_str()); i > 0; --i)
            tuners.push_back(setup);
    }
    return tuners;
}

TunerModel::TunerModel(std::vector<TunerSetup> setups)
{
    for (TunerSetup &setup : setups)
        m_tuners.push_back({std::move(setup), {}});
}

bool TunerModel::Tuner::Serves(const std::string &type) const
{
    return std::find(setup.types.begin(), setup.types.end(), type) != setup.types.end();
}

TunerModel::Admission TunerModel::Admit(const TunerUser &user)
{
    Admission admission;
    const auto serving = [&](const Tuner &t) { return t.Serves(user.type); };
    // Returns with the outcome Admission starts with, which is not set to Busy here. Usable() is
    // not asked, so a type whose tuners are all unusable gets past this point and ends as Busy.
    if (std::none_of(m_tuners.begin(), m_tuners.end(), serving)) return admission;

    std::optional<std::size_t> chosen;
    // Users of one channel share its tuner; then a free tuner; then one taken from lower priorities.
    for (std::size_t i = 0; i < m_tuners.size() && !chosen; ++i) {
        const Tuner &t = m_tuners[i];
        if (!t.Usable() || !t.Serves(user.type)) continue;
        for (const TunerUser &u : t.users) {
            // Priority plays no part in sharing: a low-priority user may join a channel that a
            // higher one, or a hold, already has.
            if (u.type == user.type && u.channel == user.channel) chosen = i;
        }
    }
    for (std::size_t i = 0; i < m_tuners.size() && !chosen; ++i) {
        const Tuner &t = m_tuners[i];
        if (t.Usable() && t.Serves(user.type) && t.users.empty()) chosen = i;
    }
    for (std::size_t i = 0; i < m_tuners.size() && !chosen; ++i) {
        Tuner &t = m_tuners[i];
        if (!t.Usable() || !t.Serves(user.type)) continue;
        const bool allLower =
            std::all_of(t.users.begin(), t.users.end(), [&](const TunerUser &u) { return u.priority < user.priority; });
        // Every user must be strictly lower. With users of priority 1 and 3 on the tuner, a
        // request of 3 is turned away and one of 4 takes it.
        if (!allLower) continue;
        // Collected before the users are cleared, because afterwards the model no longer knows
        // them and this list is how the caller learns which connections lost their tuner. Holds
        // have no connection and simply vanish.
        for (const TunerUser &u : t.users) {
            if (u.connection != 0) admission.preempted.push_back(u.connection);
        }
        t.users.clear();
        chosen = i;
    }
    if (!chosen) {
        admission.outcome = Admission::Outcome::Busy;
        return admission;
    }
    m_tuners[*chosen].users.push_back(user);
    admission.outcome = Admission::Outcome::Admitted;
    admission.tuner = *chosen;
    return admission;
}

void TunerModel::Leave(std::uint64_t connection)
{
    // Holds carry connection 0, so without this test a call with 0 would release them all. An
    // unknown number, such as that of a user already pushed off, changes nothing.
    if (connection == 0) return;
    for (Tuner &t : m_tuners) {
        t.users.erase(std::remove_if(t.users.begin(), t.users.end(),
                                     [&](const TunerUser &u) { return u.connection == connection; }),
                      t.users.end());
    }
}

// Takes free tuners only and pushes nobody off, so the result may be less than `count`.
std::size_t TunerModel::Hold(const std::string &type, int priority, const std::string &channel, std::size_t count)
{
    std::size_t held = 0;
    for (Tuner &t : m_tuners) {
        if (held == count) break;
        if (!t.Usable() || !t.Serves(type) || !t.users.empty()) continue;
        TunerUser user;
        user.priority = priority;
        user.type = type;
        user.channel = channel;
        // The counter is not reset by ReleaseHolds, so ids do not repeat within one model.
        user.id = "hold-" + std::to_string(++m_holds);
        user.agent = "tuner-server hold";
        t.users.push_back(std::move(user));
        ++held;
    }
    return held;
}

void TunerModel::ReleaseHolds()
{
    for (Tuner &t : m_tuners) {
        t.users.erase(
            std::remove_if(t.users.begin(), t.users.end(), [](const TunerUser &u) { return u.connection == 0; }),
            t.users.end());
    }
}

std::string TunerModel::Json(bool userChannels) const
{
    picojson::array tuners;
    for (std::size_t i = 0; i < m_tuners.size(); ++i) {
        const Tuner &t = m_tuners[i];
        picojson::object tuner;
        tuner["index"] = picojson::value(static_cast<double>(i));
        tuner["name"] = picojson::value("Tuner " + std::to_string(i));
        picojson::array types;
        for (const std::string &type : t.setup.types)
            types.push_back(picojson::value(type));
        tuner["types"] = picojson::value(types);
        tuner["isAvailable"] = picojson::value(t.setup.available);
        tuner["isFault"] = picojson::value(t.setup.fault);
        // Free and in use depend on the users alone; a faulty or unavailable tuner without users
        // still shows as free.
        tuner["isFree"] = picojson::value(t.users.empty());
        tuner["isUsing"] = picojson::value(!t.users.empty());
        picojson::array users;
        for (const TunerUser &u : t.users) {
            picojson::object user;
            user["id"] = picojson::value(u.id);
            user["priority"] = picojson::value(static_cast<double>(u.priority));
            user["agent"] = picojson::value(u.agent);
            if (userChannels) {
                picojson::object channel;
                channel["type"] = picojson::value(u.type);
                channel["channel"] = picojson::value(u.channel);
                picojson::object setting;
                setting["channel"] = picojson::value(channel);
                user["streamSetting"] = picojson::value(setting);
            }
            users.push_back(picojson::value(user));
        }
        tuner["users"] = picojson::value(users);
        tuners.push_back(picojson::value(tuner));
    }
    return picojson::value(tuners).serialize();
}

}  // namespace tuner_server
