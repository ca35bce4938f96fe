"""search.py SECONDS JOBS [FUZZER...]: lets each fuzzer search for SECONDS, JOBS of them at once (0: as many as there
are cores). What they learn and find stays under build/fuzz/; the finds are listed at the end."""

import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build/fuzz"
SECONDS_FOR_AN_INPUT = 20
# libFuzzer's own limit, written out since several fuzzers share the machine's memory.
MEGABYTES_FOR_A_FUZZER = 2048


def search(name, seconds):
    corpus = BUILD / "corpus" / name
    corpus.mkdir(parents=True, exist_ok=True)
    saved = ROOT / "tests/fuzz/inputs" / name
    done = subprocess.run(
        [BUILD / "fuzzers" / name, f"-max_total_time={seconds}", f"-timeout={SECONDS_FOR_AN_INPUT}",
         f"-rss_limit_mb={MEGABYTES_FOR_A_FUZZER}", f"-artifact_prefix={BUILD}/{name}-", corpus,
         *([saved] if saved.exists() else [])],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    last_lines = done.stderr.splitlines()[-60 if done.returncode else -1:]
    print(f"{name}: " + "\n".join(last_lines), flush=True)
    return done.returncode == 0


def main(seconds, jobs, *names):
    names = names or sorted(program.name for program in (BUILD / "fuzzers").iterdir())
    cores = len(os.sched_getaffinity(0))
    jobs = min(int(jobs) or cores, cores, len(names))
    rounds = -(-len(names) // jobs)
    print(f"{len(names)} fuzzers, {jobs} at once: about {rounds * int(seconds) // 60} minutes", flush=True)
    started = time.monotonic()
    with ThreadPoolExecutor(jobs) as pool:
        succeeded = dict(zip(names, pool.map(lambda name: search(name, seconds), names)))
    found = [name for name, passed in succeeded.items() if not passed]
    print(f"{len(names)} fuzzers searched in {(time.monotonic() - started) / 60:.0f} minutes; "
          + (f"found something: {' '.join(found)} (inputs in {BUILD})" if found else "nothing found"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
