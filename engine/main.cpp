// quillstone: the engine's command line.
#include "base/version.h"

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // A write to a peer that has gone is an error value (EPIPE), never a signal.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("quillstone %.*s\n", static_cast<int>(base::kVersion.size()), base::kVersion.data());
            return 0;
        }
    }
    std::fprintf(stderr, "quillstone: rendering is not available in this build yet\n");
    return 1;
}
