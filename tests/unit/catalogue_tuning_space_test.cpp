// Tuning spaces over a catalogue, channel names and the entry lookup of channel selection.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/channel_lookup.h"
#include "catalogue/tuning_space_table.h"
#include "tests/support/parsed_json.h"

namespace {

// Channel-mode entries of the given types, named "n0", "n1", ...
std::string ChannelEntries(const std::vector<std::string> &types)
{
    // The number in "c" and "n" is the entry's index in the whole catalogue, so an expected "n4"
    // says directly which entry was reached. The types go into the JSON unescaped and must
    // therefore be plain text.
    std::string text = "[";
    for (std::size_t i = 0; i < types.size(); ++i) {
        text += i ? "," : "";
        text += "{\"type\":\"" + types[i] + "\",\"channel\":\"c" + std::to_string(i) + "\",\"name\":\"n" +
                std::to_string(i) + "\"}";
    }
    return text + "]";
}

// A table as creation leaves it: names empty, the rest as the previous build left it.
class Table {
public:
    Table() { ClearTuningSpaceNames(m_table); }
    // The table owns its names, which is why copying is deleted below: two copies would free the
    // same pointers.
    ~Table() { FreeTuningSpaceNames(m_table); }
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // The next creation: the destruction frees the names, the creation empties the slots.
    void Recreate()
    {
        // Freeing has to come first, because clearing the slots before it would lose the pointers
        // and leak the names. lastSpace and firstIndex are left as they were, which lets a test
        // see whether the next scan resets them.
        FreeTuningSpaceNames(m_table);
        ClearTuningSpaceNames(m_table);
    }

    TuningSpaceTableRecord &operator*() { return m_table; }
    TuningSpaceTableRecord *operator->() { return &m_table; }

    std::vector<std::string> Names() const
    {
        // The names are copied into strings, so the result stays valid after the table has freed
        // its own. The first null slot ends the list.
        std::vector<std::string> names;
        for (const char *name : m_table.names) {
            if (name == nullptr) break;
            names.emplace_back(name);
        }
        return names;
    }
    std::vector<std::uint32_t> FirstIndices() const
    {
        // lastSpace is an index and not a count, hence the + 1. With no space built it is 0 as
        // well, and one element comes back; Names() is what tells no space from one.
        return std::vector<std::uint32_t>(m_table.firstIndex, m_table.firstIndex + m_table.lastSpace + 1);
    }

private:
    TuningSpaceTableRecord m_table{};
};

const char *NameOrNull(const std::string *name)
{
    // EXPECT_STREQ accepts null pointers and treats null as different from any text, so an absent
    // name can be compared like a present one. The pointer is valid only as long as the string it
    // came from.
    return name != nullptr ? name->c_str() : nullptr;
}

}  // namespace

TEST(TuningSpaces, GroupsConsecutiveTypesAndNamesFollowTheTable)
{
    // Six entries give X the indices 0 and 1, Y the indices 2 to 4 and Z the index 5.
    const picojson::value catalogue = ParsedJson(ChannelEntries({"X", "X", "Y", "Y", "Y", "Z"}));
    Table table;
    ScanTuningSpaces(catalogue, false, *table);
    EXPECT_EQ(table.Names(), (std::vector<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(table.FirstIndices(), (std::vector<std::uint32_t>{0, 2, 5}));
    EXPECT_EQ(table->lastSpace, 2u);

    struct Case {
        std::uint32_t space;
        std::uint32_t channel;
        const char *name;
    };
    // A channel counts from the first index of its space: 1/2 is 2 + 2 = 4, so "n4". 1/3 would be
    // index 5, where Z begins, so it gives null and not the first channel of Z.
    const Case cases[] = {
        {0, 0, "n0"},          {0, 1, "n1"}, {0, 2, nullptr}, {1, 0, "n2"},    {1, 2, "n4"},
        {1, 3, nullptr},       {2, 0, "n5"}, {2, 1, nullptr}, {3, 0, nullptr}, {0xFFFFFFFF, 0, nullptr},
        {2, 0xFFFFFFFF, "n4"},  // the last space has no bound of its own: 5 + 0xFFFFFFFF
                                // wraps to index 4
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.space) + "/" + std::to_string(c.channel));
        EXPECT_STREQ(NameOrNull(ChannelNameAt(catalogue, *table, c.space, c.channel)), c.name);
    }
}

TEST(TuningSpaces, ReturningTypeStartsANewSpace)
{
    Table table;
    // Only neighbouring entries are grouped. The second X is not joined to the first, since a
    // space is a run of indices and Y lies between them.
    ScanTuningSpaces(ParsedJson(ChannelEntries({"X", "Y", "X"})), false, *table);
    EXPECT_EQ(table.Names(), (std::vector<std::string>{"X", "Y", "X"}));
    EXPECT_EQ(table.FirstIndices(), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(TuningSpaces, EighthSpaceTakesEverythingBehindIt)
{
    const picojson::value catalogue =
        ParsedJson(ChannelEntries({"A", "B", "C", "D", "E", "F", "G", "H", "I", "I", "A"}));
    Table table;
    ScanTuningSpaces(catalogue, false, *table);
    EXPECT_EQ(table.Names(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H"}));
    EXPECT_EQ(table->lastSpace, 7u);
    EXPECT_EQ(table->firstIndex[7], 7u);
    EXPECT_STREQ(NameOrNull(ChannelNameAt(catalogue, *table, 7, 1)), "n8");  // the ninth entry, type I
    EXPECT_STREQ(NameOrNull(ChannelNameAt(catalogue, *table, 7, 3)), "n10");
    EXPECT_EQ(ChannelNameAt(catalogue, *table, 7, 4), nullptr);
    EXPECT_EQ(ChannelNameAt(catalogue, *table, 8, 0), nullptr);
}

TEST(TuningSpaces, ServiceModeTypesComeFromTheChannelObject)
{
    // The top-level "type" of the first entry is there to be passed over: taken by mistake, it
    // would open a space called "ignored".
    const picojson::value catalogue = ParsedJson(R"([
        {"name":"NHK総合","serviceId":1024,"type":"ignored","channel":{"type":"GR","channel":"27"}},
        {"name":"NHK Eテレ","serviceId":1032,"channel":{"type":"GR","channel":"26"}},
        {"name":"BS朝日","serviceId":151,"channel":{"type":"BS","channel":"BS01_0"}}])");
    Table table;
    ScanTuningSpaces(catalogue, true, *table);
    EXPECT_EQ(table.Names(), (std::vector<std::string>{"GR", "BS"}));
    EXPECT_EQ(table.FirstIndices(), (std::vector<std::uint32_t>{0, 2}));
    // ChannelNameAt is not told the mode, because the name stands at the top level of an entry in
    // both.
    EXPECT_STREQ(NameOrNull(ChannelNameAt(catalogue, *table, 0, 1)), "NHK Eテレ");
    EXPECT_STREQ(NameOrNull(ChannelNameAt(catalogue, *table, 1, 0)), "BS朝日");

    // The same catalogue read in channel mode: only the first entry has a string "type".
    Table channelMode;
    // The second entry has no "type" of its own, so the scan stops there and leaves one space that
    // begins at index 0.
    ScanTuningSpaces(catalogue, false, *channelMode);
    EXPECT_EQ(channelMode.Names(), (std::vector<std::string>{"ignored"}));
    EXPECT_EQ(channelMode->lastSpace, 0u);
}

TEST(TuningSpaces, NoCatalogueOrEmptyArrayBuildsNoSpace)
{
    Table table;
    // This first build leaves lastSpace at 2 and firstIndex[1] at 1, so the zeros expected later
    // can only come from a scan that resets them.
    ScanTuningSpaces(ParsedJson(ChannelEntries({"X", "Y", "Z"})), false, *table);
    ASSERT_EQ(table->lastSpace, 2u);

    // These are values that are no array, an array without entries, and an array whose first entry
    // has no type.
    for (const char *text : {"null", "[]", "{}", "{\"type\":\"X\"}", "\"X\"", "3", "true", "[{\"name\":\"x\"}]"}) {
        SCOPED_TRACE(text);
        table.Recreate();
        const picojson::value catalogue = ParsedJson(text);
        ScanTuningSpaces(catalogue, false, *table);
        EXPECT_TRUE(table.Names().empty());
        EXPECT_EQ(table->lastSpace, 0u);  // nothing of the earlier build is left
        EXPECT_EQ(table->firstIndex[1], 0u);
        // Four rounds cover the three spaces of the earlier build and one beyond. In the last text
        // the entry does have a name, but without a built space it must not be found.
        for (std::uint32_t space = 0; space < 4; ++space) {
            EXPECT_FALSE(TuningSpaceBuilt(*table, space));
            EXPECT_EQ(ChannelNameAt(catalogue, *table, space, 0), nullptr);
            EXPECT_EQ(LookUpCatalogueEntry(catalogue, *table, space, 0, false).outcome,
                      CatalogueEntry::Outcome::NoEntry);
        }
    }

    Table first;  // the first creation of a process
    ScanTuningSpaces(picojson::value(), false, *first);
    EXPECT_EQ(first->lastSpace, 0u);
    EXPECT_EQ(first->names[0], nullptr);
    // lastSpace is 0 for one space as well as for none, so TuningSpaceBuilt has to tell the two
    // apart.
    EXPECT_FALSE(TuningSpaceBuilt(*first, 0));
}

TEST(TuningSpaces, WrongShapedEntryKeepsTheSpacesBuiltSoFar)
{
    struct Case {
        const char *catalogue;
        bool serviceMode;
        std::vector<std::string> names;
        std::uint32_t lastSpace;
    };
    // The scan ends at the first entry without a readable type and does not skip it: in the first
    // row Z, behind the 3, gets no space, while X and Y stay. A wrong shape in the very first
    // entry leaves no space at all.
    const Case cases[] = {
        {R"([{"type":"X"},{"type":"Y"},3,{"type":"Z"}])", false, {"X", "Y"}, 1},
        {R"([{"type":"X"},{"type":5}])", false, {"X"}, 0},
        {R"([{"type":"X"},{"name":"no type"}])", false, {"X"}, 0},
        {R"([{"type":"X"},{"type":null}])", false, {"X"}, 0},
        {R"([{"type":["X"]}])", false, {}, 0},
        {R"(["X","Y"])", false, {}, 0},
        {R"([[{"type":"X"}]])", false, {}, 0},
        {R"([{"channel":{"type":"X"}},{"channel":"Y"}])", true, {"X"}, 0},
        {R"([{"channel":{"type":"X"}},{"type":"Y"}])", true, {"X"}, 0},
        {R"([{"channel":{"type":"X"}},{"channel":{"type":1}}])", true, {"X"}, 0},
        {R"([{"channel":{"type":"X"}},{"channel":{"type":"Y"}},{"channel":[]}])", true, {"X", "Y"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.catalogue);
        Table table;
        // A value that none of the rows expects, so a scan that returns without setting lastSpace
        // is noticed.
        table->lastSpace = 5;
        const picojson::value catalogue = ParsedJson(c.catalogue);
        ScanTuningSpaces(catalogue, c.serviceMode, *table);
        EXPECT_EQ(table.Names(), c.names);
        EXPECT_EQ(table->lastSpace, c.lastSpace);
    }
}

TEST(ChannelNames, WrongShapesGiveNoName)
{
    const picojson::value catalogue =
        ParsedJson(R"([{"type":"X","name":"ok"},{"type":"X"},{"type":"X","name":7},{"type":"X","name":null},5,
                 {"type":"X","name":{"x":"y"}},{"type":"X","name":""}])");
    Table table;
    ScanTuningSpaces(catalogue, false, *table);
    ASSERT_EQ(table->lastSpace, 0u);  // the entry 5 ends the scan; the space runs to the end
    EXPECT_STREQ(NameOrNull(ChannelNameAt(catalogue, *table, 0, 0)), "ok");
    // In order: no name, a number, null, an entry that is no object, and an object as the name. A
    // missing name does not end the space, so channel 6 behind them is still reached.
    for (std::uint32_t channel = 1; channel <= 5; ++channel)
        EXPECT_EQ(ChannelNameAt(catalogue, *table, 0, channel), nullptr) << channel;
    EXPECT_STREQ(NameOrNull(ChannelNameAt(catalogue, *table, 0, 6)), "");
    EXPECT_EQ(ChannelNameAt(catalogue, *table, 0, 7), nullptr);

    // A catalogue that is no array (null, or an object from an error reply) has no names.
    for (const char *text : {"null", "{\"name\":\"x\"}", "\"x\""})
        EXPECT_EQ(ChannelNameAt(ParsedJson(text), *table, 0, 0), nullptr) << text;
}

TEST(EntryLookup, ChannelModeReadsTypeAndChannelStrings)
{
    // X has the indices 0 and 1, Y 2 to 4, Z 5 and 6.
    const picojson::value catalogue = ParsedJson(ChannelEntries({"X", "X", "Y", "Y", "Y", "Z", "Z"}));
    Table table;
    ScanTuningSpaces(catalogue, false, *table);

    using Outcome = CatalogueEntry::Outcome;
    struct Case {
        std::uint32_t space;
        std::uint32_t channel;
        Outcome outcome;
        const char *type;
        const char *channelId;
    };
    // Found comes with the entry's own texts: 1/2 is 2 + 2 = 4 and gives "c4", 2/1 is 5 + 1 = 6
    // and gives "c6". With NoEntry both pointers stay null.
    const Case cases[] = {
        {0, 0, Outcome::Found, "X", "c0"},
        {0, 1, Outcome::Found, "X", "c1"},
        {0, 2, Outcome::NoEntry, nullptr, nullptr},  // past the end of space 0: nothing of space 1
        {0, 3, Outcome::NoEntry, nullptr, nullptr},
        {1, 2, Outcome::Found, "Y", "c4"},
        {1, 3, Outcome::NoEntry, nullptr, nullptr},
        {2, 1, Outcome::Found, "Z", "c6"},
        {2, 2, Outcome::NoEntry, nullptr, nullptr},  // the last space ends with the catalogue: index 7
        {3, 0, Outcome::NoEntry, nullptr, nullptr},
        {0xFFFFFFFF, 0, Outcome::NoEntry, nullptr, nullptr},
        {1, 0xFFFFFFFF, Outcome::NoEntry, nullptr, nullptr},  // 2 + 0xFFFFFFFF would wrap to 1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.space) + "/" + std::to_string(c.channel));
        const CatalogueEntry entry = LookUpCatalogueEntry(catalogue, *table, c.space, c.channel, false);
        EXPECT_EQ(entry.outcome, c.outcome);
        EXPECT_STREQ(NameOrNull(entry.type), c.type);
        EXPECT_STREQ(NameOrNull(entry.channel), c.channelId);
    }
}

TEST(EntryLookup, ServiceModeReadsTheChannelObjectAndServiceId)
{
    // The first and last entries are readable in service mode, and the seven between are each
    // wrong in their own way. The lookup does not turn numbers into text, so "channel":12 is a
    // wrong shape here.
    const picojson::value catalogue = ParsedJson(R"([
        {"serviceId":1024.9,"channel":{"type":"AB","channel":"12"},"type":"no","name":"a"},
        {"serviceId":"1024","channel":{"type":"AB","channel":"12"}},
        {"channel":{"type":"AB","channel":"12"}},
        {"serviceId":1,"channel":{"type":"AB"}},
        {"serviceId":1,"channel":{"type":"AB","channel":12}},
        {"serviceId":1,"channel":"AB"},
        {"serviceId":1,"type":"AB","channel":"12"},
        7,
        {"serviceId":-3,"channel":{"type":"AB","channel":"BS15_0"}}])");
    Table spaces;  // one space: the entry without a "channel" object ends the scan
    // The scan ends at index 5, but the last space has no bound except the end of the catalogue,
    // so the entries 6 to 8 can still be looked up in space 0.
    ScanTuningSpaces(catalogue, true, *spaces);
    ASSERT_EQ(spaces.Names(), std::vector<std::string>{"AB"});
    const TuningSpaceTableRecord &table = *spaces;
    using Outcome = CatalogueEntry::Outcome;

    const CatalogueEntry first = LookUpCatalogueEntry(catalogue, table, 0, 0, true);
    EXPECT_EQ(first.outcome, Outcome::Found);
    EXPECT_STREQ(NameOrNull(first.type), "AB");
    EXPECT_STREQ(NameOrNull(first.channel), "12");
    // The id is handed on as the number in the JSON, with its fraction.
    EXPECT_DOUBLE_EQ(first.serviceId, 1024.9);

    // A wrong shape must leave both pointers null, also where the type alone could be read, as in
    // entry 3, so that a caller never gets half an entry.
    for (std::uint32_t channel = 1; channel <= 7; ++channel) {
        const CatalogueEntry entry = LookUpCatalogueEntry(catalogue, table, 0, channel, true);
        EXPECT_EQ(entry.outcome, Outcome::WrongShape) << channel;
        EXPECT_EQ(entry.type, nullptr);
        EXPECT_EQ(entry.channel, nullptr);
    }
    const CatalogueEntry negative = LookUpCatalogueEntry(catalogue, table, 0, 8, true);
    EXPECT_EQ(negative.outcome, Outcome::Found);  // the range is the caller's to check
    EXPECT_DOUBLE_EQ(negative.serviceId, -3);
    // Nine entries end at index 8. An index past them is NoEntry, while WrongShape means that
    // something is there but cannot be read.
    EXPECT_EQ(LookUpCatalogueEntry(catalogue, table, 0, 9, true).outcome, Outcome::NoEntry);

    // Channel mode on the same entries: the object "channel" is no string.
    EXPECT_EQ(LookUpCatalogueEntry(catalogue, table, 0, 0, false).outcome, Outcome::WrongShape);
    // Entry 6 has its "type" and "channel" as texts at the top level, which is wrong for service
    // mode and right for channel mode.
    EXPECT_EQ(LookUpCatalogueEntry(catalogue, table, 0, 6, false).outcome, Outcome::Found);
}

TEST(EntryLookup, CatalogueOfAnotherKindUnderATableOfSpaces)
{
    // The table belongs to the catalogue it was built from; should they ever differ, nothing of
    // the wrong kind is read.
    Table table;
    ScanTuningSpaces(ParsedJson(ChannelEntries({"X"})), false, *table);
    using Outcome = CatalogueEntry::Outcome;
    // Space 0 is built here, so the catalogue itself is looked at: an empty array has no index 0,
    // while a value that is no array is a wrong shape. With no space built, null gives NoEntry
    // instead, as the test of empty catalogues shows.
    EXPECT_EQ(LookUpCatalogueEntry(ParsedJson("[]"), *table, 0, 0, false).outcome, Outcome::NoEntry);
    EXPECT_EQ(LookUpCatalogueEntry(ParsedJson(R"({"type":"X","channel":"1"})"), *table, 0, 0, false).outcome,
              Outcome::WrongShape);
    EXPECT_EQ(LookUpCatalogueEntry(ParsedJson("\"X\""), *table, 0, 0, true).outcome, Outcome::WrongShape);
    EXPECT_EQ(LookUpCatalogueEntry(picojson::value(), *table, 0, 0, false).outcome, Outcome::WrongShape);
}

TEST(TuningSpaces, DestructionFreesNamesUpToTheFirstEmptySlot)
{
    TuningSpaceTableRecord table{};
    ClearTuningSpaceNames(table);
    // The names are released with free, so they have to come from malloc. Their contents are never
    // read here.
    table.names[0] = static_cast<char *>(std::malloc(2));
    table.names[1] = static_cast<char *>(std::malloc(2));
    // Slot 3 is not reached: the walk stops at the empty slot 2.
    char stray[] = "not from the heap";
    // This is an array on the stack, and passing it to free would be an error, so the walk must
    // not get as far as slot 3.
    table.names[3] = stray;
    FreeTuningSpaceNames(table);  // ASan reports a leak or a bad free if the walk is wrong
    // Unlike the freeing, clearing goes through all the slots: slot 3 behind the gap has to be
    // null afterwards too.
    ClearTuningSpaceNames(table);
    for (const char *name : table.names)
        EXPECT_EQ(name, nullptr);
}
