// quillstone: the engine's command line.
#include "base/version.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("quillstone %.*s\n", static_cast<int>(base::kVersion.size()), base::kVersion.data());
            return 0;
        }
    }
    std::fprintf(stderr, "quillstone: rendering is not available in this build yet\n");
    return 1;
}
