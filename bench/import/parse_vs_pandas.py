#!/usr/bin/env python3
"""Times `tarnwick-cli parse` against pandas on the same generated card statement.

Writes a CSV statement of LINES lines (a million by default, about 68 MB) over ten years:
transaction and post dates as month/day/year, a description, a category and a signed amount. Then
runs, in turn and RUNS times each after one warm-up:

  A  tarnwick-cli parse FILE -o OUT.jsonl
  B  python3 -c 'pandas.read_csv(FILE, parse_dates=["Transaction Date"])
                 .to_json(OUT.json, orient="records")'

each under /usr/bin/time -v, and prints every run's user, system and wall seconds and
peak memory (maximum resident set size), the medians, the ratio B/A of the medians
(how many times faster the program is) and the machine's load average.

pandas is needed only here, not to build or test the program (Debian's package, for the
system's python3, which runs both this script and the pandas side):
  apt-get install -y python3-pandas

  /usr/bin/python3 bench/import/parse_vs_pandas.py --cli build/bin/tarnwick-cli \
      [--lines 1000000] [--runs 5] [--dir /tmp]
"""
import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile

MERCHANTS = [
    "STARBUCKS STORE 1234 AUSTIN", "AMAZON.COM*2K4LM0QX1 AMZN.COM", "SHELL OIL 57442239901", "WHOLEFDS MKT 10234 AUSTIN",
    "NETFLIX.COM 866-579-7172 CA", "UBER *TRIP HELP.UBER.COM", "TRADER JOE'S #552 QPS", "CITY OF AUSTIN PARKING METER",
    "SPOTIFY USA 877-778-1161", "COSTCO WHSE #1018 CEDAR PARK", "HEB #612 AUSTIN TX", "CHEVRON 0209931 ROUND ROCK",
]
CATEGORIES = ["Food & Drink", "Shopping", "Gas", "Groceries", "Entertainment", "Travel", "Bills & Utilities"]

PANDAS = ("import sys, pandas\n"
          "frame = pandas.read_csv(sys.argv[1], parse_dates=['Transaction Date'])\n"
          "frame.to_json(sys.argv[2], orient='records')\n")


def generate(path, lines, seed=7):
    """A statement of `lines` lines over ten years, in the order a bank lists them."""
    rng = random.Random(seed)
    with open(path, "w", newline="") as out:
        out.write("Transaction Date,Post Date,Description,Category,Amount\n")
        rows = []
        for _ in range(lines):
            year = 2015 + rng.randrange(10)
            month = 1 + rng.randrange(12)
            day = 1 + rng.randrange(28)
            post = min(28, day + 1 + rng.randrange(3))
            cents = rng.randrange(1, 300000)
            sign = "" if rng.randrange(20) == 0 else "-"
            rows.append(f"{month:02d}/{day:02d}/{year},{month:02d}/{post:02d}/{year},{rng.choice(MERCHANTS)},"
                        f"{rng.choice(CATEGORIES)},{sign}{cents // 100}.{cents % 100:02d}\n")
            if len(rows) == 10000:
                out.write("".join(rows))
                rows.clear()
        out.write("".join(rows))


def timed(command):
    """user, system, wall seconds and peak MiB of one run under /usr/bin/time -v."""
    result = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command)}\n{result.stderr[-2000:]}")
    figures = {}
    for key, pattern in (("user", r"User time \(seconds\): ([\d.]+)"), ("sys", r"System time \(seconds\): ([\d.]+)"),
                         ("wall", r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)"),
                         ("peak", r"Maximum resident set size \(kbytes\): (\d+)")):
        text = re.search(pattern, result.stderr).group(1)
        if key == "wall":
            seconds = 0.0
            for part in text.split(":"):
                seconds = seconds * 60 + float(part)
            figures[key] = seconds
        elif key == "peak":
            figures[key] = int(text) / 1024
        else:
            figures[key] = float(text)
    figures["cpu"] = figures["user"] + figures["sys"]
    return figures


def row(name, runs):
    median = {key: statistics.median(run[key] for run in runs) for key in ("user", "sys", "cpu", "wall", "peak")}
    print(f"{name:8} median: user {median['user']:.2f} s, sys {median['sys']:.2f} s, cpu {median['cpu']:.2f} s, "
          f"wall {median['wall']:.2f} s, peak {median['peak']:.0f} MiB")
    return median


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, help="the tarnwick-cli to time")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=tempfile.gettempdir(), help="where the statement and outputs go")
    parser.add_argument("--keep", action="store_true", help="keep the statement and the outputs")
    args = parser.parse_args()

    try:
        import pandas  # noqa: F401
    except ImportError:
        sys.exit("pandas is missing: apt-get install -y python3-pandas")

    statement = os.path.join(args.dir, f"statement-{args.lines}.csv")
    ours = os.path.join(args.dir, "parse-out.jsonl")
    theirs = os.path.join(args.dir, "pandas-out.json")
    generate(statement, args.lines)
    print(f"{args.lines} lines, {os.path.getsize(statement) / 1e6:.1f} MB of CSV; load average before: "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")

    program = [args.cli, "parse", statement, "-o", ours]
    pandas_run = [sys.executable, "-c", PANDAS, statement, theirs]
    timed(program)
    timed(pandas_run)
    program_runs, pandas_runs = [], []
    for i in range(args.runs):
        program_runs.append(timed(program))
        pandas_runs.append(timed(pandas_run))
        a, b = program_runs[-1], pandas_runs[-1]
        print(f"run {i + 1}: parse cpu {a['cpu']:.2f} s wall {a['wall']:.2f} s peak {a['peak']:.0f} MiB | "
              f"pandas cpu {b['cpu']:.2f} s wall {b['wall']:.2f} s peak {b['peak']:.0f} MiB")
    a = row("parse", program_runs)
    b = row("pandas", pandas_runs)
    print(f"pandas / parse: cpu {b['cpu'] / a['cpu']:.2f}x, wall {b['wall'] / a['wall']:.2f}x "
          f"(goal: at least 3x); parse peak {a['peak']:.0f} MiB (goal: under 300 MiB)")
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    if not args.keep:
        for path in (statement, ours, theirs):
            os.remove(path)


if __name__ == "__main__":
    main()
