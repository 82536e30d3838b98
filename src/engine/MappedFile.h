#pragma once
// A whole file mapped read-only into memory for the lifetime of the object.

#include "common/Result.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace wordlark::engine {

class MappedFile {
public:
    // Maps a regular, non-empty file; the pages are read in ahead.
    static Result<std::unique_ptr<MappedFile>, std::string> open(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::byte> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::byte* data, std::size_t size) : data_(data), size_(size) {}
    const std::byte* data_;
    std::size_t size_;
};

}  // namespace wordlark::engine
