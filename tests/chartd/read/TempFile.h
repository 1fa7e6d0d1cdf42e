#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace chartd::test {

// A file in the temporary directory ($TMPDIR, else the system's), removed when the object goes.
// Throws std::runtime_error when it cannot be made.
class TempFile {
public:
    TempFile()
    {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : P_tmpdir) + "/chartd-read-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error("cannot make a temporary file");
        close(fd);
        m_path = pattern;
    }
    // A temporary file holding these bytes.
    explicit TempFile(const std::string& bytes) : TempFile() { std::ofstream(m_path, std::ios::binary) << bytes; }
    ~TempFile() { std::remove(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return m_path; }

    // Everything the file holds now.
    std::string contents() const
    {
        std::ifstream file(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

private:
    std::string m_path;
};

}  // namespace chartd::test
