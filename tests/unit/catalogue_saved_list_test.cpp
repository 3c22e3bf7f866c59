// The saved channel list's document, its reading back, and the comparison of two lists' numbering.
#include <string>

#include <gtest/gtest.h>
#include <picojson.h>

#include "catalogue/json_text.h"
#include "catalogue/list_numbering.h"
#include "catalogue/saved_list.h"
#include "tests/support/parsed_json.h"

namespace {

// The port is held as text although the document writes it as a JSON number, and the flag true
// stands for service mode, as SavedListOriginText spells out further down.
const SavedListOrigin kOrigin{"192.168.1.10", "40772", true};
// The line break and the spaces between the two entries matter: SavedReplyText has to give them
// back byte for byte, and a reply parsed and written out again could lose them.
const char kReply[] = R"([{"name":"ＮＨＫ総合１・東京","serviceId":1024,"channel":{"type":"GR","channel":"27"}},
 {"name":"BS朝日","serviceId":151,"channel":{"type":"BS","channel":"BS01_0"}}])";

// The date is fixed, so the document depends on the origin and the reply alone and its text can be
// compared exactly.
std::string Document(const SavedListOrigin &origin = kOrigin, const std::string &reply = kReply)
{
    return SavedListDocument(origin, "2026-11-02T14:03:27Z", reply);
}

}  // namespace

TEST(SavedList, DocumentIsReadableJsonAndReadsBack)
{
    const std::string document = Document();
    // A person opening the file sees what it is for on its first lines.
    const std::string head = "{\n  \"version\": 1,\n  \"server\": \"192.168.1.10\",\n  \"port\": 40772,\n  \"list\": "
                             "\"services\",\n  \"savedAt\": \"2026-11-02T14:03:27Z\",\n  \"reply\": [{\"name\"";
    // The prefix pins the order of the members, the indentation and the reply starting right
    // behind its key. SavedReplyText depends on this layout, as the reformatted document further
    // down shows.
    EXPECT_EQ(document.substr(0, head.size()), head);
    const picojson::value whole = ParsedJson(document);
    EXPECT_EQ(whole.get("reply"), ParsedJson(kReply));

    const SavedList saved = ReadSavedListDocument(document, kOrigin);
    ASSERT_EQ(saved.state, SavedList::State::Usable);
    EXPECT_EQ(saved.reply, ParsedJson(kReply));
    EXPECT_EQ(saved.savedAt, "2026-11-02T14:03:27Z");
    EXPECT_EQ(SavedAtForPeople(saved.savedAt), "2026-11-02 14:03:27 UTC");

    // The reply's bytes are found without parsing it, exactly as they were given.
    const auto text = SavedReplyText(document, kOrigin);
    // Dereferencing an empty optional is undefined behaviour, so a missing reply has to end the
    // test here.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, kReply);
}

TEST(SavedList, HostsThatNeedEscapingOrBracketsStayExact)
{
    // The first host has colons, the second a quote and a backslash that JSON must escape, and the
    // third comes with the highest port number, 65535. Writing and reading use the same origin, so
    // a host that changed on the way would no longer give Usable.
    for (const SavedListOrigin &origin :
         {SavedListOrigin{"fe80::1%12", "8888", false}, SavedListOrigin{"tuner\"\\name", "1", false},
          SavedListOrigin{"NAS.local", "65535", true}}) {
        SCOPED_TRACE(origin.host);
        const std::string document = Document(origin, "[]");
        EXPECT_EQ(ReadSavedListDocument(document, origin).state, SavedList::State::Usable);
        EXPECT_EQ(std::string(SavedReplyText(document, origin).value_or("none")), "[]");
    }
    // The brackets keep the address apart from the port: without them the port would follow just
    // one more colon among those of the address.
    EXPECT_EQ(SavedListOriginText({"fe80::1%12", "8888", false}), "[fe80::1%12]:8888, channel mode");
    EXPECT_EQ(SavedListOriginText(kOrigin), "192.168.1.10:40772, service mode");
    // Host names do not care for case.
    EXPECT_EQ(ReadSavedListDocument(Document(), {"192.168.1.10", "40772", true}).state, SavedList::State::Usable);
    EXPECT_EQ(ReadSavedListDocument(Document({"NAS.local", "1", false}), {"nas.LOCAL", "1", false}).state,
              SavedList::State::Usable);
}

TEST(SavedList, AListForAnotherServerOrModeIsForeign)
{
    const std::string document = Document();
    // Each origin differs from kOrigin in one part alone, the host, the port or the mode, so a
    // comparison that forgets one of them fails under its own trace.
    const SavedListOrigin others[] = {
        {"192.168.1.11", "40772", true},
        {"192.168.1.10", "40773", true},
        {"192.168.1.10", "40772", false},
    };
    for (const SavedListOrigin &other : others) {
        SCOPED_TRACE(SavedListOriginText(other));
        const SavedList saved = ReadSavedListDocument(document, other);
        EXPECT_EQ(saved.state, SavedList::State::Foreign);
        EXPECT_EQ(SavedListOriginText(saved.origin), SavedListOriginText(kOrigin));  // what it was made for
        EXPECT_FALSE(SavedReplyText(document, other).has_value());
    }
}

TEST(SavedList, DamagedDocumentsAreNeverUsable)
{
    const std::string good = Document();
    struct Case {
        const char *what;
        std::string document;
    };
    // Changes the first occurrence of a text in a copy of the good document. The text must occur
    // there: find would otherwise give npos, and replace throws std::out_of_range for that
    // position. "40772", for example, is first met as the port.
    auto replaced = [&good](const std::string &from, const std::string &to) {
        std::string d = good;
        d.replace(d.find(from), from.size(), to);
        return d;
    };
    // Another version or another list kind counts as Damaged too, with no state of its own. The
    // port 70000 fails because ports end at 65535, and the doubled document fails although each
    // half is whole.
    const Case cases[] = {
        {"empty", ""},
        {"cut in the reply", good.substr(0, good.size() / 2)},
        {"cut before its end", good.substr(0, good.size() - 3)},
        {"not JSON", "not a saved list"},
        {"a list alone", kReply},
        {"another version", replaced("\"version\": 1", "\"version\": 2")},
        {"no version", replaced("\"version\": 1,", "")},
        {"port as text", replaced("40772", "\"40772\"")},
        {"port out of range", replaced("40772", "70000")},
        {"another list kind", replaced("\"services\"", "\"programs\"")},
        {"no date", replaced("\"savedAt\": \"2026-11-02T14:03:27Z\",", "")},
        {"reply not a list", replaced(kReply, "{\"error\":\"busy\"}")},
        {"two documents", good + good},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SavedList saved = ReadSavedListDocument(c.document, kOrigin);
        EXPECT_EQ(saved.state, SavedList::State::Damaged);
        EXPECT_TRUE(saved.reply.is<picojson::null>());
    }
    // The quick look never takes a damaged document for one holding the good reply.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // This asks for less than an absent reply: some other text may come back for a damaged
        // document, as long as it differs from the good reply. "none" takes the place of an absent
        // one.
        EXPECT_NE(std::string(SavedReplyText(c.document, kOrigin).value_or("none")), kReply);
    }
}

// The file is read through the same guard as a download: a list the download took reads back,
// a deeper one is never parsed.
TEST(SavedList, NestedTooDeepIsNeverParsed)
{
    // deep(3) gives "[[[]]]", which is valid JSON at whatever depth, so the depth alone decides
    // the outcome.
    const auto deep = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // The document's own object adds a level around the reply, yet a reply of exactly
    // kJsonDepthLimit levels passes: that object must not count against the reply's limit.
    EXPECT_EQ(ReadSavedListDocument(Document(kOrigin, deep(kJsonDepthLimit)), kOrigin).state, SavedList::State::Usable);
    // The first value is the nearest one past the limit. The large ones would cost a recursive
    // parser stack space for each level, so the depth has to be found before parsing starts.
    for (const std::size_t levels : {kJsonDepthLimit + 1, std::size_t(8000), std::size_t(100000)}) {
        SCOPED_TRACE(levels);
        const SavedList saved = ReadSavedListDocument(Document(kOrigin, deep(levels)), kOrigin);
        EXPECT_EQ(saved.state, SavedList::State::TooDeep);
        EXPECT_TRUE(saved.reply.is<picojson::null>());
    }
}

// The list read back goes through the step a download's goes through: odd entries are left out,
// and the numbering is that of the usable entries, as the server's next answer will be judged.
TEST(SavedList, OddEntriesAreLeftOutAsInADownload)
{
    // The null and the entry with its service id as text are left out. The middle entry stays,
    // with its lone surrogate turned into U+FFFD and the number 27 into the text "27".
    const std::string odd = R"([null,{"name":"\ud800","serviceId":1024,"channel":{"type":"GR","channel":27}},
 {"name":"x","serviceId":"1","channel":{"type":"GR","channel":"27"}}])";
    const SavedList saved = ReadSavedListDocument(Document(kOrigin, odd), kOrigin);
    ASSERT_EQ(saved.state, SavedList::State::Usable);
    EXPECT_EQ(saved.skipped, 2u);
    EXPECT_EQ(saved.reply,
              ParsedJson(R"([{"name":"\ufffd","serviceId":1024,"channel":{"type":"GR","channel":"27"}}])"));
    // The bytes kept are still the server's own, for the comparison with its next answer.
    EXPECT_EQ(std::string(SavedReplyText(Document(kOrigin, odd), kOrigin).value_or("")), odd);
}

TEST(SavedList, EditedLayoutStillReadsButIsNotTakenForUnchanged)
{
    // Reformatted by an editor: a whole document, so usable, but not in the writer's layout.
    const std::string reformatted = "{\"reply\": " + std::string(kReply) +
                                    ", \"version\": 1, \"server\": \"192.168.1.10\", \"port\": 40772, "
                                    "\"list\": \"services\", \"savedAt\": \"yesterday\"}";
    // The full reading accepts the members in another order and does not check the form of the
    // date. The quick look below gives nothing for the same text, as it knows the writer's layout
    // alone.
    const SavedList saved = ReadSavedListDocument(reformatted, kOrigin);
    EXPECT_EQ(saved.state, SavedList::State::Usable);
    EXPECT_EQ(SavedAtForPeople(saved.savedAt), "yesterday");
    EXPECT_FALSE(SavedReplyText(reformatted, kOrigin).has_value());
    // Control characters become question marks and the text is cut to 40 characters: of the 62
    // given, the two replaced ones and 38 of the 60 x remain.
    EXPECT_EQ(SavedAtForPeople(std::string("\x01\n") + std::string(60, 'x')), "??" + std::string(38, 'x'));
}

TEST(SavedList, DatesPathsAndTemporaryNames)
{
    EXPECT_EQ(SavedAtText({2026, 11, 2, 14, 3, 27}), "2026-11-02T14:03:27Z");
    EXPECT_EQ(SavedAtText({1999, 1, 31, 0, 0, 9}), "1999-01-31T00:00:09Z");

    // Only an extension of the file name itself is replaced. The dot in the folder "v1.2" must not
    // be taken for one, and "a.b.ini" loses its last part alone.
    const struct {
        const wchar_t *settings;
        const wchar_t *saved;
    } paths[] = {
        {L"D:\\TV\\BonDriver_Zuberan.ini", L"D:\\TV\\BonDriver_Zuberan.channels.json"},
        {L"D:\\TV\\BonDriver_Zuberan_BS.ini", L"D:\\TV\\BonDriver_Zuberan_BS.channels.json"},
        {L"D:\\v1.2\\BonDriver", L"D:\\v1.2\\BonDriver.channels.json"},
        {L"Z:/tmp/a.b.ini", L"Z:/tmp/a.b.channels.json"},
    };
    for (const auto &p : paths)
        EXPECT_EQ(SavedListPathForSettings(p.settings), p.saved);
    EXPECT_EQ(FileNameOfPath(L"D:\\TV\\BonDriver_Zuberan.channels.json"), L"BonDriver_Zuberan.channels.json");
    EXPECT_EQ(FileNameOfPath(L"plain.json"), L"plain.json");
    // The temporary file lies in the folder of the list itself, and callers that pass different
    // numbers get different names.
    EXPECT_EQ(SavedListTemporaryPath(L"D:\\TV\\x.channels.json", 4242), L"D:\\TV\\x.channels.json.4242.tmp");
}

TEST(ChannelNumbering, SameWhenEveryEntryLeadsToTheSameStream)
{
    struct Case {
        const char *what;
        const char *before;
        const char *after;
        bool serviceMode;
        bool same;
    };
    // Position, type and channel decide, and in service mode the service id as well; names and
    // extra members do not. Entries that cannot be read count as equal to each other, so 2 against
    // 3 as a type is no change, while a readable entry against an unreadable one is.
    const Case cases[] = {
        {"names changed", R"([{"type":"GR","channel":"27","name":"A"}])",
         R"([{"type":"GR","channel":"27","name":"B","extra":1}])", false, true},
        {"both empty", "[]", "[]", false, true},
        {"a channel added", R"([{"type":"GR","channel":"27"}])",
         R"([{"type":"GR","channel":"27"},{"type":"GR","channel":"26"}])", false, false},
        {"a channel removed", R"([{"type":"GR","channel":"27"},{"type":"GR","channel":"26"}])",
         R"([{"type":"GR","channel":"27"}])", false, false},
        {"two swapped", R"([{"type":"GR","channel":"27"},{"type":"GR","channel":"26"}])",
         R"([{"type":"GR","channel":"26"},{"type":"GR","channel":"27"}])", false, false},
        {"another type", R"([{"type":"GR","channel":"27"}])", R"([{"type":"BS","channel":"27"}])", false, false},
        {"service id changed", R"([{"serviceId":1024,"channel":{"type":"GR","channel":"27"}}])",
         R"([{"serviceId":1025,"channel":{"type":"GR","channel":"27"}}])", true, false},
        {"service names changed", R"([{"serviceId":1024,"name":"A","channel":{"type":"GR","channel":"27"}}])",
         R"([{"serviceId":1024,"name":"B","channel":{"type":"GR","channel":"27","name":"x"}}])", true, true},
        // Channel mode reads no service id: the same channel is the same number.
        {"service id in channel mode", R"([{"serviceId":1,"type":"GR","channel":"27"}])",
         R"([{"serviceId":2,"type":"GR","channel":"27"}])", false, true},
        {"shape lost", R"([{"type":"GR","channel":"27"}])", R"([{"type":"GR"}])", false, false},
        {"same odd shape", R"([1,{"type":2}])", R"([1,{"type":3}])", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SameChannelNumbering(ParsedJson(c.before), ParsedJson(c.after), c.serviceMode), c.same);
        // The comparison must not depend on which list is the older one, so each pair is also
        // asked the other way round.
        EXPECT_EQ(SameChannelNumbering(ParsedJson(c.after), ParsedJson(c.before), c.serviceMode), c.same);
    }
    // Having no list at all is not the same as an empty list, though two empty lists do match.
    EXPECT_FALSE(SameChannelNumbering(picojson::value(), ParsedJson("[]"), false));
}
