/*
 * Checks how a server's tuner list, given as JSON, is judged for a wanted channel: a tuner can be
 * taken, all are busy, or the answer is unknown. The helpers join fragments of JSON text, so a
 * case can leave out a member or give it the wrong kind. ParsedJson turns the text into the value
 * that JudgeTunerAvailability reads, together with the wanted channel and, in some cases, the
 * channel of a stream just closed. A second test covers how a JSON value becomes channel text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <picojson.h>

#include "tuner/tuner_availability.h"
#include "tests/support/parsed_json.h"

namespace {

using Outcome = TunerVerdict::Outcome;

// One tuner of the list: its types, its flags and its users.
std::string Tuner(const std::string &types, const std::string &users, bool free = false,
                  const std::string &flags = R"("isAvailable":true,"isFault":false)")
{
    // The types, users and flags go in as raw JSON without any check, which is how the cases below
    // get a tuner with isFault missing or with a number for isAvailable.
    return R"({"types":)" + types + "," + flags + R"(,"isFree":)" + (free ? "true" : "false") + R"(,"users":)" + users +
           "}";
}

// A user streaming type/channel at a priority; channel text as JSON (a string or a number).
std::string User(const std::string &priority, const std::string &type, const std::string &channel)
{
    // The priority is pasted in unquoted like the channel, so a case can pass "9" with its quotes
    // to get a string where a number belongs.
    return R"({"id":"192.0.2.7:50000","priority":)" + priority + R"(,"streamSetting":{"channel":{"type":")" + type +
           R"(","channel":)" + channel + "}}}";
}

const std::string kFreeGr = Tuner(R"(["GR"])", "[]", true);
// Both held tuners stream channel 26, while the cases want 27, so sharing the channel never
// applies to them and the priority decides.
const std::string kGrHeldAt5 = Tuner(R"(["GR"])", "[" + User("5", "GR", R"("26")") + "]");
const std::string kGrHeldAt0 = Tuner(R"(["GR"])", "[" + User("0", "GR", R"("26")") + "]");

}  // namespace

// A user keeps a tuner from us when its priority is equal to ours or higher and it streams another
// channel; to share, type and id must both match. A false isFree alone does not make a tuner busy,
// since one with an empty user list can be taken, but an unavailable or faulty tuner counts as
// busy even when free. One open tuner beside a held one is enough. If none is open, a tuner that
// cannot be judged makes the verdict Unknown rather than AllBusy.
TEST(TunerAvailability, VerdictOverTheServersTunerList)
{
    struct Case {
        const char *what;
        std::string list;
        WantedChannel wanted;
        // Excuses one listed user at most, and only when type, channel and priority all agree with
        // it. With two equal users on channel 26, the second still holds the tuner.
        std::optional<WantedChannel> justClosed;
        Outcome outcome;
    };
    const WantedChannel gr27{"GR", "27", 0};
    const WantedChannel gr27At1{"GR", "27", 1};
    // With users at -1 and 3, our priority 1 beats the first but not the second, and one user that
    // holds is enough to make the tuner busy. Likewise a user at 9 on channel 26 settles the
    // answer, whatever the user beside it leaves unsaid.
    const Case cases[] = {
        {"no list: an object", R"({"error":"not found"})", gr27, std::nullopt, Outcome::Unknown},
        {"no list: a string", R"("busy")", gr27, std::nullopt, Outcome::Unknown},
        {"no tuner at all", "[]", gr27, std::nullopt, Outcome::Unknown},
        {"no tuner of the type", "[" + Tuner(R"(["BS","CS"])", "[" + User("9", "BS", R"("BS15_0")") + "]") + "]", gr27,
         std::nullopt, Outcome::Unknown},
        {"a free tuner", "[" + kFreeGr + "]", gr27, std::nullopt, Outcome::CanTake},
        {"held at a higher priority", "[" + kGrHeldAt5 + "]", gr27, std::nullopt, Outcome::AllBusy},
        {"held at the same priority", "[" + kGrHeldAt0 + "]", gr27, std::nullopt, Outcome::AllBusy},
        {"held at a lower priority: ours takes it", "[" + kGrHeldAt0 + "]", gr27At1, std::nullopt, Outcome::CanTake},
        {"a lower fraction", "[" + Tuner(R"(["GR"])", "[" + User("0.5", "GR", R"("26")") + "]") + "]", gr27At1,
         std::nullopt, Outcome::CanTake},
        {"held, one user higher and one lower",
         "[" + Tuner(R"(["GR"])", "[" + User("-1", "GR", R"("26")") + "," + User("3", "GR", R"("26")") + "]") + "]",
         gr27At1, std::nullopt, Outcome::AllBusy},
        {"held for the same channel: shared", "[" + Tuner(R"(["GR"])", "[" + User("9", "GR", R"("27")") + "]") + "]",
         gr27, std::nullopt, Outcome::CanTake},
        {"the same channel, its id a number", "[" + Tuner(R"(["GR"])", "[" + User("9", "GR", "27") + "]") + "]", gr27,
         std::nullopt, Outcome::CanTake},
        {"the same id under another type", "[" + Tuner(R"(["GR","BS"])", "[" + User("9", "BS", R"("27")") + "]") + "]",
         gr27, std::nullopt, Outcome::AllBusy},
        {"held, the channel not said", "[" + Tuner(R"(["GR"])", R"([{"id":"192.0.2.7:50000","priority":9}])") + "]",
         gr27, std::nullopt, Outcome::Unknown},
        {"held, a channel id that names no channel",
         "[" + Tuner(R"(["GR"])", "[" + User("9", "GR", "27.5") + "]") + "]", gr27, std::nullopt, Outcome::Unknown},
        {"held, one user says the channel, another does not",
         "[" + Tuner(R"(["GR"])", "[" + User("9", "GR", R"("26")") + R"(,{"priority":9}])") + "]", gr27, std::nullopt,
         Outcome::AllBusy},
        {"held, a priority that is no number",
         "[" + Tuner(R"(["GR"])", "[" + User(R"("9")", "GR", R"("26")") + "]") + "]", gr27, std::nullopt,
         Outcome::Unknown},
        {"held, a user that is no object", "[" + Tuner(R"(["GR"])", "[null]") + "]", gr27, std::nullopt,
         Outcome::Unknown},
        {"held, no users member", R"([{"types":["GR"],"isAvailable":true,"isFault":false,"isFree":false}])", gr27,
         std::nullopt, Outcome::Unknown},
        {"in use with no user listed", "[" + Tuner(R"(["GR"])", "[]") + "]", gr27, std::nullopt, Outcome::CanTake},
        {"out of use: unavailable and at fault",
         "[" + Tuner(R"(["GR"])", "[]", true, R"("isAvailable":false,"isFault":false)") + "," +
             Tuner(R"(["GR"])", "[]", true, R"("isAvailable":true,"isFault":true)") + "]",
         gr27, std::nullopt, Outcome::AllBusy},
        {"flags missing", "[" + Tuner(R"(["GR"])", "[]", true, R"("isAvailable":true)") + "]", gr27, std::nullopt,
         Outcome::Unknown},
        {"a flag of another kind", "[" + Tuner(R"(["GR"])", "[]", true, R"("isAvailable":1,"isFault":false)") + "]",
         gr27, std::nullopt, Outcome::Unknown},
        {"one held, one free", "[" + kGrHeldAt5 + "," + kFreeGr + "]", gr27, std::nullopt, Outcome::CanTake},
        {"one held, one it cannot read",
         "[" + kGrHeldAt5 + R"(,{"types":["GR"],"isAvailable":true,"isFault":false,"isFree":"yes","users":[]}])", gr27,
         std::nullopt, Outcome::Unknown},
        {"one held, one of no readable type", "[" + kGrHeldAt5 + R"(,{"isFree":true},null])", gr27, std::nullopt,
         Outcome::Unknown},
        {"one held, one of other types", "[" + kGrHeldAt5 + "," + Tuner(R"(["BS","CS"])", "[]", true) + "]", gr27,
         std::nullopt, Outcome::AllBusy},
        {"a tuner for two types",
         "[" + Tuner(R"(["BS","CS"])", "[" + User("5", "BS", R"("BS15_0")") + "]") + "]",
         {"CS", "CS4", 0},
         std::nullopt,
         Outcome::AllBusy},
        // The stream this selection just closed may still be listed as a user of our priority.
        {"our own closed stream's user", "[" + kGrHeldAt0 + "]", gr27, WantedChannel{"GR", "26", 0}, Outcome::CanTake},
        {"a closed stream of another channel", "[" + kGrHeldAt0 + "]", gr27, WantedChannel{"GR", "25", 0},
         Outcome::AllBusy},
        {"a user of another priority is not ours", "[" + kGrHeldAt5 + "]", gr27, WantedChannel{"GR", "26", 0},
         Outcome::AllBusy},
        {"our stream counts once",
         "[" + Tuner(R"(["GR"])", "[" + User("0", "GR", R"("26")") + "," + User("0", "GR", R"("26")") + "]") + "]",
         gr27, WantedChannel{"GR", "26", 0}, Outcome::AllBusy},
    };
    for (const Case &c : cases) {
        const TunerVerdict verdict = JudgeTunerAvailability(ParsedJson(c.list), c.wanted, c.justClosed);
        EXPECT_EQ(verdict.outcome, c.outcome) << c.what << ": " << c.list;
    }
    // The message counts the tuners of the type.
    const TunerVerdict two = JudgeTunerAvailability(
        ParsedJson("[" + kGrHeldAt5 + "," + kGrHeldAt0 + "," + Tuner(R"(["BS"])", "[]", true) + "]"), gr27);
    // The BS tuner is free, yet it neither changes the verdict nor enters the count, because its
    // types do not include GR.
    EXPECT_EQ(two.outcome, Outcome::AllBusy);
    EXPECT_EQ(two.tunersOfType, 2u);
    // A default-constructed picojson value is null, which is no array and so no list to judge.
    EXPECT_EQ(JudgeTunerAvailability(picojson::value(), gr27).outcome, Outcome::Unknown);
}

// A string passes as it is, even when empty, and a whole number is written without a decimal
// point, so 27 and "27" give the same text and 1024.0 gives "1024". Other kinds give nothing, and
// neither does a fraction or a number as large as 1e300.
TEST(TunerAvailability, TextOfAStringOrANumber)
{
    struct Case {
        const char *json;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {R"("27")", "27"},      {"27", "27"},           {"-3", "-3"},           {"0", "0"},
        {"-0.0", "-0"},         {"1024.0", "1024"},     {"27.5", std::nullopt}, {"1e300", std::nullopt},
        {"true", std::nullopt}, {"null", std::nullopt}, {"[27]", std::nullopt}, {R"("")", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextOfJsonValue(ParsedJson(std::string("[") + c.json + "]").get<picojson::array>()[0]), c.text)
            << c.json;
}
