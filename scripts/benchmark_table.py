#!/usr/bin/python3
"""Prints one table from the JSON reports of a benchmark run.

    benchmark_table.py RESULTS_DIR

RESULTS_DIR holds NAME.json (the program's --benchmark_out report, made with
--benchmark_repetitions) and NAME.status (the program's exit status) for each
benchmark program that ran. A row per benchmark: its goal, the median of its
repetitions and whether the median meets the goal. A benchmark states its goal
with user counters:

  goal_ms        upper bound in ms on the median real time per iteration
  goal_min_MBps  lower bound on the median bytes_per_second (1 MB = 10^6 bytes)
  goal_max_ratio upper bound on the median of its own "ratio" counter

A family registered with Complexity(oN) gets one more row, the growth of its
cost per item: the median time per item at the family's largest argument over
that at its smallest. Its goal is the counter

  goal_max_growth upper bound on that growth (1.1: at most 10 % more per item)

A benchmark that reported an error, or a program that exited with a status
other than 0 or left no report, is listed as failed. The exit status is 1 when
any row failed or missed its goal.
"""

import json
import pathlib
import sys

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def fmt_ms(ms):
    if ms >= 100:
        return f"{ms:.0f} ms"
    if ms >= 1:
        return f"{ms:.2f} ms"
    return f"{ms * 1e3:.1f} µs"


def judge(median):
    """Goal text, measured text and verdict for a median aggregate."""
    ms = median["real_time"] * TO_MS[median.get("time_unit", "ns")]
    if "goal_ms" in median:
        goal = median["goal_ms"]
        return f"≤ {fmt_ms(goal)}", fmt_ms(ms), "met" if ms <= goal else "NOT MET"
    if "goal_min_MBps" in median:
        goal = median["goal_min_MBps"]
        mbps = median.get("bytes_per_second", 0.0) / 1e6
        return f"≥ {goal:g} MB/s", f"{mbps:.1f} MB/s", "met" if mbps >= goal else "NOT MET"
    if "goal_max_ratio" in median:
        goal = median["goal_max_ratio"]
        ratio = median.get("ratio", float("inf"))
        return f"ratio ≤ {goal:g}", f"ratio {ratio:.2f}", "met" if ratio <= goal else "NOT MET"
    return "-", fmt_ms(ms), "no goal"


def growth_row(program, name, members):
    """The per-item growth row of a complexity family from its (n, median) members."""
    members = sorted(members)
    if len(members) < 2:
        return (f"{program}/{name}", "-", "no result", "FAILED")
    (n_low, low), (n_high, high) = members[0], members[-1]
    per_item = lambda n, median: median["real_time"] * TO_MS[median.get("time_unit", "ns")] / n
    growth = per_item(n_high, high) / per_item(n_low, low)
    measured = f"×{growth:.2f} per item, {n_low:,} → {n_high:,}"
    goal = high.get("goal_max_growth")
    if goal is None:
        return (f"{program}/{name}", "-", measured, "no goal")
    return (f"{program}/{name}", f"growth ≤ ×{goal:g}", measured, "met" if growth <= goal else "NOT MET")


def rows_of(program, report):
    """The table rows of one program's report, in the report's order."""
    medians = {}
    errors = {}
    order = []
    families = {}  # complexity family name -> family_index
    for entry in report.get("benchmarks", []):
        name = entry.get("run_name", entry["name"])
        if entry.get("aggregate_name") in ("BigO", "RMS"):
            families.setdefault(name, entry.get("family_index"))
            continue
        if name not in order:
            order.append(name)
        if entry.get("error_occurred"):
            errors.setdefault(name, entry.get("error_message", "error"))
        elif entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median":
            medians[name] = entry
        elif entry.get("run_type") == "iteration" and name not in medians:
            # A single repetition reports no aggregates: its one run is the median.
            medians.setdefault(name + "\0single", entry)
    rows = []
    for name in order:
        median = medians.get(name) or medians.get(name + "\0single")
        if name in errors or median is None:
            rows.append((f"{program}/{name}", "-", errors.get(name, "no result"), "FAILED"))
        else:
            rows.append((f"{program}/{name}", *judge(median)))
    for family, index in families.items():
        members = [(int(name.rsplit("/", 1)[1]), median) for name, median in medians.items()
                   if median.get("family_index") == index and name.rsplit("/", 1)[-1].isdigit()]
        rows.append(growth_row(program, family, members))
    return rows


def main():
    results = pathlib.Path(sys.argv[1])
    rows = []
    for status_file in sorted(results.glob("*.status")):
        program = status_file.stem
        status = status_file.read_text().strip()
        report_file = results / f"{program}.json"
        try:
            report = json.loads(report_file.read_text())
        except (OSError, ValueError):
            report = None
        if report is not None:
            rows.extend(rows_of(program, report))
        if status != "0" or report is None:
            rows.append((program, "-", f"exit status {status}" + ("" if report else ", no report"), "FAILED"))
    header = ("benchmark", "goal", "median", "verdict")
    widths = [max(len(r[i]) for r in [header, *rows]) for i in range(4)]
    line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
    print(line(header))
    print(line(tuple("-" * w for w in widths)))
    for row in rows:
        print(line(row))
    bad = sum(1 for r in rows if r[3] in ("FAILED", "NOT MET"))
    met = sum(1 for r in rows if r[3] == "met")
    print(f"\n{met} met, {bad} failed or not met, {len(rows) - met - bad} without a goal")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
