#pragma once
// The record line written straight into a buffer: integer digits, no double,
// no temporary string per field. It gives the same bytes as RecordLine
// (core/Transfer.h), which builds each field through FormatNumberField, for
// every value, odd ones included: a negative number keeps its sign as a
// character of the field, a number wider than its field keeps its rightmost
// characters, and a state outside 0..9 is written whole and shifts the rest
// of the line.
#include <cstdint>
#include <span>
#include <string>

#include "core/TerminalLink.h"

namespace aktarim {

// A device's in/out mode as the state it writes: the mode's text compared
// once per device, not once per record.
enum class InOutRule : uint8_t {
    Standard,   // the terminal's state: 0, 2, 4 in (1); 1, 3, 5 out (0); others as they are
    AlwaysIn,   // "Her Zaman Giriş": 1
    AlwaysOut,  // "Her Zaman Çıkış": 0
};

// Exact, case-sensitive text: anything but the two "always" modes is Standard.
InOutRule InOutRuleOf(const std::string& inOutMode);

// The state written for a terminal state under the rule.
constexpr int32_t StateUnder(InOutRule rule, int32_t terminalState) {
    switch (rule) {
        case InOutRule::AlwaysIn:
            return 1;
        case InOutRule::AlwaysOut:
            return 0;
        case InOutRule::Standard:
            break;
    }
    if (terminalState >= 0 && terminalState <= 5) return terminalState % 2 == 0 ? 1 : 0;
    return terminalState;
}

// Appends the line of each record, CR LF after each, to out.
void AppendRecordLines(std::string& out, std::span<const AttendanceValues> records, InOutRule rule);

}  // namespace aktarim
