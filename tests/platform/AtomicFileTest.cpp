#include "AtomicFile.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Exception.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "glyphon-atomic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(m_dir))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static void writeFile(const fs::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static mode_t modeOf(const fs::path& path)
    {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    fs::path m_dir;
};

TEST_F(AtomicFileTest, NewFileGetsTheUsualPermissionsUnderEachUmask)
{
    struct Case {
        const char* name;
        mode_t umask;
        mode_t mode;
    };
    const Case cases[] = {
        {"the common umask", 022, 0644},
        {"group may read", 027, 0640},
        {"private", 077, 0600},
        {"none", 0, 0666},
        {"no write for anyone still gets written", 0222, 0444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = m_dir / c.name;
        const mode_t previous = ::umask(c.umask);
        AtomicFile(target.string()).replaceWith(bytesOf(c.name));
        ::umask(previous);
        EXPECT_EQ(readFile(target), c.name);
        EXPECT_EQ(modeOf(target), c.mode);
    }
    EXPECT_EQ(names().size(), std::size(cases));
}

TEST_F(AtomicFileTest, ReplacementIsANewFileWithTheEarlierOnesPermissions)
{
    const fs::path target = m_dir / "notes.txt";
    writeFile(target, std::string(100000, 'x'));
    ::chmod(target.c_str(), 0604);
    // A reader that opened the earlier file goes on reading it whole: it is replaced, not
    // rewritten in place.
    std::ifstream reader(target, std::ios::binary);

    AtomicFile(target.string()).replaceWith(bytesOf("short"));

    EXPECT_EQ(readFile(target), "short");
    EXPECT_EQ(modeOf(target), 0604u);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()),
              std::string(100000, 'x'));
    EXPECT_EQ(names(), std::vector<std::string>{"notes.txt"});
}

TEST_F(AtomicFileTest, EmptyContentsMakeAnEmptyFile)
{
    const fs::path target = m_dir / "empty";
    writeFile(target, "earlier contents");
    AtomicFile(target.string()).replaceWith({});
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(AtomicFileTest, NameIsAbsoluteAndAnEmptyPathIsRefused)
{
    const fs::path previous = fs::current_path();
    fs::current_path(m_dir);
    const AtomicFile relative("file");
    fs::current_path(previous);
    EXPECT_EQ(relative.name(), (m_dir / "file").string());

    try {
        AtomicFile empty("");
        ADD_FAILURE() << "an empty path was taken";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.message(), "Cannot create file \"\". No such file or directory");
    }
}

TEST_F(AtomicFileTest, FailureLeavesTheEarlierFileAndNothingElse)
{
    fs::create_directory(m_dir / "folder");
    writeFile(m_dir / "locked", "earlier contents");
    ::chmod((m_dir / "locked").c_str(), 0444);
    writeFile(m_dir / "big", "earlier contents");

    struct Case {
        const char* name;
        fs::path target;
        bool creating;       // EFCreateError, else EWriteError
        std::string reason;  // the system's words after the quoted name
        rlim_t sizeLimit = RLIM_INFINITY;
    };
    const Case cases[] = {
        {"read-only file", m_dir / "locked", true, "Permission denied"},
        {"folder in the way", m_dir / "folder", true, "Is a directory"},
        {"folder that does not exist", m_dir / "missing" / "file", true, "No such file or directory"},
        {"write past the file size limit", m_dir / "big", false, "File too large", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = fs::is_regular_file(c.target) ? readFile(c.target) : "";

        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = std::min(c.sizeLimit, previous.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        std::string message;
        bool creating = false;
        try {
            AtomicFile(c.target.string()).replaceWith(std::vector<std::uint8_t>(100000, 7));
            ADD_FAILURE() << "written";
        } catch (const EFCreateError& e) {
            message = e.message();
            creating = true;
        } catch (const EWriteError& e) {
            message = e.message();
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        EXPECT_EQ(creating, c.creating);
        EXPECT_EQ(message, std::string(c.creating ? "Cannot create" : "Cannot write") + " file \""
                               + c.target.string() + "\". " + c.reason);
        if (!before.empty()) {
            EXPECT_EQ(readFile(c.target), before);
        }
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"big", "folder", "locked"}));
    EXPECT_TRUE(fs::is_empty(m_dir / "folder"));
}

}  // namespace
