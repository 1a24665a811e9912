#!/usr/bin/python3
"""The benchmark table on planted reports: goals judged on the median, a
complexity family's growth per item judged against its goal, and a failed
benchmark or program listed as failed."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "benchmark_table.py")


def median(name, ms, family=0, **counters):
    return {"name": name + "_median", "run_name": name, "run_type": "aggregate", "aggregate_name": "median",
            "family_index": family, "real_time": ms, "time_unit": "ms", **counters}


def run_table(reports, statuses=None):
    with tempfile.TemporaryDirectory() as results:
        for program, benchmarks in reports.items():
            with open(os.path.join(results, program + ".json"), "w", encoding="utf-8") as out:
                json.dump({"benchmarks": benchmarks}, out)
        for program in reports:
            status = (statuses or {}).get(program, "0")
            with open(os.path.join(results, program + ".status"), "w", encoding="utf-8") as out:
                out.write(status + "\n")
        result = subprocess.run([sys.executable, TABLE, results], capture_output=True, text=True)
        rows = {}
        for line in result.stdout.splitlines()[2:]:
            cells = [c for c in line.split("  ") if c.strip()]
            if len(cells) == 4:
                rows[cells[0].strip()] = [c.strip() for c in cells[1:]]
        return result.returncode, rows


def by_notes(per_item_ms, goal=None):
    counters = {} if goal is None else {"goal_max_growth": goal}
    family = [median(f"BM_Plan/{n}", n * per_item_ms(n), family=1, **counters) for n in (1000, 10000, 50000)]
    fit = {"name": "BM_Plan_BigO", "run_name": "BM_Plan", "run_type": "aggregate", "aggregate_name": "BigO",
           "family_index": 1, "big_o": "N", "real_coefficient": 1.0, "time_unit": "ns"}
    rms = dict(fit, name="BM_Plan_RMS", aggregate_name="RMS", rms=0.1)
    return family + [fit, rms]


class BenchmarkTable(unittest.TestCase):
    def test_goals_are_judged_on_the_median(self):
        cases = [  # counters, measured, verdict
            ({"goal_ms": 50}, 40.0, "met"),
            ({"goal_ms": 50}, 60.0, "NOT MET"),
            ({"goal_max_ratio": 1.3, "ratio": 1.31}, 1.0, "NOT MET"),
            ({"goal_min_MBps": 200, "bytes_per_second": 2.5e8}, 1.0, "met"),
            ({}, 1.0, "no goal"),
        ]
        for counters, ms, verdict in cases:
            with self.subTest(counters=counters, ms=ms):
                _, rows = run_table({"p": [median("BM_X", ms, **counters)]})
                self.assertEqual(rows["p/BM_X"][2], verdict)

    def test_a_complexity_family_is_judged_by_its_growth_per_item(self):
        cases = [  # per-item cost by n, goal, verdict, growth shown
            (lambda n: 1.0, 1.1, "met", "×1.00"),
            (lambda n: 1.0 + n / 100000, 1.1, "NOT MET", "×1.49"),
            (lambda n: 1.0 + n / 100000, None, "no goal", "×1.49"),
        ]
        for per_item, goal, verdict, growth in cases:
            with self.subTest(goal=goal, verdict=verdict):
                status, rows = run_table({"p": by_notes(per_item, goal)})
                self.assertEqual(rows["p/BM_Plan"][2], verdict)
                self.assertIn(growth, rows["p/BM_Plan"][1])
                self.assertEqual(status, 1 if verdict == "NOT MET" else 0)
                self.assertEqual(rows["p/BM_Plan/50000"][2], "no goal")

    def test_an_error_or_a_failed_program_is_listed_as_failed(self):
        errored = {"name": "BM_Y", "run_name": "BM_Y", "run_type": "iteration", "error_occurred": True,
                   "error_message": "set QUILLSTONE_ORT_LIB"}
        status, rows = run_table({"p": [errored], "q": [median("BM_Z", 1.0)]}, {"q": "139"})
        self.assertEqual(rows["p/BM_Y"], ["-", "set QUILLSTONE_ORT_LIB", "FAILED"])
        self.assertEqual(rows["q"][2], "FAILED")
        self.assertEqual(status, 1)


if __name__ == "__main__":
    unittest.main()
