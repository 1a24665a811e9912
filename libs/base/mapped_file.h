// Reading a whole file through a read-only mapping of it.
//
// The file is opened as read_file opens it (base/read_file.h), within a
// limit: anything but a regular file, and a size over the limit, are
// refused before anything is mapped or read. The file is mapped privately
// at the size fstat gives when it is opened: its bytes are the kernel's
// cached pages of the file, looked at in place, so reading a big file this
// way writes no fresh memory of its own (a buffer read with read_file is a
// new allocation of the file's size, every page of it written). A file that
// reports no size (such as those in /proc) is read into memory as read_file
// would, up to the limit.
//
// The mapping shows the file as it is, not as it was: map only files that
// are replaced by a rename and never rewritten in place, such as the models
// of the models folder (an install moves each file into place) and copies
// written through write_file_atomically. Bytes a file gains after it was
// mapped are not seen. Of a file cut shorter under the mapping by another
// writer, a system call handed the lost pages (a write from them) fails with
// EFAULT, but a touch of them from this process ends it with SIGBUS: no
// library may catch that signal on its caller's behalf.
#pragma once

#include "base/io_error.h"
#include "base/read_file.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace base {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The file's bytes, valid as long as this object.
    std::string_view bytes() const { return mapping_ ? std::string_view(mapping_, size_) : read_; }

private:
    friend std::expected<MappedFile, IoError> map_file(const std::filesystem::path& path,
                                                       const FileLimit& limit);
    void unmap();

    const char* mapping_ = nullptr;
    std::size_t size_ = 0;
    // The bytes of a file that could not be mapped.
    std::string read_;
};

// The file at `path` within `limit`, mapped or read (see above); errors as
// read_file's.
std::expected<MappedFile, IoError> map_file(const std::filesystem::path& path, const FileLimit& limit);

} // namespace base
