#pragma once
// Program text is UTF-8; every file the program creates is code page 1254,
// and a file the user saved in another encoding keeps it (DecodeFileText).
#include <cstdint>
#include <string>
#include <string_view>

namespace aktarim {

// All 256 bytes map to a code point and back, so any file content survives a
// read/write cycle; the bytes 1254 leaves undefined map to the C1 controls.
std::string Cp1254ToUtf8(std::string_view bytes);
// A character that 1254 cannot hold becomes '?', as does a malformed UTF-8 byte.
std::string Utf8ToCp1254(std::string_view text);

// UTF-16 LE bytes (without their byte order mark) to UTF-8 and back. An
// unpaired surrogate or a lone last byte reads as U+FFFD; malformed UTF-8
// writes as U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);
std::string Utf8ToUtf16Le(std::string_view text);

// How a text file the user may have saved in any editor is stored: code page
// 1254, UTF-8 without or with its byte order mark, UTF-16 LE or BE with
// their mark.
enum class TextEncoding { Cp1254, Utf8, Utf8WithBom, Utf16Le, Utf16Be };

struct DecodedText {
    TextEncoding encoding = TextEncoding::Cp1254;
    std::string text;  // UTF-8, without the mark
    // False when the bytes could not be decoded whole (a mark of an encoding
    // we do not write, a lone byte or surrogate in UTF-16, malformed UTF-8
    // after its mark): text is then what the Windows reader would see, and
    // writing it back would lose what was there.
    bool whole = true;
};

// The mark decides (FF FE: UTF-16 LE, FE FF: UTF-16 BE, EF BB BF: UTF-8).
// Without one, a file that is valid UTF-8 and holds at least one multi-byte
// character is UTF-8 (it is almost never meant as 1254, and reading it so
// garbles every Turkish letter); anything else is code page 1254, which
// decodes every byte.
DecodedText DecodeFileText(std::string_view bytes);
// The bytes of text in an encoding, with its mark where it has one. Code
// page 1254 bytes that DecodeFileText would take for UTF-8 are written as
// UTF-8 with its mark instead, so that they read back as written.
std::string EncodeFileText(std::string_view text, TextEncoding encoding);

// Signed 32-bit decimal; anything else (the empty text too) throws
// AppError(Conversion, "'<text>' is not a valid integer value").
int32_t StrToInt(std::string_view text);
std::string NotAnIntegerMessage(std::string_view text);

// Well-formed UTF-8: no stray or missing continuation byte, no overlong form,
// no surrogate, nothing past U+10FFFF. The one decoder behind every function
// here, and behind the wire's check of the texts a terminal sends.
bool IsValidUtf8(std::string_view text);

// Length and prefix counted in characters, not bytes.
size_t Utf8Length(std::string_view text);
std::string Utf8Left(std::string_view text, size_t characters);
// The character at a 1-based position, empty when the text is shorter.
std::string Utf8CharAt(std::string_view text, size_t position);

// Every control character (C0, DEL, C1; a TAB or a line end too) as one
// blank: for a text put into a line whose fields a TAB separates.
std::string ControlsAsBlanks(std::string_view text);

// Removes leading and trailing blanks and control characters (bytes <= 0x20).
std::string_view TrimBlanks(std::string_view text);

}  // namespace aktarim
