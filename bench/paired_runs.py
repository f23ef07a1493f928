#!/usr/bin/env python3
"""Runs commands in turn (A B C A B C ...) and prints a Markdown table of
each one's median wall time, CPU time (user + system) and context switches
per run, with its time over the first command's, round by round, and its
speed-up and CPU over the first command of the same tool (the first word of
its name: "trawl 4" and "trawl 1" are one tool).

    bench/paired_runs.py [--runs N] [--warmup N] [--fd-table low|wide]
                         [--busy] [--title TEXT] NAME=COMMAND ...

Each COMMAND is split as a shell splits words (no shell runs it; VAR=value
words in front set its environment). Its standard output goes through a pipe
that this script drains, its standard error is thrown away.

--fd-table: how the command's descriptor table starts. "low" (the default):
it is started holding descriptors 0-2 only, as a script run by sh, cron,
make or xargs starts its commands, and the kernel gives it a table of 64
slots. "wide": a descriptor is copied to 1023 before it starts, as when it
is started from an interactive bash (which holds 255) or from a program
holding many, and its table is 1,024 wide from the start.

--busy: one spinning process per processor runs through the measurement
(each ends by itself after at most 10 minutes, and all are ended at the
end), so that every command meets a machine with every core taken.
"""
import argparse
import os
import resource
import shlex
import signal
import statistics
import subprocess
import sys
import time


def parse_command(text):
    words = shlex.split(text)
    env = dict(os.environ)
    while words and "=" in words[0] and not words[0].startswith("="):
        key, value = words.pop(0).split("=", 1)
        env[key] = value
    return words, env


def widen_table():
    os.dup2(0, 1023)


def run_once(words, env, fd_table):
    """Wall seconds, CPU seconds and context switches of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(words, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, close_fds=True,
                            preexec_fn=widen_table if fd_table == "wide" else None)
    while proc.stdout.read(1 << 16):
        pass
    _, _, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = 0  # reaped above: Popen must not wait for it again
    proc.stdout.close()
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_nvcsw + usage.ru_nivcsw


def start_spinners():
    spinners = []
    for _ in range(os.cpu_count() or 1):
        pid = os.fork()
        if pid == 0:
            deadline = time.monotonic() + 600
            while time.monotonic() < deadline:
                for _ in range(100000):
                    pass
            os._exit(0)
        spinners.append(pid)
    time.sleep(0.5)  # every spinner on a core before the first run
    return spinners


def stop_spinners(spinners):
    for pid in spinners:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--fd-table", choices=("low", "wide"), default="low")
    parser.add_argument("--busy", action="store_true")
    parser.add_argument("--title", default="")
    parser.add_argument("commands", nargs="+", metavar="NAME=COMMAND")
    args = parser.parse_args()
    commands = []
    for item in args.commands:
        name, _, text = item.partition("=")
        commands.append((name, *parse_command(text)))

    spinners = start_spinners() if args.busy else []
    try:
        load = os.getloadavg()[0]
        for _ in range(args.warmup):
            for _, words, env in commands:
                run_once(words, env, args.fd_table)
        results = {name: [] for name, _, _ in commands}
        for _ in range(args.runs):
            for name, words, env in commands:
                results[name].append(run_once(words, env, args.fd_table))
        load = max(load, os.getloadavg()[0])
    finally:
        stop_spinners(spinners)

    first = commands[0][0]
    # A command's tool is the first word of its name ("rg -j4": rg); its
    # speed-up is over the first command of the same tool.
    tool_base = {}
    for name, _, _ in commands:
        tool_base.setdefault(name.split()[0], name)
    wall = {name: statistics.median(r[0] for r in results[name]) for name in results}
    cpu = {name: statistics.median(r[1] for r in results[name]) for name in results}
    if args.title:
        print(args.title)
        print()
    print("| command | wall ms | CPU ms | context switches | wall / %s (min-max) "
          "| speed-up, CPU over the tool's first |" % first)
    print("|---|---:|---:|---:|---|---|")
    for name, _, _ in commands:
        rows = results[name]
        ratios = [r[0] / f[0] for r, f in zip(rows, results[first])]
        base = tool_base[name.split()[0]]
        print("| %s | %.1f | %.1f | %d | %.2f (%.2f-%.2f) | %.2f, %.2f x |" % (
            name, 1000 * wall[name], 1000 * cpu[name],
            statistics.median(r[2] for r in rows),
            statistics.median(ratios), min(ratios), max(ratios),
            wall[base] / wall[name], cpu[name] / cpu[base]))
    print()
    print("%d rounds, medians; descriptor table %s; %s; load average up to %.1f." % (
        args.runs, "64 slots at start" if args.fd_table == "low" else "1,024 slots at start",
        "every processor spinning" if args.busy else "no added load", load))
    return 0


if __name__ == "__main__":
    sys.exit(main())
