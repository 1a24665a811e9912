// Numbers from outside the editor -- a project, a score file, an import, the
// settings file -- held to the range their use can take where they enter: a
// NaN or an infinity drawn makes a coordinate the toolkit cannot take, and
// one sent to the engine a definition it refuses. A number that is not
// finite takes its field's default; a finite one outside its range the
// nearer end. Whoever holds numbers tells the user how many, in the words of
// held_numbers_notice.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace editor {

// Sets `value` to `fallback` when it is not finite, else clamps it to
// low..high; whether it changed (-0.0 kept where 0.0 is the end counts as
// unchanged).
template <class Number> bool hold_in_range(Number& value, Number low, Number high, Number fallback) {
    const Number kept = std::isfinite(value) ? std::clamp(value, low, high) : fallback;
    const bool changed = !(kept == value);
    value = kept;
    return changed;
}

// "{count} number(s) were not finite or out of range and were reset or
// clamped".
std::string held_numbers_notice(std::size_t count);

} // namespace editor
