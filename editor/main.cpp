// velmora: the editor's entry point.
#include "base/version.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("velmora %.*s\n", static_cast<int>(base::kVersion.size()), base::kVersion.data());
            return 0;
        }
    }
    std::printf("velmora %.*s\n", static_cast<int>(base::kVersion.size()), base::kVersion.data());
    return 0;
}
