#pragma once

#include <cstdint>
#include <span>
#include <string>

// A file that is replaced as a whole: its new contents go to a new file beside it, which is
// renamed over it only once complete and on disk, so that a reader (or a crash) sees either the
// earlier file or the whole new one, never a partial one.
class AtomicFile {
public:
    // Names the file by path, made absolute against the current folder (no extension is added).
    // Throws EFCreateError when path is empty or cannot be made absolute.
    explicit AtomicFile(const std::string& path);

    // The absolute name, as error messages show it.
    const std::string& name() const noexcept { return m_name; }

    // Writes contents as the file's whole new contents, creating the file or replacing the one
    // there. A link to a file is followed: the file it points to is replaced and the link
    // stays (a link that points to nothing is itself replaced by the file). A new file gets
    // the permissions of any newly created file (0666 less the umask, or what the folder's
    // default ACL says); a replaced one keeps its owner, group and permissions where the
    // system allows.
    // Throws EFCreateError 'Cannot create file "<absolute path>". <system description>' when the
    // file cannot be created: a folder that does not exist or cannot be written, a folder in the
    // way, a file there that is read-only (no write permission for anyone, which holds for every
    // user, root included) or that this user may not write. Throws EWriteError
    // 'Cannot write file "<absolute path>". <system description>' when writing fails after
    // creation (a full disk, the file size limit, an I/O error). On failure the earlier file is
    // left as it was and no new file remains.
    void replaceWith(std::span<const std::uint8_t> contents) const;

private:
    std::string m_name;
};
