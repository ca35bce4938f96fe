"""Runs every kind of test on what the build left, and ends with the one line `N passed, N failed`."""

import os
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import NamedTuple
from xml.etree import ElementTree

ROOT = Path(__file__).resolve().parents[1]
HOSTED = ROOT / "build/hosted"
CORES = len(os.sched_getaffinity(0))
SECONDS_FOR_A_PROGRAM = 900
CASES_FOR_A_PROCESS = 8


class Outcome(NamedTuple):
    passed: int
    failed: int
    report: str = ""


def run(*command):
    """Whether the command succeeded, and what it printed."""
    try:
        done = subprocess.run(command, cwd=ROOT, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=SECONDS_FOR_A_PROGRAM)
    except subprocess.TimeoutExpired as expiry:
        return False, (expiry.output or b"").decode(errors="replace") + f"\n{command[0]} did not end\n"
    return done.returncode == 0, done.stdout.decode(errors="replace")


def check(*command):
    succeeded, output = run(*command)
    return Outcome(1, 0) if succeeded else Outcome(0, 1, output)


def in_parallel(function, items):
    with ThreadPoolExecutor(CORES) as pool:
        return list(pool.map(function, items))


def programs(folder):
    """The programs that the build has now; one left over from a folder that is gone does not count."""
    targets = subprocess.check_output(["ninja", "-C", HOSTED, "-t", "targets", "all"], text=True)
    return [HOSTED / name for name in sorted(re.findall(rf"^({folder}/\w+): CXX_EXECUTABLE", targets, re.MULTILINE))]


def style():
    listing = subprocess.check_output(["git", "ls-files", "-co", "--exclude-standard", "*.h", "*.cpp"], cwd=ROOT)
    sources = [name for name in listing.decode().splitlines() if (ROOT / name).exists()]
    formats = in_parallel(lambda first: check("clang-format-19", "--dry-run", "--Werror", *sources[first::CORES]),
                          range(CORES))
    unformatted = "".join(outcome.report for outcome in formats)
    return [Outcome(0, 1, unformatted + "`make format` mends this.\n") if unformatted else Outcome(1, 0),
            check(sys.executable, "tests/style/layers.py")]


def hosted():
    def cases_of(program):
        listing = subprocess.check_output([program, "--gtest_list_tests"], text=True)
        for suite, cases in re.findall(r"^(\S+\.)(?: .*)?\n((?:  .*\n)+)", listing, re.MULTILINE):
            yield from (suite + line.split()[0] for line in cases.splitlines())

    def run_cases(batch):
        program, cases = batch
        succeeded, output = run(program, "--gtest_brief=1", "--gtest_filter=" + ":".join(cases))
        if succeeded:
            return Outcome(len(cases), 0)
        failed = min(len(cases), max(1, output.count("[  FAILED  ]")))
        return Outcome(len(cases) - failed, failed, f"{program.relative_to(ROOT)} {':'.join(cases)}\n{output}")

    batches = []
    for program in programs("run"):
        cases = list(cases_of(program))
        shares = -(-len(cases) // CASES_FOR_A_PROCESS)
        batches += [(program, cases[first::shares]) for first in range(shares)]
    return in_parallel(run_cases, batches)


def fuzz_replays():
    def replay(fuzzer):
        inputs = sorted((ROOT / "tests/fuzz/inputs" / fuzzer.name).glob("*"))
        return check(fuzzer, *inputs) if inputs else Outcome(0, 1, f"{fuzzer.name} has no saved inputs\n")

    return in_parallel(replay, programs("fuzzers"))


def python_tests():
    with tempfile.NamedTemporaryFile(suffix=".xml") as results:
        succeeded, output = run(sys.executable, "-B", "-m", "pytest", "-q", "-p", "no:cacheprovider", f"-n{CORES}",
                                f"--junitxml={results.name}", "tests/style", "tests/machine")
        if os.path.getsize(results.name) == 0:
            return [Outcome(0, 1, output)]
        suite = ElementTree.parse(results.name).find("testsuite")
    total, failures, errors, skipped = (int(suite.get(key)) for key in ("tests", "failures", "errors", "skipped"))
    failed = max(failures + errors, 0 if succeeded else 1)
    return [Outcome(total - failures - errors - skipped, failed, "" if succeeded else output)]


def main():
    passed = failed = 0
    for title, kind in {"style": style, "hosted": hosted, "fuzzers": fuzz_replays, "machine": python_tests}.items():
        start = time.monotonic()
        outcomes = kind()
        good, bad = sum(outcome.passed for outcome in outcomes), sum(outcome.failed for outcome in outcomes)
        print("".join(outcome.report for outcome in outcomes), end="")
        print(f"{title:8} {good} of {good + bad} in {time.monotonic() - start:.0f} s", flush=True)
        passed, failed = passed + good, failed + bad
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
