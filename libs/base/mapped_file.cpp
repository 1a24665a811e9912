#include "base/mapped_file.h"

#include "base/descriptor_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

std::expected<MappedFile, IoError> map_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(io_error_from_errno(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return std::unexpected(io_error_from_errno(errno));
    }
    MappedFile file;
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (mapping != MAP_FAILED) {
            file.mapping_ = static_cast<const char*>(mapping);
            file.size_ = size;
            return file;
        }
    }
    auto bytes = read_all(fd.get());
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    file.read_ = std::move(*bytes);
    return file;
}

} // namespace base
