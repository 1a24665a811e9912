// A visitor made of lambdas, one per alternative:
// std::visit(base::Overloaded{[](int) {...}, [](const std::string&) {...}}, value).
#pragma once

namespace base {

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

} // namespace base
