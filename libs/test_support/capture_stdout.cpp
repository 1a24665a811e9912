/*
 * Points descriptor 1 at a temporary file while the body runs, flushing stdio before each switch
 * so that buffered text goes to the side it was written for.
 */
#include "test_support/capture_stdout.h"

#include "test_support/temp_dir.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace test_support {

std::string capture_stdout(const std::function<void()>& body) {
    TempDir dir;
    const std::string path = dir / "stdout";
    std::fflush(stdout);
    const int saved = dup(1);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 1);
    close(file);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return read_file(path);
}

} // namespace test_support
