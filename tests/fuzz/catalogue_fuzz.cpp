// The catalogue side over arbitrary reply bodies: parse, build the tuning-space table in both
// modes, look channels up and cut their names as the host would see them. Every table must keep
// its invariants (at most eight spaces, first indices rising strictly from 0) and match a plain
// rereading of the scan rules; every lookup must match the rules for the numbers a host may pass;
// every cut name must be well-formed UTF-16 that ends inside its buffer. A parsed value never
// nests deeper than the bound, and after the step that keeps the usable entries, every channel a
// host can enumerate is one it can select.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "catalogue/catalogue_body.h"
#include "catalogue/channel_lookup.h"
#include "catalogue/json_text.h"
#include "catalogue/tuning_space_table.h"
#include "catalogue/usable_entries.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::size_t kNameBufferLength = 128;  // the host's name buffers, terminator included

const picojson::value *MemberOf(const picojson::value &v, const char *name)
{
    if (!v.is<picojson::object>()) return nullptr;
    const auto &members = v.get<picojson::object>();
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
}

const std::string *StringOf(const picojson::value *v)
{
    return v != nullptr && v->is<std::string>() ? &v->get<std::string>() : nullptr;
}

const std::string *TypeOf(const picojson::value &entry, bool serviceMode)
{
    if (!serviceMode) return StringOf(MemberOf(entry, "type"));
    const picojson::value *channel = MemberOf(entry, "channel");
    return channel != nullptr ? StringOf(MemberOf(*channel, "type")) : nullptr;
}

// The table a build must leave, whatever the previous one left: this build's spaces alone.
struct ExpectedTable {
    std::vector<std::string> names;
    std::uint32_t firstIndex[kMaxTuningSpaces];
    std::uint32_t lastSpace;
};

ExpectedTable ExpectedScan(const picojson::value &catalogue, bool serviceMode)
{
    ExpectedTable expected{};
    if (!catalogue.is<picojson::array>() || catalogue.get<picojson::array>().empty()) return expected;
    const picojson::array &entries = catalogue.get<picojson::array>();
    for (std::size_t j = 0; j < entries.size() && expected.names.size() < kMaxTuningSpaces; ++j) {
        const std::string *type = TypeOf(entries[j], serviceMode);
        if (type == nullptr) break;
        // Names are compared as C texts, up to their first NUL.
        if (expected.names.empty()) {
            expected.names.push_back(*type);
        } else if (std::strcmp(expected.names.back().c_str(), type->c_str()) != 0) {
            expected.firstIndex[expected.names.size()] = static_cast<std::uint32_t>(j);
            expected.names.push_back(*type);
        }
    }
    expected.lastSpace = expected.names.empty() ? 0 : static_cast<std::uint32_t>(expected.names.size() - 1);
    return expected;
}

void CheckTable(const TuningSpaceTableRecord &table, const ExpectedTable &expected, const picojson::value &catalogue)
{
    FUZZ_CHECK(table.lastSpace < kMaxTuningSpaces);
    FUZZ_CHECK(table.lastSpace == expected.lastSpace);
    FUZZ_CHECK(table.firstIndex[0] == 0);
    for (std::size_t k = 0; k < kMaxTuningSpaces; ++k) {
        FUZZ_CHECK(table.firstIndex[k] == expected.firstIndex[k]);
        if (k < expected.names.size()) {
            const std::string &name = expected.names[k];
            FUZZ_CHECK(table.names[k] != nullptr);
            FUZZ_CHECK(std::memcmp(table.names[k], name.c_str(), name.size() + 1) == 0);
        } else {
            FUZZ_CHECK(table.names[k] == nullptr);
        }
    }
    if (expected.names.empty()) return;
    for (std::uint32_t k = 1; k <= table.lastSpace; ++k)
        FUZZ_CHECK(table.firstIndex[k] > table.firstIndex[k - 1]);
    FUZZ_CHECK(table.firstIndex[table.lastSpace] < catalogue.get<picojson::array>().size());
}

const picojson::value *ExpectedEntry(const picojson::value &catalogue, const TuningSpaceTableRecord &table,
                                     std::uint32_t space, std::uint32_t channel)
{
    if (space > table.lastSpace || space >= kMaxTuningSpaces || table.names[space] == nullptr) return nullptr;
    if (space < table.lastSpace && channel >= table.firstIndex[space + 1] - table.firstIndex[space]) return nullptr;
    if (!catalogue.is<picojson::array>()) return nullptr;
    const std::uint32_t index = table.firstIndex[space] + channel;
    const picojson::array &entries = catalogue.get<picojson::array>();
    return index < entries.size() ? &entries[index] : nullptr;
}

// UTF-8 to UTF-16 as the system converts names: every ill-formed sequence becomes U+FFFD.
std::u16string ToUtf16(const char *text)
{
    std::u16string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        const unsigned char lead = *p;
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++p;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        }
        std::size_t taken = 1;
        bool good = length != 0;
        for (; good && taken < length; ++taken) {
            if ((p[taken] & 0xC0) != 0x80) {
                good = false;
                break;
            }
            code = code << 6 | (p[taken] & 0x3F);
        }
        if (good && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) good = false;
        if (!good) {
            out += u'\xFFFD';
            p += taken;  // at least the lead byte
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        p += length;
    }
    return out;
}

bool WellFormedUtf16(const char16_t *text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

// The name as the host's buffer would hold it: cut where it must be, terminated inside.
void CheckCutName(const char *utf8, std::size_t capacity)
{
    const std::u16string whole = ToUtf16(utf8);
    FUZZ_CHECK(WellFormedUtf16(whole.data(), whole.size()));
    const std::size_t keep = FittingUtf16Length(whole.data(), whole.size(), capacity);
    if (capacity == 0) {
        FUZZ_CHECK(keep == 0);
        return;
    }
    FUZZ_CHECK(keep < capacity);  // room for the terminator
    FUZZ_CHECK(keep <= whole.size());
    if (whole.size() < capacity)
        FUZZ_CHECK(keep == whole.size());
    else
        FUZZ_CHECK(keep + 2 >= capacity);  // at most the high half of a pair is dropped
    FUZZ_CHECK(WellFormedUtf16(whole.data(), keep));
}

void CheckLookups(const picojson::value &catalogue, const TuningSpaceTableRecord &table, bool serviceMode,
                  std::uint32_t extraChannel, std::size_t capacity)
{
    std::vector<std::uint32_t> channels = {0, 1, extraChannel, 0xFFFFFFFFu};
    for (std::uint32_t k = 0; k + 1 < kMaxTuningSpaces; ++k) {
        const std::uint32_t width = table.firstIndex[k + 1] - table.firstIndex[k];
        channels.push_back(width - 1);
        channels.push_back(width);
    }
    if (catalogue.is<picojson::array>())
        channels.push_back(static_cast<std::uint32_t>(catalogue.get<picojson::array>().size()));
    for (std::uint32_t space : {0u, 1u, 2u, 6u, 7u, 8u, table.lastSpace, table.lastSpace + 1, 0xFFFFFFFFu}) {
        for (const std::uint32_t channel : channels) {
            const picojson::value *entry = ExpectedEntry(catalogue, table, space, channel);
            const std::string *name = ChannelNameAt(catalogue, table, space, channel);
            FUZZ_CHECK(name == (entry != nullptr ? StringOf(MemberOf(*entry, "name")) : nullptr));
            if (name != nullptr) CheckCutName(name->c_str(), capacity);

            // The selection has the names' bound: a channel past its space selects nothing.
            const picojson::value *selected = entry;
            const CatalogueEntry found = LookUpCatalogueEntry(catalogue, table, space, channel, serviceMode);
            if (selected == nullptr) {
                const bool wrongKind = TuningSpaceBuilt(table, space) && !catalogue.is<picojson::array>();
                FUZZ_CHECK(found.outcome ==
                           (wrongKind ? CatalogueEntry::Outcome::WrongShape : CatalogueEntry::Outcome::NoEntry));
                continue;
            }
            const picojson::value *holder = serviceMode ? MemberOf(*selected, "channel") : selected;
            const picojson::value *serviceId = MemberOf(*selected, "serviceId");
            const bool serviceShape = !serviceMode || (serviceId != nullptr && serviceId->is<double>());
            const std::string *type = holder != nullptr ? StringOf(MemberOf(*holder, "type")) : nullptr;
            const std::string *id = holder != nullptr ? StringOf(MemberOf(*holder, "channel")) : nullptr;
            if (holder == nullptr || !serviceShape || type == nullptr || id == nullptr) {
                FUZZ_CHECK(found.outcome == CatalogueEntry::Outcome::WrongShape);
                continue;
            }
            FUZZ_CHECK(found.outcome == CatalogueEntry::Outcome::Found);
            FUZZ_CHECK(found.type == type && found.channel == id);
            if (serviceMode) FUZZ_CHECK(found.serviceId == serviceId->get<double>());
        }
    }
    for (std::uint32_t space = 0; space <= table.lastSpace && space < kMaxTuningSpaces; ++space) {
        if (table.names[space] != nullptr) CheckCutName(table.names[space], capacity);
    }
}

std::size_t Depth(const picojson::value &v)
{
    std::size_t deepest = 0;
    if (v.is<picojson::array>()) {
        for (const picojson::value &item : v.get<picojson::array>())
            deepest = std::max(deepest, Depth(item));
        return deepest + 1;
    }
    if (v.is<picojson::object>()) {
        for (const auto &member : v.get<picojson::object>())
            deepest = std::max(deepest, Depth(member.second));
        return deepest + 1;
    }
    return 0;
}

bool IsSegment(const std::string &text)
{
    return !text.empty() && text != "." && text != "..";
}

// The list as the driver takes it into use: every entry in it is listed, and every listed channel
// is found with texts a request can carry.
void CheckUsableEntries(const picojson::value &catalogue, bool serviceMode, const TuningSpaceTableRecord &before)
{
    picojson::value usable = catalogue;
    const std::size_t skipped = KeepUsableEntries(usable, serviceMode);
    if (!catalogue.is<picojson::array>()) {
        FUZZ_CHECK(skipped == 0 && usable == catalogue);
        return;
    }
    const std::size_t kept = usable.get<picojson::array>().size();
    FUZZ_CHECK(kept + skipped == catalogue.get<picojson::array>().size());
    picojson::value again = usable;
    FUZZ_CHECK(KeepUsableEntries(again, serviceMode) == 0 && again == usable);

    TuningSpaceTableRecord table = before;
    ScanTuningSpaces(usable, serviceMode, table);
    std::size_t listed = 0;
    for (std::uint32_t space = 0; TuningSpaceBuilt(table, space); ++space) {
        for (std::uint32_t channel = 0;; ++channel) {
            const std::string *name = ChannelNameAt(usable, table, space, channel);
            const CatalogueEntry found = LookUpCatalogueEntry(usable, table, space, channel, serviceMode);
            if (name == nullptr) {
                FUZZ_CHECK(found.outcome == CatalogueEntry::Outcome::NoEntry);
                break;
            }
            FUZZ_CHECK(found.outcome == CatalogueEntry::Outcome::Found);
            FUZZ_CHECK(IsSegment(*found.type) && IsSegment(*found.channel));
            if (serviceMode) FUZZ_CHECK(std::trunc(found.serviceId) >= 0 && std::trunc(found.serviceId) <= 99999);
            ++listed;
        }
    }
    FUZZ_CHECK(listed == kept);
    FreeTuningSpaceNames(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider provider(bytes, size);
    // What an earlier build left: no build may keep any of it.
    TuningSpaceTableRecord before{};
    before.lastSpace = provider.ConsumeIntegralInRange<std::uint32_t>(0, kMaxTuningSpaces - 1);
    for (std::size_t k = 1; k < kMaxTuningSpaces; ++k)
        before.firstIndex[k] = provider.ConsumeIntegral<std::uint32_t>();
    const std::uint32_t extraChannel = provider.ConsumeIntegral<std::uint32_t>();
    const std::size_t capacity =
        provider.ConsumeBool() ? kNameBufferLength : provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::size_t chunkSize = provider.ConsumeIntegralInRange<std::size_t>(1, 512);
    const std::string body = provider.ConsumeRemainingBytesAsString();

    picojson::value catalogue(42.0);  // a reply that does not parse must leave this as it is
    const bool parsed = ParseCatalogueBody(body, catalogue);
    if (!parsed) FUZZ_CHECK(catalogue.is<double>() && catalogue.get<double>() == 42.0);
    // Nothing deeper than the bound is ever built; a text the guard passes is no deeper either.
    if (parsed) FUZZ_CHECK(Depth(catalogue) <= kJsonDepthLimit);
    if (!GuardJsonText(body).withinDepth) FUZZ_CHECK(!parsed);

    // The same body as a whole reply: plain, and sent in the chunked coding, reads the same.
    HttpResponse reply;
    reply.body = body;
    picojson::value plain(42.0);
    FUZZ_CHECK(ParseCatalogueReply(reply, plain) == parsed && plain == catalogue);
    reply.headers["Transfer-Encoding"] = {"chunked"};
    reply.body.clear();
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
        const std::size_t length = std::min(chunkSize, body.size() - at);
        static const char kHex[] = "0123456789abcdef";
        std::string size;
        for (std::size_t v = length; v != 0; v >>= 4)
            size.insert(size.begin(), kHex[v & 15]);
        reply.body += size + "\r\n" + body.substr(at, length) + "\r\n";
    }
    reply.body += "0\r\n\r\n";
    picojson::value decoded(42.0);
    FUZZ_CHECK(ParseCatalogueReply(reply, decoded) == parsed && decoded == catalogue);

    // Only a 2xx list is taken; anything else leaves the value as it was.
    HttpResponse good;
    good.status = 200;
    good.body = body;
    picojson::value taken(42.0);
    const bool isList = parsed && catalogue.is<picojson::array>();
    FUZZ_CHECK((TakeCatalogueReply(good, taken) == CatalogueReplyOutcome::Taken) == isList);
    FUZZ_CHECK(isList ? taken == catalogue : taken.is<double>());
    good.status = 503;
    FUZZ_CHECK(TakeCatalogueReply(good, taken) == CatalogueReplyOutcome::ErrorStatus);

    if (!parsed) catalogue = picojson::value();  // go on with no catalogue, as after a failed first load

    for (const bool serviceMode : {false, true}) {
        TuningSpaceTableRecord table = before;
        const ExpectedTable expected = ExpectedScan(catalogue, serviceMode);
        ScanTuningSpaces(catalogue, serviceMode, table);
        CheckTable(table, expected, catalogue);
        CheckLookups(catalogue, table, serviceMode, extraChannel, capacity);
        FreeTuningSpaceNames(table);
        CheckUsableEntries(catalogue, serviceMode, before);
    }
    return 0;
}
