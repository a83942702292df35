// The kernel's files are read only when they are what they should be, and only so far.
#include "platform/procfs/HostFiles.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Owns a fresh directory for one test case and removes it with its contents on leaving the scope,
// also when a REQUIRE ends the case early by throwing.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable string
        // and not a literal.
        std::string pattern = (fs::temp_directory_path() / "zelnor-hostfiles-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

void writeFile(const fs::path& file, const std::string& text)
{
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the caller reads it back.
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace

TEST_CASE("a system file is read only when it is a regular file of sensible size")
{
    TempDir tmp;
    // A file of exactly this length must still be read whole, while one more byte makes the read
    // fail instead of returning a shortened text.
    const std::string atCap(procfs::hostfiles::kReadCap, 'x');
    writeFile(tmp.path / "regular", "MemTotal: 1 kB\n");
    writeFile(tmp.path / "empty", "");
    writeFile(tmp.path / "at-cap", atCap);
    writeFile(tmp.path / "huge", atCap + "x");
    REQUIRE(::mkfifo((tmp.path / "fifo").c_str(), 0600) == 0); // no writer: a plain read would wait for ever
    fs::create_directory(tmp.path / "folder");
    struct Row {
        const char* name;
        std::string path;
        std::optional<std::string> expected;
    };
    // An empty regular file gives an empty string, but /dev/null gives no value: the kind of file
    // decides, not the number of bytes it yields.
    const Row rows[] = {
        {"regular", (tmp.path / "regular").string(), "MemTotal: 1 kB\n"},
        {"empty", (tmp.path / "empty").string(), ""},
        {"exactly the cap", (tmp.path / "at-cap").string(), atCap},
        {"one byte over the cap", (tmp.path / "huge").string(), std::nullopt},
        {"FIFO", (tmp.path / "fifo").string(), std::nullopt},
        {"endless device", "/dev/zero", std::nullopt},
        {"empty device", "/dev/null", std::nullopt},
        {"folder", (tmp.path / "folder").string(), std::nullopt},
        {"missing", (tmp.path / "missing").string(), std::nullopt},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        CHECK(procfs::hostfiles::read(row.path) == row.expected);
    }
    // The kernel's own files, which say they are empty, are read whole.
    const auto meminfo = procfs::hostfiles::read("/proc/meminfo");
    REQUIRE(meminfo.has_value());
    CHECK(meminfo->starts_with("MemTotal:"));
}

TEST_CASE("a system file is written only when it is a regular file")
{
    TempDir tmp;
    writeFile(tmp.path / "regular", "0\n");
    REQUIRE(::mkfifo((tmp.path / "fifo").c_str(), 0600) == 0);
    CHECK(procfs::hostfiles::write((tmp.path / "regular").string(), "1000\n"));
    CHECK(procfs::hostfiles::read((tmp.path / "regular").string()) == std::optional<std::string>("1000\n"));
    // Nobody has the FIFO open for reading, so a plain blocking open for writing would hang here;
    // the call has to come back with a failure.
    CHECK_FALSE(procfs::hostfiles::write((tmp.path / "fifo").string(), "1000\n"));
    CHECK_FALSE(procfs::hostfiles::write("/dev/null", "1000\n"));
    CHECK_FALSE(procfs::hostfiles::write((tmp.path / "missing").string(), "1000\n"));
}
