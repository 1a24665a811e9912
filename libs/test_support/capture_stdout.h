// What a piece of code writes on standard output, caught through file
// descriptor 1, so writes of every thread and of C stdio all land in it.
#pragma once

#include <functional>
#include <string>

namespace test_support {

// Everything written to file descriptor 1 while `body` runs; the descriptor
// is given back afterwards.
std::string capture_stdout(const std::function<void()>& body);

} // namespace test_support
