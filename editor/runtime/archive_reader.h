// What the archive extractions (runtime libraries, voice-model files) share of
// libarchive: the reader handle, its error as a value, and entry names decoded
// as UTF-8 whatever the process's locale.
#pragma once

#include "base/io_error.h"

#include <archive.h>

#include <locale.h>

#include <memory>

namespace editor::runtime {

struct ArchiveReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReaderDeleter>;

// The reader's last error: its errno-style number and its text.
inline base::IoError archive_error(archive* a) {
    const char* text = archive_error_string(a);
    return base::IoError{archive_errno(a), text != nullptr ? text : "archive read error"};
}

// libarchive decodes entry names through LC_CTYPE; in the "C" locale a UTF-8
// zip name comes back NULL. The calling thread reads under C.UTF-8 while the
// object lives and gets its own locale back afterwards. The C.UTF-8 locale is
// loaded once for the process (loading it maps the locale files each time) and
// kept to its end; threads may share it.
class Utf8NamesOnThisThread {
public:
    Utf8NamesOnThisThread() {
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        if (utf8 != locale_t{}) {
            previous_ = ::uselocale(utf8);
        }
    }
    ~Utf8NamesOnThisThread() {
        if (previous_ != locale_t{}) {
            ::uselocale(previous_);
        }
    }
    Utf8NamesOnThisThread(const Utf8NamesOnThisThread&) = delete;
    Utf8NamesOnThisThread& operator=(const Utf8NamesOnThisThread&) = delete;

private:
    locale_t previous_{};
};

} // namespace editor::runtime
