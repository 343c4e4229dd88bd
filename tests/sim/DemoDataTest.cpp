/*
 * Checks the simulator's demo data generator: the seeded SplitMix64 stream, MakeDemoData, which
 * builds users, templates and attendance records from DemoOptions and a "now", and MakePunch,
 * which draws one punch for a given terminal. Repeatability is checked by importing generated data
 * into PersistentTerminal objects and comparing their StateToJson dumps. The shape rules run once
 * for each Shape in the parameterised DemoShapes suite. Every call pins the time with FixedNow, so
 * results do not depend on when the tests run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <tuple>

#include "TempDir.h"
#include "sim/DemoData.h"
#include "sim/PersistentTerminal.h"
#include "sim/StateJson.h"

using namespace aktarim;
using namespace aktarim::sim;
using aktarim::test::TempDir;

namespace {

// Builds a fixed local time at the given hour on one day. tm_isdst = -1 lets mktime decide whether
// daylight saving applies, instead of moving the hour by one.
std::time_t FixedNow(int hour = 10) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 3;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// One DemoShapes parameter: user count, record count and templates per user, in the order
// MakeDemoData's options take them.
struct Shape {
    int32_t users, records, templates;
};

// gtest calls PrintTo to show a parameter in failure output, so a failing case reads as "50 users,
// 1000 records, 3 templates".
void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.users << " users, " << s.records << " records, " << s.templates << " templates";
}

class DemoShapes : public testing::TestWithParam<Shape> {};

}  // namespace

TEST(SplitMix64, GivesTheKnownSequenceAndStaysInRange) {
    // Reference values of splitmix64 seeded with 0.
    SplitMix64 rng(0);
    EXPECT_EQ(rng.Next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(rng.Next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(rng.Next(), 0x06C45D188009454Full);

    SplitMix64 range(99);
    std::set<int64_t> seen;
    // 2000 draws over the seven values -3..3 make missing a value by chance vanishingly unlikely,
    // so the size check shows that Between includes both bounds.
    for (int i = 0; i < 2000; ++i) {
        const int64_t v = range.Between(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u) << "both ends are reached";
}

TEST(DemoData, TheSameSeedOnTheSameDayGivesTheSameDump) {
    TempDir dir;
    // The fields are user count, record count, templates per user and seed, as other.seed and the
    // Shape-based calls below show.
    const DemoOptions options{40, 3000, 2, 1234};
    // Each file gets its own generated copy, so equal dumps show that generation repeats, not that
    // one copy was read twice.
    for (const char* name : {"a.db", "b.db"})
        PersistentTerminal(dir.File(name)).Import(MakeDemoData(options, FixedNow(9)));
    const auto first = StateToJson(ReadStateFile(dir.File("a.db"))).dump();
    EXPECT_EQ(first, StateToJson(ReadStateFile(dir.File("b.db"))).dump());

    // Later the same day: the same data.
    PersistentTerminal later(":memory:");
    later.Import(MakeDemoData(options, FixedNow(23)));
    // Comparing a memory-backed terminal's WholeState with a file dump also shows that both paths
    // render the same JSON.
    EXPECT_EQ(StateToJson(later.WholeState()).dump(), first);

    DemoOptions other = options;
    other.seed = 1235;
    PersistentTerminal different(":memory:");
    different.Import(MakeDemoData(other, FixedNow(9)));
    EXPECT_NE(StateToJson(different.WholeState()).dump(), first);
}

TEST_P(DemoShapes, UsersLookRealAndNumbersAreMostlyFiveDigits) {
    const Shape shape = GetParam();
    const DemoData data =
        MakeDemoData({shape.users, shape.records, shape.templates, 5}, FixedNow());
    ASSERT_EQ(data.users.size(), static_cast<size_t>(shape.users));
    // With no users there is nothing left to inspect; the size assertion above has covered that
    // case.
    if (shape.users == 0) return;

    std::set<int32_t> numbers;
    std::set<int32_t> privileges;
    int longNumbers = 0, ordinary = 0, turkishNames = 0;
    for (size_t i = 0; i < data.users.size(); ++i) {
        const TerminalUser& u = data.users[i];
        SCOPED_TRACE(u.number);
        if (i > 0) {
            EXPECT_LT(data.users[i - 1].number, u.number) << "ascending";
        }
        numbers.insert(u.number);
        privileges.insert(u.privilege);
        EXPECT_GE(u.number, 1);
        // Numbers above 99999 have six or more digits. The bounds below are shares of the user
        // count: 50 users allow 2 to 5 such numbers, and 300 users allow 12 to 30.
        if (u.number > 99999) ++longNumbers;
        if (u.privilege == 0) ++ordinary;
        EXPECT_GE(u.privilege, 0);
        EXPECT_LE(u.privilege, 3);
        EXPECT_NE(u.name.find(' '), std::string::npos) << "first and last name";
        // A byte with its top bit set occurs only inside a multi-byte UTF-8 character, so this
        // counts names with non-ASCII letters. It works even where char is signed, because
        // promotion keeps that bit.
        if (std::any_of(u.name.begin(), u.name.end(), [](char c) { return c & 0x80; }))
            ++turkishNames;
        EXPECT_TRUE(u.card.empty() || u.card.size() == 10);
    }
    EXPECT_EQ(numbers.size(), data.users.size()) << "numbers are unique";
    // Of the shapes, only 50 and 300 users are large enough for these statistical checks.
    if (shape.users >= 20) {
        EXPECT_GE(longNumbers, shape.users / 25) << "a few numbers above 99999";
        EXPECT_LE(longNumbers, shape.users / 10);
        EXPECT_GT(ordinary * 2, shape.users) << "mostly ordinary staff";
        EXPECT_EQ(privileges, (std::set<int32_t>{0, 1, 2, 3}));
        EXPECT_GT(turkishNames, 0);
    }
}

TEST_P(DemoShapes, TemplatesAreDistinctFingersOfBase64LikeText) {
    const Shape shape = GetParam();
    const DemoData data =
        MakeDemoData({shape.users, shape.records, shape.templates, 6}, FixedNow());
    // Each user gets exactly the requested number of templates, so 3 users with 10 each give 30.
    ASSERT_EQ(data.templates.size(), static_cast<size_t>(shape.users * shape.templates));
    std::set<std::pair<int32_t, int32_t>> keys;
    std::set<int32_t> fingers;
    for (const auto& [key, text] : data.templates) {
        SCOPED_TRACE(testing::Message() << key.first << "/" << key.second);
        keys.insert(key);
        fingers.insert(key.second);
        EXPECT_GE(key.second, 0);
        EXPECT_LT(key.second, kFingersPerUser);
        EXPECT_GE(text.size(), 500u);
        EXPECT_LE(text.size(), 2000u);
        EXPECT_EQ(text.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
    }
    EXPECT_EQ(keys.size(), data.templates.size()) << "one template per finger";
    // With ten or more users, more than three distinct finger numbers must appear overall.
    if (shape.users >= 10 && shape.templates > 0) {
        EXPECT_GT(fingers.size(), 3u);
    }
}

TEST_P(DemoShapes, RecordsCoverEveryStateInTimeOrderOnPastDays) {
    const Shape shape = GetParam();
    const DemoData data =
        MakeDemoData({shape.users, shape.records, shape.templates, 8}, FixedNow());
    ASSERT_EQ(data.records.size(), static_cast<size_t>(shape.records));
    if (shape.records == 0) return;

    std::set<int32_t> users;
    for (const auto& u : data.users) users.insert(u.number);
    std::set<int32_t> states, verifies;
    int withSeconds = 0;
    // std::tie builds tuples of references, so comparing two results orders records by year, then
    // month, day, hour, minute and second.
    const auto when = [](const AttendanceEntry& e) {
        return std::tie(e.year, e.month, e.day, e.hour, e.minute, e.second);
    };
    for (size_t i = 0; i < data.records.size(); ++i) {
        const AttendanceEntry& e = data.records[i];
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_LE(when(data.records[i - 1]), when(e)) << "time order";
        }
        states.insert(e.state);
        verifies.insert(e.verify);
        if (e.second != 0) ++withSeconds;
        // The shape with records but no users has nothing to match against, so this check is
        // skipped for it.
        if (!users.empty()) {
            EXPECT_EQ(users.count(e.user), 1u) << "a seeded user";
        }
        // Before 3 January 2024, the day of FixedNow().
        EXPECT_LT(std::tie(e.year, e.month, e.day), std::make_tuple(2024, 1, 3));
        EXPECT_GE(e.month, 1);
        EXPECT_LE(e.month, 12);
        EXPECT_GE(e.hour, 0);
        EXPECT_LE(e.hour, 23);
    }
    // Six states need at least six records, so the 6-record shape must use each state exactly
    // once.
    if (shape.records >= 6) {
        EXPECT_EQ(states, (std::set<int32_t>{0, 1, 2, 3, 4, 5}));
    }
    // Only the 1000- and 5000-record shapes get here; they are large enough to need all three
    // verify values and mostly non-zero seconds.
    if (shape.records >= 200) {
        EXPECT_EQ(verifies, (std::set<int32_t>{0, 1, 2}));
        EXPECT_GT(withSeconds, shape.records / 2);
        // Spread over more than one day.
        EXPECT_NE(
            std::tie(data.records.front().year, data.records.front().month,
                     data.records.front().day),
            std::tie(data.records.back().year, data.records.back().month, data.records.back().day));
    }
}

// The generator turns each Shape into a name such as 50users_1000records_3templates, because gtest
// accepts only letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(Shapes, DemoShapes,
                         testing::Values(Shape{0, 0, 0}, Shape{1, 6, 1}, Shape{3, 10, 10},
                                         Shape{0, 25, 0}, Shape{50, 1000, 3}, Shape{300, 5000, 2}),
                         [](const testing::TestParamInfo<Shape>& info) {
                             const Shape& s = info.param;
                             return std::to_string(s.users) + "users_" + std::to_string(s.records) +
                                    "records_" + std::to_string(s.templates) + "templates";
                         });

TEST(MakePunch, APunchOfAUserOfTheTerminalAtItsOwnClock) {
    TerminalState state;
    state.users[7] = {7, "Ayşe", "", 0, true, ""};
    state.users[4000] = {4000, "Ali", "", 0, true, ""};
    // The terminal runs 10925 seconds (3 h 2 min 5 s) behind, so each punch must carry
    // terminal.Clock(now) rather than now itself.
    state.clockOffsetSeconds = -3 * 3600 - 125;
    const MemoryTerminal terminal(state);
    const std::time_t now = FixedNow(12);
    const ClockValue clock = terminal.Clock(now);
    SplitMix64 rng(5);
    std::set<int32_t> users, states, verifies;
    // 300 draws over two users, six states and three verify values should reach every one of them.
    for (int i = 0; i < 300; ++i) {
        const AttendanceEntry p = MakePunch(rng, terminal, now);
        users.insert(p.user);
        states.insert(p.state);
        verifies.insert(p.verify);
        EXPECT_EQ(
            std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second),
            std::tie(clock.year, clock.month, clock.day, clock.hour, clock.minute, clock.second));
    }
    EXPECT_EQ(users, (std::set<int32_t>{7, 4000}));
    EXPECT_EQ(states, (std::set<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(verifies, (std::set<int32_t>{0, 1, 2}));

    // Without users, still a plausible user number; the same seed, the same punches.
    SplitMix64 a(9), b(9);
    // A default MemoryTerminal has no users, so MakePunch has to invent a number, which must fall
    // in 1..20.
    const MemoryTerminal empty;
    for (int i = 0; i < 20; ++i) {
        const AttendanceEntry p = MakePunch(a, empty, now);
        EXPECT_GE(p.user, 1);
        EXPECT_LE(p.user, 20);
        EXPECT_EQ(MakePunch(b, empty, now).user, p.user);
    }
}
