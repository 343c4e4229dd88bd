#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/NumberField.h"
#include "core/RecordLineFormat.h"
#include "core/Transfer.h"

using namespace aktarim;

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

const AttendanceValues kPunch = {1, 123, 1, 1, 0, 2024, 3, 5, 8, 7};

// The line as RecordLine builds it, field by field through FormatNumberField.
std::string SlowLines(std::span<const AttendanceValues> records, const std::string& mode) {
    std::string lines;
    for (const AttendanceValues& v : records)
        lines += RecordLine(v.userNumber, StateToWrite(mode, v.inOutState), v.year, v.month, v.day,
                            v.hour, v.minute) +
                 "\r\n";
    return lines;
}

std::string FastLines(std::span<const AttendanceValues> records, const std::string& mode) {
    std::string lines;
    AppendRecordLines(lines, records, InOutRuleOf(mode));
    return lines;
}

}  // namespace

// Every field of the line (widths 5, 4 and 2) with every kind of value:
// the bytes of the field are FormatNumberField's, and the whole line is
// RecordLine's.
TEST(RecordLineFormat, EveryFieldWidthAndValueClassAsFormatNumberField) {
    struct Field {
        const char* name;
        int32_t AttendanceValues::*member;
        size_t offset;  // in a line with a one-digit state
        int32_t width;
    };
    const std::array<Field, 6> fields = {{
        {"user", &AttendanceValues::userNumber, 4, 5},
        {"year", &AttendanceValues::year, 12, 4},
        {"month", &AttendanceValues::month, 17, 2},
        {"day", &AttendanceValues::day, 20, 2},
        {"hour", &AttendanceValues::hour, 23, 2},
        {"minute", &AttendanceValues::minute, 26, 2},
    }};
    // 0, small, exactly as wide as widths 2, 4 and 5, one digit wider,
    // negative of each kind, and the ends of the 32-bit range.
    const std::array<int32_t, 22> values = {0,    1,     7,     42,     99,     100, 999, 2024,
                                            9999, 10000, 99999, 100000, 123456, -1,  -5,  -9,
                                            -10,  -999,  -1000, -9999,  kMin,   kMax};
    for (const Field& field : fields)
        for (int32_t value : values) {
            SCOPED_TRACE(testing::Message() << field.name << " = " << value);
            AttendanceValues v = kPunch;
            v.*field.member = value;
            const std::string fast = FastLines(std::span(&v, 1), "Standart");
            ASSERT_EQ(fast, SlowLines(std::span(&v, 1), "Standart"));
            EXPECT_EQ(fast.substr(field.offset, static_cast<size_t>(field.width)),
                      FormatNumberField(field.width, 0, 1, value, true));
            EXPECT_EQ(fast.size(), 33u);
        }
}

// A few fields spelled out, so that both formatters cannot be wrong alike.
TEST(RecordLineFormat, OddValuesSpelledOut) {
    struct Case {
        int32_t user, state, year, month;
        const char* line;
    };
    const std::array<Case, 6> cases = {{
        {123456, 0, 2024, 3, "000,23456,1 2024/03/05 08:07:00\r\n"},
        {-5, 1, -5, -5, "000,000-5,0 00-5/-5/05 08:07:00\r\n"},
        {-9999, 2, -999, -10, "000,-9999,1 -999/10/05 08:07:00\r\n"},   // sign fits exactly
        {-99999, 3, -9999, 10, "000,99999,0 9999/10/05 08:07:00\r\n"},  // sign cut
        {kMin, 15, kMax, kMin, "000,83648,15 3647/48/05 08:07:00\r\n"},
        {kMax, kMin, 0, 0, "000,83647,-2147483648 0000/00/05 08:07:00\r\n"},
    }};
    for (const Case& c : cases) {
        AttendanceValues v = kPunch;
        v.userNumber = c.user;
        v.inOutState = c.state;
        v.year = c.year;
        v.month = c.month;
        EXPECT_EQ(FastLines(std::span(&v, 1), "Standart"), c.line) << c.user;
    }
}

// Lines of different lengths in one call, appended after what the buffer
// held: the buffer is sized exactly, under every in/out mode.
TEST(RecordLineFormat, StatesOfEveryWidthUnderEveryMode) {
    const std::array<int32_t, 16> states = {0,  1,  2,  3,  4,   5,       6,    9,
                                            10, 15, 99, -1, -10, 1000000, kMin, kMax};
    std::vector<AttendanceValues> log;
    for (int32_t state : states) {
        AttendanceValues v = kPunch;
        v.inOutState = state;
        v.userNumber = state;
        log.push_back(v);
    }
    for (const char* mode :
         {"Standart", "", "her zaman giriş", "Her Zaman Giriş", "Her Zaman Çıkış"}) {
        SCOPED_TRACE(mode);
        std::string out = "earlier\r\n";
        AppendRecordLines(out, log, InOutRuleOf(mode));
        EXPECT_EQ(out, "earlier\r\n" + SlowLines(log, mode));
    }
    EXPECT_EQ(InOutRuleOf("Her Zaman Giriş"), InOutRule::AlwaysIn);
    EXPECT_EQ(InOutRuleOf("Her Zaman Çıkış"), InOutRule::AlwaysOut);
    EXPECT_EQ(InOutRuleOf("HER ZAMAN ÇIKIŞ"), InOutRule::Standard);
}

// Many records drawn from the value classes above, in one call.
TEST(RecordLineFormat, ManyMixedRecordsAsRecordLine) {
    const std::array<int32_t, 16> pool = {0,  3,   9,     12,   59,   2024, 99999, 100000,
                                          -1, -42, -9999, kMin, kMax, 7,    31,    1000};
    std::mt19937 random(20);
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    std::vector<AttendanceValues> log(5000);
    for (AttendanceValues& v : log) {
        v.userNumber = pool[pick(random)];
        v.inOutState = pool[pick(random)];
        v.year = pool[pick(random)];
        v.month = pool[pick(random)];
        v.day = pool[pick(random)];
        v.hour = pool[pick(random)];
        v.minute = pool[pick(random)];
    }
    EXPECT_EQ(FastLines(log, "Standart"), SlowLines(log, "Standart"));
    EXPECT_EQ(FastLines({}, "Standart"), "");
}
