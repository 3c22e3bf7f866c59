/*
 * Builds lists of Space from two sides: Enumerate asks a tuner through IBonDriver2, Implied
 * derives them from a catalogue. Both give names as HostString, Implied by way of Wide, so the
 * lists can be compared with Space's operator==.
 */
#include "tests/host/support/tuning_spaces.h"

#include "base/unicode_text.h"

HostString Wide(const std::string &utf8)
{
    const std::u16string units = Utf8ToUtf16(utf8);
    return HostString(units.begin(), units.end());
}

std::vector<Space> Enumerate(IBonDriver2 *tuner)
{
    std::vector<Space> spaces;
    // The limits of 16 spaces and 100000 channels end the loops even if a tuner never answers
    // null.
    for (DWORD s = 0; s < 16; ++s) {
        const LPCWSTR name = tuner->EnumTuningSpace(s);
        if (name == nullptr) break;
        Space space{name, {}};
        for (DWORD ch = 0; ch < 100000; ++ch) {
            const LPCWSTR channel = tuner->EnumChannelName(s, ch);
            if (channel == nullptr) break;
            space.channels.emplace_back(channel);
        }
        spaces.push_back(space);
    }
    if (spaces.empty() && tuner->EnumChannelName(0, 0) != nullptr)
        spaces.push_back({Wide("(no space)"), {tuner->EnumChannelName(0, 0)}});
    return spaces;
}

std::vector<Space> Implied(const tuner_server::Catalogue &catalogue, bool serviceMode)
{
    std::vector<Space> spaces;
    std::string lastType;
    for (const auto &channel : catalogue.Channels()) {
        // Only the previous channel's type is compared, so types A, A, B, A give three spaces: A,
        // B, A. The empty() test opens the first space even when its type equals the initial
        // lastType.
        if (spaces.empty() || channel.type != lastType) {
            spaces.push_back({Wide(channel.type), {}});
            lastType = channel.type;
        }
        if (!serviceMode) {
            spaces.back().channels.push_back(Wide(channel.name));
            continue;
        }
        for (const auto &service : channel.services)
            spaces.back().channels.push_back(Wide(service.name));
    }
    return spaces;
}
