#include "core/RecordLineFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace aktarim {
namespace {

constexpr const char* kAlwaysIn = "Her Zaman Giriş";
constexpr const char* kAlwaysOut = "Her Zaman Çıkış";

// "000,UUUUU,S YYYY/MM/DD hh:mm:00" and CR LF, with a one-digit state.
constexpr size_t kLineBytes = 33;
constexpr std::string_view kLineStart = "000,";
constexpr std::string_view kLineEnd = ":00\r\n";  // the seconds, always 00
// The longest state text: "-2147483648".
constexpr size_t kLongestState = 11;

// "00" "01" ... "99": two digits at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

void PutPair(char* p, uint32_t twoDigits) {
    const size_t at = size_t{2} * twoDigits;
    p[0] = kDigitPairs[at];
    p[1] = kDigitPairs[at + 1];
}

// Any value as FormatNumberField(width, 0, 1, value, true) writes it, into
// p[0, width): the decimal text of value, "-" first when negative, cut to
// its width rightmost characters or padded with '0' on the left.
void PutAnyField(char* p, size_t width, int32_t value) {
    // The magnitude in unsigned arithmetic, so that INT32_MIN has one too.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char* q = p + width;
    do {
        *--q = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && q != p);
    // The sign is the leftmost character: cut first when the digits fill the field.
    if (value < 0 && q != p) *--q = '-';
    while (q != p) *--q = '0';
}

// The same for the widths of the line, with the usual values (as many
// digits as the field or fewer) written by pairs.
template <size_t Width>
void PutField(char* p, int32_t value) {
    static_assert(Width == 2 || Width == 4 || Width == 5);
    constexpr int32_t kLimit = Width == 2 ? 100 : Width == 4 ? 10000 : 100000;
    if (value < 0 || value >= kLimit) return PutAnyField(p, Width, value);
    auto v = static_cast<uint32_t>(value);
    if constexpr (Width == 5) {
        *p++ = static_cast<char>('0' + v / 10000);
        v %= 10000;
    }
    if constexpr (Width >= 4) {
        PutPair(p, v / 100);
        p += 2;
        v %= 100;
    }
    PutPair(p, v);
}

// The state's text, whole: one character in the usual case.
size_t StateBytes(int32_t state) {
    if (state >= 0 && state <= 9) return 1;
    char text[kLongestState];
    return static_cast<size_t>(std::to_chars(text, text + sizeof text, state).ptr - text);
}

char* PutLine(char* p, const AttendanceValues& v, int32_t state) {
    std::copy(kLineStart.begin(), kLineStart.end(), p);
    PutField<5>(p + 4, v.userNumber);
    p[9] = ',';
    p += 10;
    if (state >= 0 && state <= 9)
        *p++ = static_cast<char>('0' + state);
    else
        p = std::to_chars(p, p + kLongestState, state).ptr;
    p[0] = ' ';
    PutField<4>(p + 1, v.year);
    p[5] = '/';
    PutField<2>(p + 6, v.month);
    p[8] = '/';
    PutField<2>(p + 9, v.day);
    p[11] = ' ';
    PutField<2>(p + 12, v.hour);
    p[14] = ':';
    PutField<2>(p + 15, v.minute);
    std::copy(kLineEnd.begin(), kLineEnd.end(), p + 17);
    return p + 22;
}

}  // namespace

InOutRule InOutRuleOf(const std::string& inOutMode) {
    if (inOutMode == kAlwaysIn) return InOutRule::AlwaysIn;
    if (inOutMode == kAlwaysOut) return InOutRule::AlwaysOut;
    return InOutRule::Standard;
}

void AppendRecordLines(std::string& out, std::span<const AttendanceValues> records,
                       InOutRule rule) {
    // The exact size first: only a state outside 0..9 (the Standard rule
    // passes such states on) makes a line longer.
    size_t bytes = records.size() * kLineBytes;
    if (rule == InOutRule::Standard)
        for (const AttendanceValues& v : records)
            bytes += StateBytes(StateUnder(rule, v.inOutState)) - 1;
    const size_t from = out.size();
    out.resize(from + bytes);
    char* p = out.data() + from;
    for (const AttendanceValues& v : records) p = PutLine(p, v, StateUnder(rule, v.inOutState));
}

}  // namespace aktarim
