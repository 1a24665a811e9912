// Studio protocol frame streams, read the way the server reads requests and
// the editor reads events: the first byte picks which, the rest is the stream.
// A frame that does not decode leaves the stream aligned, so reading goes on.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "studio_protocol/framing.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

template <class Record> void read_every_frame(int fd) {
    // A small buffer makes frames straddle refills.
    studio_protocol::BufferedReader in(fd, 64, false);
    for (;;) {
        auto frame = studio_protocol::read_frame<Record>(in);
        if (frame && !frame->has_value()) {
            return; // clean end
        }
        if (!frame && frame.error().kind != studio_protocol::ProtocolError::Kind::Payload) {
            return; // the stream is no longer aligned to frames
        }
    }
}

} // namespace

int fuzz_studio_frames(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    int fd = ::memfd_create("studio-frames", MFD_CLOEXEC);
    fuzz::require(fd >= 0, "memfd_create");
    fuzz::require(::write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1), "the stream is written");
    ::lseek(fd, 0, SEEK_SET);
    if (data[0] % 2 == 0) {
        read_every_frame<studio_protocol::Request>(fd);
    } else {
        read_every_frame<studio_protocol::Event>(fd);
    }
    ::close(fd);
    return 0;
}
