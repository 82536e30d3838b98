#pragma once
// A private copy of a whole file in memory, read once.
//
// The engine keeps its weights in such a copy rather than in a mapping of
// the file: another model copied over the file, the file truncated or
// rewritten while Wordlark runs then changes nothing under the engine. (A
// mapping would lose its pages with the file's, and the next read of a
// weight would end the process with SIGBUS.) The memory is the process's own
// and read-only once filled; the kernel may back it with huge pages.
//
// Thread safety: bytes() may be read from any thread.

#include "common/Result.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <sys/stat.h>

namespace wordlark::engine {

class FileCopy {
public:
    // Reads `fd` (a regular file, described by `before` from fstat) from its
    // start to its end. Fails when the file ends early or changed while it
    // was read (size, modification or change time, identity).
    static Result<std::unique_ptr<FileCopy>, std::string> read(int fd, const struct stat& before);
    ~FileCopy();
    FileCopy(const FileCopy&) = delete;
    FileCopy& operator=(const FileCopy&) = delete;

    std::span<const std::byte> bytes() const { return {data_, size_}; }

private:
    FileCopy(std::byte* data, std::size_t size) : data_(data), size_(size) {}
    std::byte* data_;
    std::size_t size_;
};

}  // namespace wordlark::engine
