#include "tuner/tuner_availability.h"

#include <cmath>

#include "catalogue/json_members.h"

namespace {

enum class TunerCan { Take, Not, Unknown };

// A double holds every integer up to 2^53 exactly; beyond it a number names no one channel.
constexpr double kLargestExactInteger = 9007199254740992.0;

// The boolean member, or nothing when it is missing or of another kind.
std::optional<bool> FlagMember(const picojson::value &object, const char *name)
{
    const picojson::value *member = json::Member(object, name);
    if (member == nullptr || !member->is<bool>()) return std::nullopt;
    return member->get<bool>();
}

// Whether the tuner's "types" hold the type; nothing when they cannot be read, or might hold it
// in an entry that is no text.
std::optional<bool> ServesType(const picojson::value &tuner, const std::string &type)
{
    const picojson::value *types = json::Member(tuner, "types");
    if (types == nullptr || !types->is<picojson::array>()) return std::nullopt;
    bool unreadable = false;
    for (const picojson::value &entry : types->get<picojson::array>()) {
        const std::optional<std::string> text = TextOfJsonValue(entry);
        if (!text) {
            unreadable = true;
        } else if (*text == type) {
            return true;
        }
    }
    if (unreadable) return std::nullopt;
    return false;
}

struct UserView {
    std::optional<double> priority;
    std::optional<std::string> type, channel;  // both or neither

    bool Streams(const WantedChannel &wanted) const { return type == wanted.type && channel == wanted.channel; }
};

std::optional<UserView> ViewOf(const picojson::value &user)
{
    if (!user.is<picojson::object>()) return std::nullopt;
    UserView view;
    const picojson::value *priority = json::Member(user, "priority");
    if (priority != nullptr && priority->is<double>() && std::isfinite(priority->get<double>()))
        view.priority = priority->get<double>();
    const picojson::value *setting = json::Member(user, "streamSetting");
    const picojson::value *channel = setting != nullptr ? json::Member(*setting, "channel") : nullptr;
    if (channel != nullptr) {
        const picojson::value *type = json::Member(*channel, "type");
        const picojson::value *id = json::Member(*channel, "channel");
        std::optional<std::string> typeText = type != nullptr ? TextOfJsonValue(*type) : std::nullopt;
        std::optional<std::string> idText = id != nullptr ? TextOfJsonValue(*id) : std::nullopt;
        if (typeText && idText) {
            view.type = std::move(typeText);
            view.channel = std::move(idText);
        }
    }
    return view;
}

// One tuner that serves the type. `shadow`: the just-closed stream's user, not yet discounted.
TunerCan JudgeTuner(const picojson::value &tuner, const WantedChannel &wanted,
                    const std::optional<WantedChannel> &justClosed, bool &shadowLeft)
{
    const std::optional<bool> available = FlagMember(tuner, "isAvailable");
    const std::optional<bool> fault = FlagMember(tuner, "isFault");
    if (!available || !fault) return TunerCan::Unknown;
    if (!*available || *fault) return TunerCan::Not;
    const std::optional<bool> free = FlagMember(tuner, "isFree");
    if (!free) return TunerCan::Unknown;
    if (*free) return TunerCan::Take;

    const picojson::value *users = json::Member(tuner, "users");
    if (users == nullptr || !users->is<picojson::array>()) return TunerCan::Unknown;
    unsigned others = 0;
    bool allLower = true;
    bool channelKnown = false;
    bool priorityUnknown = false;
    for (const picojson::value &entry : users->get<picojson::array>()) {
        const std::optional<UserView> user = ViewOf(entry);
        if (!user) return TunerCan::Unknown;
        if (shadowLeft && justClosed && user->Streams(*justClosed) && user->priority == double(justClosed->priority)) {
            shadowLeft = false;
            continue;
        }
        ++others;
        // Users of one channel share its tuner.
        if (user->Streams(wanted)) return TunerCan::Take;
        if (user->type) channelKnown = true;
        if (!user->priority) {
            priorityUnknown = true;
            allLower = false;
        } else if (*user->priority >= wanted.priority) {
            allLower = false;
        }
    }
    // No user but our own closed stream, or only users that a request of ours takes the tuner from.
    if (others == 0 || allLower) return TunerCan::Take;
    // Held for another channel it names, by a user we cannot take it from.
    if (channelKnown && !priorityUnknown) return TunerCan::Not;
    return TunerCan::Unknown;
}

}  // namespace

std::optional<std::string> TextOfJsonValue(const picojson::value &value)
{
    if (value.is<std::string>()) return value.get<std::string>();
    if (!value.is<double>()) return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > kLargestExactInteger)
        return std::nullopt;
    // Read as the channel list reads it, so that a channel's text matches itself.
    return json::DecimalText(number);
}

TunerVerdict JudgeTunerAvailability(const picojson::value &tuners, const WantedChannel &wanted,
                                    const std::optional<WantedChannel> &justClosed)
{
    TunerVerdict verdict;
    if (!tuners.is<picojson::array>()) return verdict;
    bool open = false;  // some tuner might take it, as far as the list tells
    bool shadowLeft = true;
    for (const picojson::value &tuner : tuners.get<picojson::array>()) {
        const std::optional<bool> serves = ServesType(tuner, wanted.type);
        if (!serves) {
            open = true;
            continue;
        }
        if (!*serves) continue;
        ++verdict.tunersOfType;
        switch (JudgeTuner(tuner, wanted, justClosed, shadowLeft)) {
        case TunerCan::Take:
            verdict.outcome = TunerVerdict::Outcome::CanTake;
            return verdict;
        case TunerCan::Unknown:
            open = true;
            break;
        case TunerCan::Not:
            break;
        }
    }
    if (!open && verdict.tunersOfType > 0) verdict.outcome = TunerVerdict::Outcome::AllBusy;
    return verdict;
}
