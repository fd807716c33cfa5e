/*
 * Checks how a history numbers messages, keeps the newest of them and answers a viewer that comes
 * back with the last id it saw. The table-driven test fills a history, asks since() once and
 * compares the ids and the count of losses. The single tests pin down the frame and JSON text,
 * messages kept from an earlier run, and the choice of the first id. No history is shared between
 * tests.
 */
#include "EventHistory.h"

#include <gtest/gtest.h>

namespace
{
    // One row of the table. With 8 added, ids 100 to 107 are given and 103 to 107 kept; a viewer
    // that saw 100 missed 101 to 107, so 101 and 102 count as lost.
    struct ResumeCase
    {
        const char* name;
        int numAdded;                              // to a history of 5 starting at 100
        std::optional<EventHistory::Id> lastSeen;
        EventHistory::Id firstSent;                // 0: nothing is sent
        EventHistory::Id lastSent;
        EventHistory::Id numLost;
    };

    const ResumeCase resumeCases[] =
    {
        { "FromNothingGetsEverythingKept",             3, std::nullopt, 100, 102, 0 },
        { "FromNothingAfterOldOnesWentGetsTheKept",    8, std::nullopt, 103, 107, 0 },
        { "WithinWhatIsKeptGetsExactlyTheMissed",      8, 104,          105, 107, 0 },
        { "UpToDateGetsNothing",                       8, 107,          0,   0,   0 },
        { "JustBeforeTheOldestKeptLosesNothing",       8, 102,          103, 107, 0 },
        { "BeyondWhatIsKeptIsToldHowManyWereLost",     8, 100,          103, 107, 2 },
        { "BeforeTheFirstMessageOfThisRunWhenAllKept", 3, 99,           100, 102, 0 },
        { "AfterARestartGetsAllKeptAndThisRunsLosses", 8, 42,           103, 107, 3 },
        { "AnIdThisRunNeverGaveGetsEverythingKept",    3, 5000,         100, 102, 0 },
        { "EmptyHistoryFromNothing",                   0, std::nullopt, 0,   0,   0 },
        { "EmptyHistoryAfterARestart",                 0, 42,           0,   0,   0 },
    };

    // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
    // ResumeCase.
    void PrintTo (const ResumeCase& c, std::ostream* os)
    {
        *os << c.name;
    }

    class EventHistoryResume : public testing::TestWithParam<ResumeCase> {};
}

TEST_P (EventHistoryResume, SendsWhatWasMissedOnceAndCountsWhatIsGone)
{
    const auto& c = GetParam();
    EventHistory history (100, 5);

    for (int i = 0; i < c.numAdded; ++i)
        history.add ("\"n\":" + std::to_string (i));

    const auto resume = history.since (c.lastSeen);
    EXPECT_EQ (resume.numLost, c.numLost);

    std::vector<EventHistory::Id> sent, expected;

    for (const auto& event : resume.events)
        sent.push_back (event.id);

    // The check for 0 is needed: a row with 0 and 0 would otherwise expect one event with id 0.
    for (auto id = c.firstSent; c.firstSent != 0 && id <= c.lastSent; ++id)
        expected.push_back (id);

    EXPECT_EQ (sent, expected);
}

// Each row's name becomes part of a test name, so names must be unique and keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Table, EventHistoryResume, testing::ValuesIn (resumeCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (EventHistory, EachEventCarriesItsIdInTheFrameAndTheObject)
{
    EventHistory history (7);
    const auto& event = history.add ("\"cueNumber\":\"1\"");

    EXPECT_EQ (event.id, 7u);
    EXPECT_EQ (event.getJson(), "{\"id\":7,\"cueNumber\":\"1\"}");
    EXPECT_EQ (*event.frame, "id: 7\ndata: {\"id\":7,\"cueNumber\":\"1\"}\n\n");
    EXPECT_EQ (history.add ("\"cueNumber\":\"2\"").id, 8u);
}

TEST (EventHistory, TheKeptMessagesAreOneJsonArrayOldestFirst)
{
    EventHistory history (1, 2);
    EXPECT_EQ (history.toJsonArray(), "[]");

    // The third add pushes id 1 out of a history that keeps two, so the array starts at id 2.
    for (auto cue : { "1", "2", "3" })
        history.add (std::string ("\"cueNumber\":\"") + cue + "\"");

    EXPECT_EQ (history.toJsonArray(), "[{\"id\":2,\"cueNumber\":\"2\"},{\"id\":3,\"cueNumber\":\"3\"}]");
}

TEST (EventHistory, AViewerOfAnEarlierRunGetsWhatItMissedAcrossTheRestart)
{
    // Kept by the show log from the run before: 10 to 12. This run starts at 100.
    EventHistory history (100, 5);

    // add() with an id keeps the message under that number and leaves this run's counting alone:
    // the next plain add() gives 100, not 13.
    for (EventHistory::Id id = 10; id <= 12; ++id)
        history.add (id, "\"n\":" + std::to_string (id));

    history.add ("\"n\":100");
    history.add ("\"n\":101");

    const auto idsSince = [&] (std::optional<EventHistory::Id> lastSeen)
    {
        std::vector<EventHistory::Id> ids;

        for (const auto& event : history.since (lastSeen).events)
            ids.push_back (event.id);

        return ids;
    };

    EXPECT_EQ (idsSince (11), (std::vector<EventHistory::Id> { 12, 100, 101 }));
    EXPECT_EQ (idsSince (12), (std::vector<EventHistory::Id> { 100, 101 }));
    EXPECT_EQ (idsSince (100), (std::vector<EventHistory::Id> { 101 }));
    EXPECT_EQ (idsSince (9), (std::vector<EventHistory::Id> { 10, 11, 12, 100, 101 }));
    EXPECT_EQ (history.since (5).numLost, 0u) << "what an earlier run lost can't be counted";

    // Once the earlier run's messages are no longer kept, this run's losses are counted again.
    for (int i = 0; i < 5; ++i)
        history.add ("\"n\":" + std::to_string (102 + i));

    // Ids 102 to 106 fill all five places. After 11, this run's 100 and 101 are gone, so two are
    // lost; after 100, only 101 is.
    EXPECT_EQ (idsSince (11), (std::vector<EventHistory::Id> { 102, 103, 104, 105, 106 }));
    EXPECT_EQ (history.since (11).numLost, 2u);
    EXPECT_EQ (history.since (100).numLost, 1u);
}

TEST (EventHistory, TheFirstIdIsTheTimeOrPastTheNewestKept)
{
    const auto now = EventHistory::chooseFirstId (std::nullopt);
    EXPECT_GT (now, 1765000000000000u) << "microseconds since 1970";
    // A kept id behind the clock leaves the clock's value in charge; one ahead of it, such as
    // twice now, is passed by one.
    EXPECT_GE (EventHistory::chooseFirstId (5), now);
    EXPECT_EQ (EventHistory::chooseFirstId (now * 2), now * 2 + 1) << "a clock set back never repeats a number";
}
