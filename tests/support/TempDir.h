/*
 * Tests get a private folder that lives as long as the TempDir object, plus file helpers that work
 * on exact bytes: binary streams leave CR LF untouched when reading, overwriting or appending, and
 * SplitLines cuts the bytes at each CR LF. Copying is deleted so only one object removes the
 * folder.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace aktarim::test {

class TempDir {
  public:
    TempDir() {
#ifdef _WIN32
        // No mkdtemp: a random name, created only when it is new.
        std::random_device random;
        // Up to 100 random names are tried. create_directory returns false for a name that already
        // exists, so the loop stops at the first folder this call created itself.
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() /
                                   ("aktarim-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) path_ = candidate.string();
        }
        if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
#else
        std::string pattern =
            (std::filesystem::temp_directory_path() / "aktarim-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and creates the folder, which is why pattern's
        // buffer is passed in and then kept as the path.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
#endif
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // For example, File("a.txt") gives path() + "/a.txt".
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The CR LF lines of a file's bytes; a last line without its end is marked.
inline void AppendAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

inline std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        // For example, "a\r\nb" gives "a", then "b<no CR LF>". Bytes ending in CR LF add no empty
        // last line, and empty bytes give no lines.
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace aktarim::test
