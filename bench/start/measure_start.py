#!/usr/bin/env python3
"""Times the start of the real program on a generated list, the way a user sees it.

Seeds the storage of a fresh data directory through the program's own serialiser
(bench_seed_ledger), launches the program under Xvfb, and captures the screen
(xwd) over and over until the window stands still on the Dashboard. The start
time is the moment the first captured frame whose upper part (navigation,
header and figure cards) is already the final Dashboard was taken (its capture
ended); the X server and the captures run at the lowest priority, so that the
watcher does not take the cores the program is timed on. The peak memory is the
process's VmHWM ten seconds after that frame. Prints one line per run and the
medians, with the load average of the machine.

  measure_start.py --program build/bin/tarnwick --seeder build-bench/bin/bench_seed_ledger \
                   --lines 100000 --runs 5
"""
import argparse
import hashlib
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

SCREEN = (1600, 1000)


# Niceness of the watcher (the X server and each capture). A capture of the whole screen costs the
# server and xwd ~130 ms of CPU between them, and they capture without pause: at the usual priority
# the watcher takes one core of two from the program it times.
WATCHER_NICE = 19


def capture(display):
    """The screen as XWD bytes, or None."""
    try:
        return subprocess.run(["nice", "-n", str(WATCHER_NICE), "xwd", "-root", "-silent", "-display", display],
                              capture_output=True, timeout=5).stdout
    except subprocess.TimeoutExpired:
        return None


def upper_part_digest(xwd, share=0.45):
    """A digest of the upper part of the screen (by default the Dashboard's header and figure cards)."""
    if not xwd or len(xwd) < 100:
        return None
    header_size, = struct.unpack(">I", xwd[0:4])
    width, height = struct.unpack(">II", xwd[16:24])
    bytes_per_line, = struct.unpack(">I", xwd[48:52])
    ncolors, = struct.unpack(">I", xwd[76:80])
    start = header_size + ncolors * 12
    rows = int(height * share)
    return hashlib.sha1(xwd[start:start + rows * bytes_per_line]).hexdigest()


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return float("nan")


def vm_hwm_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def one_run(args, display, data_home, config_home, settle_s, wait_s):
    env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=data_home, XDG_CONFIG_HOME=config_home,
               QT_QPA_PLATFORM="xcb")
    env.pop("TZ", None)  # the usual desktop case
    frames = []
    launched = time.monotonic()
    program = subprocess.Popen([args.program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        last_change = launched
        last_digest = None
        last_whole = None
        while True:
            picture = capture(display)
            # When the capture has ended: the picture shows the screen at some moment before that, so
            # the time of the first final frame is at most this late, never early.
            now = time.monotonic()
            cpu = cpu_seconds(program.pid)
            digest = upper_part_digest(picture)
            frames.append((now - launched, digest, cpu))
            # Settling looks at the whole screen, where a loading spinner turns.
            whole = upper_part_digest(picture, 1.0)
            if digest != last_digest or whole != last_whole:
                last_whole = whole
                last_digest = digest
                last_change = now
                if args.verbose:
                    print(f"  {now - launched:6.2f} s: the picture changes", flush=True)
                    if args.frames:
                        with open(os.path.join(args.frames, f"frame-{now - launched:06.2f}.xwd"), "wb") as out:
                            out.write(picture or b"")
            if program.poll() is not None:
                raise RuntimeError("the program ended early")
            # Still for `settle_s`, and the program idle for the last second: the final picture. (A
            # picture that stands still while the list is still being read is not final.)
            recent = [c for t, _, c in frames if t >= now - launched - 1.0]
            idle = len(recent) > 1 and recent[-1] - recent[0] < 0.05
            if now - launched > 1 and now - last_change > settle_s and idle:
                break
            if now - launched > args.timeout:
                raise RuntimeError("the window never settled")
        final = frames[-1][1]
        first = None
        first_cpu = None
        for t, digest, cpu in reversed(frames):
            if digest != final:
                break
            first = t
            first_cpu = cpu
        time.sleep(max(0.0, wait_s - (time.monotonic() - launched - first)))
        peak = vm_hwm_mib(program.pid)
        return first, first_cpu, peak
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(timeout=120)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()


def main():
    global WATCHER_NICE
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--seeder", required=True)
    parser.add_argument("--lines", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--display", default=":97")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds without change that end a run")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--watcher-nice", type=int, default=WATCHER_NICE,
                        help="niceness of the X server and the captures (0: as busy as the program)")
    parser.add_argument("--verbose", action="store_true", help="print when the picture changes")
    parser.add_argument("--frames", help="with --verbose: a folder to keep each new picture in")
    args = parser.parse_args()
    if not shutil.which("Xvfb") or not shutil.which("xwd"):
        sys.exit("needs Xvfb and xwd (packages xvfb, x11-apps)")

    WATCHER_NICE = args.watcher_nice
    xvfb = subprocess.Popen(["nice", "-n", str(WATCHER_NICE), "Xvfb", args.display, "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="tarnwick-start-")
    try:
        time.sleep(1)
        data_home = os.path.join(work, "data")
        config_home = os.path.join(work, "config")
        os.makedirs(config_home)
        seed_env = dict(os.environ, XDG_DATA_HOME=data_home, XDG_CONFIG_HOME=config_home)
        subprocess.run([args.seeder, str(args.lines), "--store"], env=seed_env, check=True,
                       stdout=subprocess.DEVNULL)
        stored = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(data_home) for f in fs)
        # One start to warm the page cache, not counted.
        verbose, args.verbose = args.verbose, False
        one_run(args, args.display, data_home, config_home, args.settle, 0)
        args.verbose = verbose
        times, cpus, peaks = [], [], []
        for run in range(args.runs):
            load = os.getloadavg()[0]
            first, cpu, peak = one_run(args, args.display, data_home, config_home, args.settle, 10)
            times.append(first)
            cpus.append(cpu)
            peaks.append(peak)
            print(f"run {run + 1}: Dashboard drawn {first:.2f} s ({cpu:.2f} s of CPU by then), VmHWM 10 s later "
                  f"{peak:.0f} MiB (load average {load:.2f})", flush=True)
        print(f"{args.lines} lines, data folder {stored / 1e6:.1f} MB: median Dashboard drawn "
              f"{statistics.median(times):.2f} s, median CPU by then {statistics.median(cpus):.2f} s, median peak "
              f"{statistics.median(peaks):.0f} MiB, load average now {os.getloadavg()[0]:.2f}")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
