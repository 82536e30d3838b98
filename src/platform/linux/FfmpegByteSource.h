#pragma once
// Where the FFmpeg demuxer reads its bytes from: a file opened by us (so a
// path is never taken for a URL and never reaches FFmpeg's protocols), or a
// block of memory (fuzzing, tests). Reads go through a small buffer, so a
// file is never held in memory as a whole.
//
// Thread safety: one source serves one decoding at a time.

#include "common/Result.h"
#include "platform/MediaReader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace wordlark::ffmpeg {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to `size` bytes from the current position. Returns how many
    // were copied, 0 at the end, or a negative AVERROR code.
    virtual int read(std::uint8_t* buffer, int size) = 0;
    // Moves to `offset` counted from `whence` (SEEK_SET, SEEK_CUR, SEEK_END).
    // Returns the new position or a negative AVERROR code.
    virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
    virtual std::int64_t size() const = 0;
};

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    int read(std::uint8_t* buffer, int size) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }

private:
    std::span<const std::uint8_t> bytes_;
    std::int64_t position_ = 0;
};

class FileByteSource final : public ByteSource {
public:
    // Opens a regular file for reading. Directories, pipes and devices are
    // refused (a pipe could block forever, a device could never end).
    static Result<std::unique_ptr<FileByteSource>, MediaError> open(const std::filesystem::path& file);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    int read(std::uint8_t* buffer, int size) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t size() const override { return size_; }

private:
    FileByteSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::int64_t size_;
};

}  // namespace wordlark::ffmpeg
