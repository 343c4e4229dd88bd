/*
 * Converts text between code page 1254, UTF-8 and UTF-16 in either byte order, and detects how a
 * file's bytes are encoded so they can be written back the same way. Every UTF-8 reading goes
 * through DecodeUtf8, which reports a malformed byte as -1 with length 1. Each caller therefore
 * steps over bad input one byte at a time and decides itself whether it becomes '?', U+FFFD or a
 * failed check. The 1254 mapping is a byte-to-code-point function plus a reverse map built once
 * from it. Strict integer parsing and character-counted helpers complete it.
 */
#include "core/Text.h"

#include <array>
#include <unordered_map>
#include <utility>

#include "core/Errors.h"

namespace aktarim {
namespace {

// 0x80..0x9F and the six Turkish letters that differ from Latin-1; the
// undefined bytes keep their own value as a C1 control.
constexpr std::array<char32_t, 32> kHigh80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178};

// Bytes below 0x80, and 0xA0-0xFF apart from the six listed, keep their own value as code point;
// only 0x80-0x9F go through the table, indexed 0-31.
constexpr char32_t ByteToCodePoint(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) return kHigh80[b - 0x80];
    switch (b) {
        case 0xD0:
            return 0x011E;  // Ğ
        case 0xDD:
            return 0x0130;  // İ
        case 0xDE:
            return 0x015E;  // Ş
        case 0xF0:
            return 0x011F;  // ğ
        case 0xFD:
            return 0x0131;  // ı
        case 0xFE:
            return 0x015F;  // ş
        default:
            return b;
    }
}

// Built on first use from 0x80-0xFF only, since callers copy ASCII bytes directly; a
// function-local static is initialized once, even under concurrent first calls.
const std::unordered_map<char32_t, unsigned char>& ReverseTable() {
    static const auto table = [] {
        std::unordered_map<char32_t, unsigned char> t;
        for (int b = 0x80; b < 0x100; ++b)
            t.emplace(ByteToCodePoint(static_cast<unsigned char>(b)), b);
        return t;
    }();
    return table;
}

// The range picks one to four bytes, with six payload bits per continuation byte. Example: U+011E
// gives 0xC0|0x04 and 0x80|0x1E, the bytes C4 9E.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 character at text[i]; returns its length (1 for a
// malformed byte, reported as cp = -1).
size_t DecodeUtf8(std::string_view text, size_t i, int64_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len = 0;
    char32_t value = 0;
    char32_t min = 0;
    // The lead byte sets the length, its payload bits and the smallest value that length may
    // carry; a smaller result is an overlong form. Example: C0 80 decodes to 0, below 0x80, and is
    // rejected.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, value = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, value = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, value = b0 & 0x07, min = 0x10000;
    } else {
        // Every failure consumes just one byte, so the caller resumes at the next byte, which may
        // start a valid character.
        cp = -1;
        return 1;
    }
    if (i + len > text.size()) {
        cp = -1;
        return 1;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            cp = -1;
            return 1;
        }
        value = (value << 6) | (b & 0x3F);
    }
    // Lead bytes F5-F7 pass the mask above but give values past U+10FFFF, which this rejects along
    // with encoded surrogates.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        cp = -1;
        return 1;
    }
    cp = value;
    return len;
}

// UTF-16 in either byte order to UTF-8. An unpaired surrogate or a lone
// last byte reads as U+FFFD and clears *whole.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool* whole) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    const auto unit = [&](size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (first << 8) | second : first | (second << 8));
    };
    bool clean = true;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        // A high surrogate is joined only when another unit follows and it is a low surrogate.
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A high surrogate with no low one after it, or a lone low surrogate, is written as U+FFFD
        // and marks the result not whole.
        const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
        clean = clean && !surrogate;
        AppendUtf8(out, surrogate ? kReplacement : u);
    }
    // An odd byte count leaves one byte the loop could not pair.
    if (i < bytes.size()) {
        AppendUtf8(out, kReplacement);
        clean = false;
    }
    if (whole != nullptr) *whole = clean;
    return out;
}

// Swaps the bytes of each 16-bit unit in place.
void SwapPairs(std::string& bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
}

// Pure ASCII reads the same as 1254 and as UTF-8, so only text with a byte of 0x80 or more needs
// the encoding decided.
bool HasMultiByteCharacter(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// Marks of UTF-32, which no reader of ours (nor Windows's) decodes.
constexpr std::string_view kUtf32LeMark{"\xFF\xFE\0\0", 4};
// The UTF-32 marks hold zero bytes, so their length is given explicitly; a view built from the
// literal alone would end at the first zero.
constexpr std::string_view kUtf32BeMark{"\0\0\xFE\xFF", 4};

}  // namespace

std::string Cp1254ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.push_back(c);
        else
            AppendUtf8(out, ByteToCodePoint(b));
    }
    return out;
}

// Each malformed UTF-8 byte is consumed on its own and becomes one '?'. Example: Ş, bytes C5 9E,
// decodes to U+015E, which the reverse map turns into 0xDE.
std::string Utf8ToCp1254(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto& reverse = ReverseTable();
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        int64_t cp = 0;
        i += DecodeUtf8(text, i, cp);
        auto it = cp < 0 ? reverse.end() : reverse.find(static_cast<char32_t>(cp));
        out.push_back(it == reverse.end() ? '?' : static_cast<char>(it->second));
    }
    return out;
}

std::string Utf16LeToUtf8(std::string_view bytes) { return Utf16ToUtf8(bytes, false, nullptr); }

std::string Utf8ToUtf16Le(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto put = [&](char32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (size_t i = 0; i < text.size();) {
        int64_t cp = 0;
        i += DecodeUtf8(text, i, cp);
        if (cp < 0) {
            put(0xFFFD);
        } else if (cp >= 0x10000) {
            const auto v = static_cast<char32_t>(cp - 0x10000);
            put(0xD800 + (v >> 10));
            put(0xDC00 + (v & 0x3FF));
        } else {
            put(static_cast<char32_t>(cp));
        }
    }
    return out;
}

std::string NotAnIntegerMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid integer value";
}

// Example: "-0042" loses its sign and zeros to "42" and gives -42; "+" or "" leave no digits and
// throw.
int32_t StrToInt(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Leading zeros do not count towards the length: "000000000123" is 123.
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    int64_t value = 0;
    // Ten digits fit in int64_t, so the loop below cannot overflow; the range check after the sign
    // admits -2147483648 but not 2147483648.
    if (digits.empty() || digits.size() > 10)
        throw AppError(ErrorKind::Conversion, NotAnIntegerMessage(text));
    for (char c : digits) {
        if (c < '0' || c > '9') throw AppError(ErrorKind::Conversion, NotAnIntegerMessage(text));
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        throw AppError(ErrorKind::Conversion, NotAnIntegerMessage(text));
    return static_cast<int32_t>(value);
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        int64_t cp = 0;
        i += DecodeUtf8(text, i, cp);
        if (cp < 0) return false;
    }
    return true;
}

// A malformed byte counts as one character.
size_t Utf8Length(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++n) {
        int64_t cp = 0;
        i += DecodeUtf8(text, i, cp);
    }
    return n;
}

// The cut always falls on a character boundary; 0 gives empty, more than the text holds gives the
// whole text.
std::string Utf8Left(std::string_view text, size_t characters) {
    size_t i = 0;
    for (size_t n = 0; n < characters && i < text.size(); ++n) {
        int64_t cp = 0;
        i += DecodeUtf8(text, i, cp);
    }
    return std::string(text.substr(0, i));
}

std::string Utf8CharAt(std::string_view text, size_t position) {
    // Positions start at 1, so 0 never names a character; a malformed byte is returned alone as
    // one character.
    if (position == 0) return {};
    size_t i = 0;
    for (size_t n = 1; i < text.size(); ++n) {
        int64_t cp = 0;
        const size_t len = DecodeUtf8(text, i, cp);
        if (n == position) return std::string(text.substr(i, len));
        i += len;
    }
    return {};
}

// Works on bytes: C0 controls and DEL are single bytes, while a UTF-8 C1 control is C2 followed by
// 0x80-0x9F, two bytes that give one blank. Example: "a\tb" becomes "a b".
std::string ControlsAsBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            out.push_back(' ');
        } else if (b == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.push_back(' ');  // U+0080..U+009F
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The result views the caller's text and lives only as long as it; bytes 0x80 and above, as in
// every multi-byte UTF-8 character, are never trimmed.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
}

}  // namespace aktarim

namespace aktarim {

// The branches are tried in order and the first match wins; encoding stays Cp1254 unless a branch
// sets it.
DecodedText DecodeFileText(std::string_view bytes) {
    DecodedText out;
    if (bytes.starts_with(kUtf16LeMark)) {
        // A UTF-32 LE mark starts like this one; Windows reads such a file as
        // UTF-16 LE, and so do we, but it cannot be written back.
        out.encoding = TextEncoding::Utf16Le;
        out.text = Utf16ToUtf8(bytes.substr(kUtf16LeMark.size()), false, &out.whole);
        if (bytes.starts_with(kUtf32LeMark)) out.whole = false;
    } else if (bytes.starts_with(kUtf16BeMark)) {
        out.encoding = TextEncoding::Utf16Be;
        out.text = Utf16ToUtf8(bytes.substr(kUtf16BeMark.size()), true, &out.whole);
    } else if (bytes.starts_with(kUtf8Mark)) {
        out.encoding = TextEncoding::Utf8WithBom;
        const std::string_view rest = bytes.substr(kUtf8Mark.size());
        // When the rest after the mark is malformed, the round trip through Utf8ToUtf16Le and back
        // turns each bad byte into its own U+FFFD.
        out.whole = IsValidUtf8(rest);
        // Malformed bytes read as U+FFFD, as a UTF-8 decoder gives them.
        out.text = out.whole ? std::string(rest) : Utf16LeToUtf8(Utf8ToUtf16Le(rest));
    } else if (HasMultiByteCharacter(bytes) && IsValidUtf8(bytes)) {
        // With no mark, text is UTF-8 only when it holds a non-ASCII byte and decodes cleanly;
        // plain ASCII falls to 1254, which keeps the same bytes.
        out.encoding = TextEncoding::Utf8;
        out.text = std::string(bytes);
    } else {
        // A UTF-32 BE mark starts with zero bytes that no branch above matches; the text is still
        // read as 1254 but marked not whole.
        out.whole = !bytes.starts_with(kUtf32BeMark);
        out.text = Cp1254ToUtf8(bytes);
    }
    return out;
}

std::string EncodeFileText(std::string_view text, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return std::string(text);
        case TextEncoding::Utf8WithBom:
            return std::string(kUtf8Mark).append(text);
        case TextEncoding::Utf16Le:
            return std::string(kUtf16LeMark) + Utf8ToUtf16Le(text);
        case TextEncoding::Utf16Be: {
            // UTF-16 BE is built as LE, then each unit's two bytes are swapped.
            std::string units = Utf8ToUtf16Le(text);
            SwapPairs(units);
            return std::string(kUtf16BeMark) + units;
        }
        case TextEncoding::Cp1254:
            break;
    }
    // Example: the text "Ã¼" becomes the 1254 bytes C3 BC, which also spell "ü" in UTF-8, so it
    // goes out as UTF-8 with its mark.
    std::string bytes = Utf8ToCp1254(text);
    // 1254 text that would read back as UTF-8 (its only byte that was not
    // valid UTF-8 is gone) would change its letters on the next reading:
    // such a text goes out as UTF-8 with its mark, which every reader takes
    // as it was meant.
    if (HasMultiByteCharacter(bytes) && IsValidUtf8(bytes))
        return std::string(kUtf8Mark).append(text);
    return bytes;
}

}  // namespace aktarim
