/*
 * Presents a file's bytes as one view, backed by a private mapping or by a string in memory.
 * map_file opens the file, tries mmap and otherwise reads it into read_. A non-null mapping_ marks
 * the mapped case and is owned by exactly one object, whose unmap releases it.
 */
#include "base/mapped_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace base {

MappedFile::~MappedFile() {
    unmap();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)), size_(std::exchange(other.size_, 0)),
      read_(std::move(other.read_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this test a self-move would unmap the very bytes it is meant to keep.
    if (this != &other) {
        unmap();
        mapping_ = std::exchange(other.mapping_, nullptr);
        size_ = std::exchange(other.size_, 0);
        read_ = std::move(other.read_);
    }
    return *this;
}

void MappedFile::unmap() {
    if (mapping_) {
        ::munmap(const_cast<char*>(mapping_), size_);
        mapping_ = nullptr;
        size_ = 0;
    }
}

std::expected<MappedFile, IoError> map_file(const std::filesystem::path& path, const FileLimit& limit) {
    auto opened = open_within(path, limit);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    MappedFile file;
    // mmap refuses a length of zero, so such a file goes to the read below. A mapping outlives its
    // descriptor, so opened need not be kept.
    if (opened->size > 0) {
        const auto size = static_cast<std::size_t>(opened->size);
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, opened->fd.get(), 0);
        if (mapping != MAP_FAILED) {
            file.mapping_ = static_cast<const char*>(mapping);
            file.size_ = size;
            return file;
        }
    }
    // What cannot be mapped is read, as read_file reads it: held to the
    // limit whatever size it reported.
    auto bytes = read_opened(*opened, limit);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    file.read_ = std::move(*bytes);
    return file;
}

} // namespace base
