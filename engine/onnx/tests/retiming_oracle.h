// An independent Python reading of t.bin's retiming of a label file, shared
// by the tests that compare retimed labels with it.
#pragma once

namespace engine::onnx::kit {

// The retiming rule, read independently: t.bin gives -0.1 x the duration for
// every label of a sung phrase, 0 elsewhere; boundary i+1 =
// max(start[i+1] + c[i+1], new start[i] + 0.01) seconds, rounded to whole
// milliseconds (ties to even), in 100 ns units; a last label left with no
// length gets 10 ms. Prints "start end" per label.
inline constexpr const char* kRetimingOracle = R"(
import sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
starts = [int(r[0]) for r in rows]
ends = [int(r[1]) for r in rows]
sung = [not (r[2].split('-')[1].split('+')[0] in ('pau', 'sil')) for r in rows]
import numpy as np
corr = [float(np.float32(np.float32((e - s) / 1e7) * np.float32(-0.1))) if v else 0.0
        for s, e, v in zip(starts, ends, sung)]
new_starts = [starts[0]]
new_ends = list(ends)
for i in range(len(rows) - 1):
    b = max(starts[i + 1] / 1e7 + corr[i + 1], new_starts[i] / 1e7 + 0.01)
    ticks = round(b * 1000) * 10000
    new_ends[i] = ticks
    new_starts.append(ticks)
if new_ends[-1] <= new_starts[-1]:
    new_ends[-1] = new_starts[-1] + 100000
for s, e in zip(new_starts, new_ends):
    print(s, e)
)";

} // namespace engine::onnx::kit
