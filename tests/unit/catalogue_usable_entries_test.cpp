// Odd channel lists as the driver takes them into use: the entries it keeps, the tuning spaces and
// names built from them, and that every channel a host can enumerate is one it can select.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <picojson.h>

#include "catalogue/channel_lookup.h"
#include "catalogue/json_members.h"
#include "catalogue/list_numbering.h"
#include "catalogue/tuning_space_table.h"
#include "catalogue/usable_entries.h"
#include "tests/support/parsed_json.h"

namespace {

// A channel as the host sees it and what selecting it asks for.
struct Listed {
    std::string name;
    std::string type;
    std::string channel;
    // Rows for channel mode leave this out, so for them the lookup has to report 0.
    double serviceId = 0;
    bool operator==(const Listed &o) const
    {
        // The ids are compared exactly, without a tolerance: a fraction such as that of 99999.9
        // has to come through unchanged.
        return name == o.name && type == o.type && channel == o.channel && serviceId == o.serviceId;
    }
};
// GoogleTest prints values through this operator, so a failed comparison shows the channels and
// not raw bytes.
std::ostream &operator<<(std::ostream &out, const Listed &l)
{
    return out << l.name << " -> " << l.type << "/" << l.channel << "/" << l.serviceId;
}

struct Space {
    std::string name;
    std::vector<Listed> channels;
    bool operator==(const Space &o) const { return name == o.name && channels == o.channels; }
};
std::ostream &operator<<(std::ostream &out, const Space &s)
{
    out << "[" << s.name << ":";
    for (const Listed &l : s.channels)
        out << " " << l;
    return out << "]";
}

// Enumerates as a host does (spaces until the first null, channels until the first null) and
// selects each listed channel; a channel listed but not selectable fails the test.
std::vector<Space> EnumerateAndSelect(const picojson::value &list, bool serviceMode)
{
    // The zeroed record starts with null names, which stands in for the clearing done at creation.
    TuningSpaceTableRecord table{};
    ScanTuningSpaces(list, serviceMode, table);
    std::vector<Space> spaces;
    for (std::uint32_t space = 0; TuningSpaceBuilt(table, space); ++space) {
        Space listed{table.names[space], {}};
        // The loop has no bound of its own. It ends at the first null name, or at a channel that
        // is listed but cannot be selected.
        for (std::uint32_t channel = 0;; ++channel) {
            const std::string *name = ChannelNameAt(list, table, space, channel);
            // The lookup is made even when the name is null, so the end of the list is checked
            // from both sides: the first channel not listed must not be selectable either.
            const CatalogueEntry entry = LookUpCatalogueEntry(list, table, space, channel, serviceMode);
            if (name == nullptr) {
                EXPECT_EQ(entry.outcome, CatalogueEntry::Outcome::NoEntry) << "not listed, but selectable";
                break;
            }
            EXPECT_EQ(entry.outcome, CatalogueEntry::Outcome::Found) << "listed, but not selectable: " << *name;
            // Type and channel may be null for any other outcome, and the next line dereferences
            // both. EXPECT does not stop the function, and ASSERT cannot be used in one that
            // returns a value.
            if (entry.outcome != CatalogueEntry::Outcome::Found) break;
            listed.channels.push_back({*name, *entry.type, *entry.channel, entry.serviceId});
        }
        spaces.push_back(listed);
    }
    // The space names were copied into strings above, so the table's own can go now.
    FreeTuningSpaceNames(table);
    return spaces;
}

}  // namespace

TEST(UsableEntries, OddEntriesAreLeftOutAndEveryListedChannelCanBeSelected)
{
    struct Case {
        const char *what;
        const char *list;
        bool serviceMode;
        std::size_t skipped;
        std::vector<Space> spaces;
    };
    // Leaving out an entry can join its neighbours: the X entries around the one of type true
    // become a single space. Numbers turn into text for type, channel and name, so 1e3 is listed
    // as "1000", but a service id given as text is not turned into a number. Of the ids, -1 and
    // 100000 are refused, while 99999.9 and -0.5 stay, as they give 99999 and 0 once the fraction
    // is cut off; the list keeps them uncut.
    const Case cases[] = {
        {"an entry without a name, inside a space",
         R"([{"type":"X","channel":"1","name":"a"},{"type":"X","channel":"2"},{"type":"X","channel":"3","name":"c"}])",
         false,
         1,
         {{"X", {{"a", "X", "1"}, {"c", "X", "3"}}}}},
        {"null between two spaces",
         R"([{"type":"X","channel":"1","name":"a"},null,{"type":"Y","channel":"2","name":"b"}])",
         false,
         1,
         {{"X", {{"a", "X", "1"}}}, {"Y", {{"b", "Y", "2"}}}}},
        {"null first", R"([null,{"type":"X","channel":"1","name":"a"}])", false, 1, {{"X", {{"a", "X", "1"}}}}},
        {"numbers for texts",
         R"([{"type":"GR","channel":27,"name":"n"},{"type":1,"channel":2.5,"name":1e3}])",
         false,
         0,
         {{"GR", {{"n", "GR", "27"}}}, {"1", {{"1000", "1", "2.5"}}}}},
        {"a bad entry does not split a space",
         R"([{"type":"X","channel":"1","name":"a"},{"type":true,"channel":"9","name":"t"},{"type":"X","channel":"2","name":"b"}])",
         false,
         1,
         {{"X", {{"a", "X", "1"}, {"b", "X", "2"}}}}},
        {"ids that name no path segment",
         R"([{"type":"X","channel":"","name":"a"},{"type":"X","channel":"..","name":"b"},{"type":".","channel":"1","name":"c"},{"type":"X","channel":"...","name":"d"}])",
         false,
         3,
         {{"X", {{"d", "X", "..."}}}}},
        {"an empty name is a name",
         R"([{"type":"X","channel":"1","name":""},{"type":"X","channel":"2","name":null}])",
         false,
         1,
         {{"X", {{"", "X", "1"}}}}},
        {"no entry is an object", R"([1,"X",[],{},true])", false, 5, {}},
        {"members of other kinds",
         R"([{"type":["X"],"channel":"1","name":"a"},{"type":"X","channel":{"a":1},"name":"b"}])",
         false,
         2,
         {}},
        {"services: numbers, missing and odd ids",
         R"([{"channel":{"type":"GR","channel":27},"serviceId":1024,"name":"a"},
             {"channel":{"type":"GR","channel":"27"},"serviceId":"1025","name":"b"},
             {"channel":"GR","serviceId":1,"name":"c"},
             {"channel":{"type":"GR","channel":"26"},"name":"d"},
             {"channel":{"type":"BS","channel":"BS1"},"serviceId":101,"name":"e"}])",
         true,
         3,
         {{"GR", {{"a", "GR", "27", 1024}}}, {"BS", {{"e", "BS", "BS1", 101}}}}},
        {"services: ids a path can carry",
         R"([{"channel":{"type":"X","channel":"1"},"serviceId":-1,"name":"neg"},
             {"channel":{"type":"X","channel":"1"},"serviceId":100000,"name":"big"},
             {"channel":{"type":"X","channel":"1"},"serviceId":99999.9,"name":"top"},
             {"channel":{"type":"X","channel":"1"},"serviceId":-0.5,"name":"zero"}])",
         true,
         2,
         {{"X", {{"top", "X", "1", 99999.9}, {"zero", "X", "1", -0.5}}}}},
        {"channel-mode entries in service mode", R"([{"type":"X","channel":"1","name":"a"}])", true, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The list is changed in place, so each row parses its own and filters it before the
        // spaces are scanned.
        picojson::value list = ParsedJson(c.list);
        EXPECT_EQ(KeepUsableEntries(list, c.serviceMode), c.skipped);
        EXPECT_EQ(EnumerateAndSelect(list, c.serviceMode), c.spaces);
        // Taken again, the list stays as it is.
        picojson::value again = list;
        // The second pass finds numbers already turned into text and odd entries gone, so it has
        // nothing left to do.
        EXPECT_EQ(KeepUsableEntries(again, c.serviceMode), 0u);
        EXPECT_EQ(again, list);
    }
}

TEST(UsableEntries, OtherMembersStayAndNoListIsLeftAlone)
{
    picojson::value list = ParsedJson(R"([{"type":"GR","channel":27,"name":"n","id":5,"services":[{"serviceId":1}]}])");
    // The result counts entries left out and not entries changed: the channel 27 becomes text, and
    // the count is still 0.
    EXPECT_EQ(KeepUsableEntries(list, false), 0u);
    // The number in "id" and the nested service stay as they were, since only the members the
    // driver reads are turned into text.
    EXPECT_EQ(list, ParsedJson(R"([{"type":"GR","channel":"27","name":"n","id":5,"services":[{"serviceId":1}]}])"));
    for (const char *text : {"null", "{\"type\":\"X\"}", "\"X\"", "7"}) {
        picojson::value value = ParsedJson(text);
        // A value that is no array gives 0 as well, so the count alone does not tell a clean list
        // from no list.
        EXPECT_EQ(KeepUsableEntries(value, false), 0u);
        EXPECT_EQ(value, ParsedJson(text));
    }
}

// The saved list and the server's list are both taken through the same step, so a list that
// differs from the saved one only in entries left out numbers its channels the same.
TEST(UsableEntries, NumberingIsJudgedOnTheUsableEntries)
{
    picojson::value saved =
        ParsedJson(R"([{"type":"GR","channel":"27","name":"a"},null,{"type":"GR","channel":"26","name":"b"}])");
    picojson::value served =
        ParsedJson(R"([{"type":"GR","channel":27,"name":"A"},{"type":"GR","channel":"26","name":"B"},{}])");
    // Before the step the lists differ at index 0, the text "27" against the number 27, and at
    // index 1, null against a channel. Afterwards both hold 27 and 26 in that order, and the names
    // "a" and "A" do not count.
    EXPECT_FALSE(SameChannelNumbering(saved, served, false));
    KeepUsableEntries(saved, false);
    KeepUsableEntries(served, false);
    EXPECT_TRUE(SameChannelNumbering(saved, served, false));
}

TEST(UsableEntries, NumbersAsDecimalText)
{
    // Whole numbers are written out without an exponent, even 1e20, while 1e-7 keeps one.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: the literal is already rounded to
    // the even neighbour ending in 2 before DecimalText sees it.
    const struct {
        double number;
        const char *text;
    } cases[] = {
        {27, "27"},
        {0, "0"},
        {-3, "-3"},
        {1e3, "1000"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {1e20, "100000000000000000000"},
        {9007199254740993.0, "9007199254740992"},
        {1e-7, "1e-07"},
        {-2.25, "-2.25"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(json::DecimalText(c.number), c.text) << c.number;
}
