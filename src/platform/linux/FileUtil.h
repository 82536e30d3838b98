#pragma once
// Small POSIX file helpers shared by the Linux backends.

#include "common/Error.h"
#include "common/Result.h"

#include <filesystem>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace wordlark {

// The most a stored file (preferences, synced settings) may hold; a larger
// one is not read.
inline constexpr std::size_t kMaxStoredFileBytes = 64u << 20;

// Why readStoredFile could not read a file.
struct FileReadError {
    enum class Kind {
        missing,     // nothing there (or a folder on the way is missing)
        notRegular,  // a folder, FIFO, socket or device: never opened for reading
        tooLarge,    // more than the limit
        denied,      // no permission
        failed,      // any other error of the file system (EIO, ELOOP…)
    };
    Kind kind;
    std::string message;
};

// The whole of a regular file as bytes (through symbolic links), or why
// not. Opens with O_NONBLOCK and reads only regular files, so a FIFO or a
// device in the file's place never blocks the caller.
Result<std::string, FileReadError> readStoredFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes = kMaxStoredFileBytes);

// The whole file as bytes, or why it cannot be read (readStoredFile).
Result<std::string, Error> readWholeFile(const std::filesystem::path& path);

// Where a write to `path` lands: the final target of a chain of symbolic
// links (a relative link is taken from its own folder), or `path` itself.
std::filesystem::path resolveSymlinks(const std::filesystem::path& path);

bool fileExists(const std::filesystem::path& path);

// Writes `content` to a temporary file beside `path`, fsyncs it, renames it
// over `path` and fsyncs the folder. When `path` is a symbolic link (a
// dotfile manager's), the target is replaced that way and the link stays. Creates missing parent folders unless
// told not to (a synced folder that is missing is an unmounted share, not a
// folder to make). The file gets `mode` (before the umask). Fails with why
// the file could not be written; the file is then as it was.
Result<Ok, Error> writeFileAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode,
                                      bool createFolders = true);

// An exclusive advisory lock (flock) on a lock file, held for the object's
// lifetime. Serialises read-modify-write cycles between processes. When the
// lock file cannot be opened or locked, locked() is false and error() says
// why: the caller must not go on as if it held the lock.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& lockFile);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// A path beside `file` that does not exist yet, for keeping something aside:
// "<file>.<tag>-<UTC time>", with "-2", "-3"… appended when taken.
std::filesystem::path asidePathFor(const std::filesystem::path& file, std::string_view tag);

// Removes the temporary files that writeFileAtomically leaves beside `path`
// when its process dies mid-write. Only safe while holding the file's lock
// (every writer holds it while its temporary file exists). Returns how many.
int removeStaleTemporaryFiles(const std::filesystem::path& path);

std::filesystem::path lockPathFor(const std::filesystem::path& file);

}  // namespace wordlark
