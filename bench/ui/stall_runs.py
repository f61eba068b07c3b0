#!/usr/bin/env python3
"""Runs the GUI-thread stall benchmark several times and sums the runs up per step.

Each run of bench_gui_stalls starts the program on a freshly generated list and
prints, per step, the longest time the event loop was held. One run tells little
on a machine whose speed varies, so this runs it --runs times, each in a session
of its own, and prints per step the median of the runs' longest stalls, the
slowest run, and how many runs went over the budget. The runs' own output is
kept in --keep, when given.

  stall_runs.py --program build/bin/bench_gui_stalls --lines 1000000 --runs 9
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

BUDGET_MS = 50.0
STEP = re.compile(r"^(.*?)\s+longest stall\s+([\d.]+) ms")


def run_once(program, lines, steps):
    result = subprocess.run([program, str(lines), *steps], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, start_new_session=True)
    stalls = {}
    for line in result.stdout.splitlines():
        if m := STEP.match(line):
            stalls[m.group(1).strip()] = float(m.group(2))
    if not stalls:
        sys.exit(f"run gave no figures (exit code {result.returncode})")
    return result.stdout, stalls


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--keep", help="a folder to keep each run's output in")
    parser.add_argument("steps", nargs="*", help="only these steps (as bench_gui_stalls takes them)")
    args = parser.parse_args()

    order = []
    per_step = {}
    for i in range(1, args.runs + 1):
        output, stalls = run_once(args.program, args.lines, args.steps)
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            with open(os.path.join(args.keep, f"run{i}.txt"), "w") as f:
                f.write(output)
        for step, ms in stalls.items():
            if step not in per_step:
                order.append(step)
                per_step[step] = []
            per_step[step].append(ms)
        print(f"run {i}: slowest step {max(stalls.values()):.1f} ms", flush=True)

    print(f"\n{args.lines} lines, {args.runs} runs; longest stall per step in ms (budget {BUDGET_MS:.0f})")
    print(f"{'step':48s} {'median':>7s} {'slowest':>8s}  over")
    for step in order:
        values = per_step[step]
        over = sum(v > BUDGET_MS for v in values)
        print(f"{step:48s} {statistics.median(values):7.1f} {max(values):8.1f}  {over}/{len(values)}")
    worst_median = max(statistics.median(v) for v in per_step.values())
    print(f"highest median {worst_median:.1f} ms: {'met' if worst_median <= BUDGET_MS else 'MISSED'}")
    return 0 if worst_median <= BUDGET_MS else 1


if __name__ == "__main__":
    sys.exit(main())
