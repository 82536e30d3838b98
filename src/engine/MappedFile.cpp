/*
 * Maps a file after checking that it is regular and not empty, and reports each failure as a
 * message with the path. The descriptor is closed on every path, since a mapping stays valid
 * without it; the destructor then only has to unmap.
 */
#include "engine/MappedFile.h"

#include "common/Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wordlark::engine {

Result<std::unique_ptr<MappedFile>, std::string> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(concat("cannot open ", path.string(), ": ", std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close() may overwrite errno, so the cause is saved first.
        const int error = errno;
        ::close(fd);
        return fail(concat("cannot read ", path.string(), ": ", std::strerror(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(concat(path.string(), " is not a regular file"));
    }
    // mmap refuses a length of zero, so an empty file gets its own message here.
    if (info.st_size <= 0) {
        ::close(fd);
        return fail(concat(path.string(), " is empty"));
    }
    const std::size_t size = std::size_t(info.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    const int error = errno;
    ::close(fd);
    if (data == MAP_FAILED) return fail(concat("cannot map ", path.string(), ": ", std::strerror(error)));
    return std::unique_ptr<MappedFile>(new MappedFile(static_cast<const std::byte*>(data), size));
}

MappedFile::~MappedFile() { ::munmap(const_cast<std::byte*>(data_), size_); }

}  // namespace wordlark::engine
