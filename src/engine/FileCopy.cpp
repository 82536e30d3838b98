#include "engine/FileCopy.h"

#include "common/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace wordlark::engine {
namespace {

constexpr std::size_t kChunk = std::size_t(8) << 20;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

Result<std::unique_ptr<FileCopy>, std::string> FileCopy::read(int fd, const struct stat& before) {
    if (before.st_size <= 0) return fail(std::string("the file is empty"));
    const std::size_t size = std::size_t(before.st_size);
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return fail(concat("not enough memory for the file (", std::strerror(errno), ")"));
    // Fewer TLB misses for the weights; only advice, ignored where unsupported.
    ::madvise(memory, size, MADV_HUGEPAGE);
    std::unique_ptr<FileCopy> copy(new FileCopy(static_cast<std::byte*>(memory), size));

    const std::string changed = "the file changed while it was read; try again";
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, copy->data_ + done, std::min(kChunk, size - done), off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(concat("the file could not be read (", std::strerror(errno), ")"));
        if (n == 0) return fail(std::string(changed));  // it was made shorter
        done += std::size_t(n);
    }
    struct stat after {};
    if (::fstat(fd, &after) != 0 || !sameFile(before, after)) return fail(std::string(changed));
    ::mprotect(memory, size, PROT_READ);
    return copy;
}

FileCopy::~FileCopy() { ::munmap(data_, size_); }

}  // namespace wordlark::engine
