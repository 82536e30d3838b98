/*
 * Reads, replaces and locks files through POSIX calls, turning errno into results that callers can
 * act on. Reading checks the opened descriptor, then collects bytes up to a limit. Writing first
 * follows symbolic links, fills a temporary file beside the target and renames it into place, so a
 * reader sees either the old contents or the new. The cleanup of leftover temporary files resolves
 * links the same way and relies on the same name pattern, so the two must change together.
 */
#include "platform/linux/FileUtil.h"

#include "common/Time.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wordlark {

namespace {
std::string errnoText() { return std::strerror(errno); }
}  // namespace

Result<std::string, FileReadError> readStoredFile(const std::filesystem::path& path, std::size_t maxBytes) {
    using Kind = FileReadError::Kind;
    auto failure = [](Kind kind, std::string why) { return fail(FileReadError{kind, std::move(why)}); };
    auto kindOf = [](int error) {
        // ENOTDIR means that a parent in the path is a file, so nothing can exist below it.
        if (error == ENOENT || error == ENOTDIR) return Kind::missing;
        if (error == EACCES || error == EPERM) return Kind::denied;
        return Kind::failed;
    };
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, since later calls may overwrite errno.
        int error = errno;
        return failure(kindOf(error), errnoText());
    }
    struct stat st {};
    // Checks the open descriptor rather than the path, so the file examined is the one read even
    // if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0) {
        int error = errno;
        auto why = errnoText();
        close(fd);
        return failure(kindOf(error), std::move(why));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return failure(Kind::notRegular, S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
    }
    auto tooLarge = [&] {
        close(fd);
        // The shift turns bytes into whole MiB: the default limit of 67108864 gives 64.
        return failure(Kind::tooLarge, "larger than " + std::to_string(maxBytes >> 20) + " MiB");
    };
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return tooLarge();
    std::string content;
    // The size is only a hint for the allocation; the loop reads until the end of the file,
    // whatever fstat reported.
    content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            auto why = errnoText();
            close(fd);
            return failure(error == EACCES || error == EPERM ? Kind::denied : Kind::failed, std::move(why));
        }
        if (n == 0) break;
        // Tested before appending, so content never exceeds maxBytes; a file of exactly maxBytes
        // is accepted.
        if (content.size() + static_cast<std::size_t>(n) > maxBytes) return tooLarge();  // grew meanwhile
        content.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return content;
}

Result<std::string, Error> readWholeFile(const std::filesystem::path& path) {
    auto content = readStoredFile(path);
    if (!content) return fail(Error::failed(content.error().message));
    return std::move(content.value());
}

std::filesystem::path resolveSymlinks(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    std::error_code ec;
    // As many links as the kernel follows (MAXSYMLINKS); a longer chain is
    // written over as it is and the rename fails or replaces the last link.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(current, ec); ++hops) {
        auto target = std::filesystem::read_symlink(current, ec);
        if (ec) break;
        // A link /a/b/p.json to ../c/p.json becomes /a/b/../c/p.json; the ".." is left for the
        // file system to resolve.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current;
}

bool fileExists(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows links, so a dangling link counts as absent, as does a path that cannot be
    // examined.
    return stat(path.c_str(), &st) == 0;
}

Result<Ok, Error> writeFileAtomically(const std::filesystem::path& linkOrFile, const std::string& content,
                                      mode_t mode, bool createFolders) {
    const std::filesystem::path path = resolveSymlinks(linkOrFile);
    auto failure = [](std::string why) { return fail(Error::failed(std::move(why))); };
    if (createFolders) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return failure(ec.message());
    }

    // The temporary file is in the target's folder because rename cannot move a file across file
    // systems.
    std::string temp = path.string() + ".tmp-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return failure(errnoText());
    fchmod(fd, mode);
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto why = errnoText();
            close(fd);
            unlink(temp.c_str());
            return failure(why);
        }
        // write may accept fewer bytes than asked; with 10 left and 4 taken, the next round sends
        // the remaining 6.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The contents must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (fsync(fd) != 0 || close(fd) != 0) {
        auto why = errnoText();
        unlink(temp.c_str());
        return failure(why);
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        auto why = errnoText();
        unlink(temp.c_str());
        return failure(why);
    }
    // Makes the new name itself durable. Errors are ignored here because the file has already been
    // replaced.
    int dir = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return Ok{};
}

FileLock::FileLock(const std::filesystem::path& lockFile) {
    std::error_code ec;
    std::filesystem::create_directories(lockFile.parent_path(), ec);
    fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd_ < 0) {
        error_ = "cannot open the lock file " + lockFile.string() + ": " + errnoText();
        return;
    }
    int result;
    // Waits for as long as another holder keeps the lock; a signal that interrupts the wait just
    // starts it again.
    while ((result = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        error_ = "cannot lock " + lockFile.string() + ": " + errnoText();
        close(fd_);
        // Makes locked() false and keeps the destructor from closing the descriptor a second time.
        fd_ = -1;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

std::filesystem::path asidePathFor(const std::filesystem::path& file, std::string_view tag) {
    auto stamp = iso8601Now();
    // Drops the colons from the time, so 12:30:05 becomes 123005.
    std::erase(stamp, ':');
    auto base = file.string() + "." + std::string(tag) + "-" + stamp;
    std::filesystem::path candidate = base;
    for (int n = 2; fileExists(candidate); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

int removeStaleTemporaryFiles(const std::filesystem::path& linkOrFile) {
    const std::filesystem::path path = resolveSymlinks(linkOrFile);
    // For preferences.json the prefix is "preferences.json.tmp-", which leaves the file itself,
    // its lock and its set-aside copies alone.
    const std::string prefix = path.filename().string() + ".tmp-";
    int removed = 0;
    std::error_code ec;
    // If the folder cannot be opened, the error code makes this an empty range and the result is
    // 0.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        if (!entry.path().filename().string().starts_with(prefix)) continue;
        if (std::filesystem::remove(entry.path(), ec)) ++removed;
    }
    return removed;
}

std::filesystem::path lockPathFor(const std::filesystem::path& file) {
    auto lock = file;
    // Appends to the whole name instead of replacing the extension: preferences.json gives
    // preferences.json.lock.
    lock += ".lock";
    return lock;
}

}  // namespace wordlark
