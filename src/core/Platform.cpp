/*
 * Bridges platform differences in console output, command-line arguments, local time, folder tests
 * and paths. On Windows, text moves between UTF-8 and UTF-16: PrepareConsole sets the console
 * output code page to UTF-8 and gives std::cout and std::cerr Utf8StreamBuffer objects, which pass
 * only whole UTF-8 sequences (cut by WholeUtf8Length) to WriteConsoleW. At exit it puts back
 * whatever it changed. Utf8Arguments keeps the argument texts and a matching list of pointers into
 * them. On other systems the POSIX calls are used, and PrepareConsole does nothing.
 */
#include "core/Platform.h"

#include <cstdlib>
#include <iostream>

#include "core/Errors.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <io.h>
#include <shellapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace aktarim {

#ifdef _WIN32

// Two calls: the first, with no buffer, returns the length; the second fills it.
// MB_ERR_INVALID_CHARS makes malformed UTF-8 return 0, which throws. Empty input returns early
// because a zero length would also return 0.
std::wstring WidePath(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int count =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (count <= 0) throw AppError(ErrorKind::Io, "Invalid file name");
    std::wstring wide(static_cast<size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), count);
    return wide;
}

// Without an error flag, a failed conversion yields an empty string instead of throwing.
std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(count > 0 ? count : 0), '\0');
    if (count > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

std::tm LocalTime(std::time_t t) {
    std::tm local{};
    ::localtime_s(&local, &t);
    return local;
}

bool StandardOutputIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

bool IsFolder(const std::string& path) {
    try {
        const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    } catch (const AppError&) {
        return false;
    }
}

namespace {

// These live at namespace scope because std::atexit takes only captureless lambdas, which cannot
// hold state.
UINT previousOutputCodePage = 0;
std::streambuf* previousOutput = nullptr;
std::streambuf* previousError = nullptr;

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// Whole UTF-8 text to the console as UTF-16; a malformed byte shows as U+FFFD.
void WriteToConsole(HANDLE console, std::string_view utf8) {
    if (utf8.empty()) return;
    const int size = static_cast<int>(utf8.size());
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (count <= 0) return;
    std::wstring wide(static_cast<size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), count);
    const wchar_t* next = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    // WriteConsoleW may write fewer characters than asked. The loop stops on failure or when
    // nothing is written, so it cannot spin.
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteConsoleW(console, next, left, &written, nullptr) || written == 0) return;
        next += written;
        left -= written;
    }
}

}  // namespace

void PrepareConsole() {
    // For anything written through C's stdio. The console keeps its code page
    // after the program ends, so the one the user had (often 857 in Turkish
    // Windows) is put back on the way out.
    previousOutputCodePage = ::GetConsoleOutputCP();
    if (previousOutputCodePage != 0 && previousOutputCodePage != CP_UTF8 &&
        ::SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { ::SetConsoleOutputCP(previousOutputCodePage); });

    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    // They are static so they outlive this call. The restoring handler is registered after they
    // are built, so it runs before they are destroyed.
    static Utf8StreamBuffer consoleOutput(
        [output](std::string_view text) { WriteToConsole(output, text); });
    static Utf8StreamBuffer consoleError(
        [error](std::string_view text) { WriteToConsole(error, text); });
    // Only a real console gets the new buffer. A redirected stream keeps its own buffer and gets
    // the bytes unchanged.
    if (IsConsole(output)) previousOutput = std::cout.rdbuf(&consoleOutput);
    if (IsConsole(error)) previousError = std::cerr.rdbuf(&consoleError);
    // The standard streams are flushed after static objects are gone: they
    // get their own buffers back first.
    if (previousOutput != nullptr || previousError != nullptr)
        std::atexit([] {
            if (previousOutput != nullptr) std::cout.rdbuf(previousOutput);
            if (previousError != nullptr) std::cerr.rdbuf(previousError);
        });
}

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) texts_.push_back(Utf8FromWide(wide[i]));
        ::LocalFree(wide);
    } else {
        // If the wide command line cannot be split, the arguments are kept as main received them.
        texts_.assign(argv, argv + argc);
    }
    // The pointers point into texts_, so they stay valid only while those strings are unchanged.
    for (auto& text : texts_) pointers_.push_back(text.data());
}

#else

std::tm LocalTime(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PrepareConsole() {}

Utf8Arguments::Utf8Arguments(int argc, char** argv) : texts_(argv, argv + argc) {
    for (auto& text : texts_) pointers_.push_back(text.data());
}

#endif

// For example, "\xE2\x82" steps back to start 1, finds lead 0xE2 (length 3) with only 2 bytes
// present, and returns 0. With "\xAC" added it returns 3. An invalid lead counts as length 1 and
// passes.
size_t WholeUtf8Length(std::string_view text) {
    // Back over at most three continuation bytes to the last lead byte.
    size_t start = text.size();
    for (int back = 0; back < 3 && start > 0; ++back) {
        if ((static_cast<unsigned char>(text[start - 1]) & 0xC0) != 0x80) break;
        --start;
    }
    // Only continuation bytes remain, so no later byte can complete them, and all are passed on.
    if (start == 0) return text.size();
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xC2 && lead <= 0xDF ? 2
                                                         : 1;
    const size_t have = text.size() - (start - 1);
    return have < length ? start - 1 : text.size();
}

Utf8StreamBuffer::int_type Utf8StreamBuffer::overflow(int_type c) {
    // An EOF call carries no character; not_eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    Pass();
    return c;
}

std::streamsize Utf8StreamBuffer::xsputn(const char* text, std::streamsize count) {
    pending_.append(text, static_cast<size_t>(count));
    Pass();
    return count;
}

void Utf8StreamBuffer::Pass() {
    const size_t whole = WholeUtf8Length(pending_);
    // The bytes of an incomplete sequence stay pending until the rest arrive.
    if (whole == 0) return;
    writer_(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
}

std::filesystem::path PathFromUtf8(const std::string& utf8) {
    // Building the path from u8string makes it read the bytes as UTF-8 rather than in the narrow
    // native encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace aktarim
