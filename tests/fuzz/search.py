"""search.py SECONDS [FUZZER...]: lets each fuzzer search. What it learns and finds stays under build/fuzz/."""

import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build/fuzz"
SECONDS_FOR_AN_INPUT = 20


def search(name, seconds):
    corpus = BUILD / "corpus" / name
    corpus.mkdir(parents=True, exist_ok=True)
    saved = ROOT / "tests/fuzz/inputs" / name
    done = subprocess.run(
        [BUILD / "fuzzers" / name, f"-max_total_time={seconds}", f"-timeout={SECONDS_FOR_AN_INPUT}",
         f"-artifact_prefix={BUILD}/{name}-", corpus, *([saved] if saved.exists() else [])],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    last_lines = done.stderr.splitlines()[-60 if done.returncode else -1:]
    print(f"{name}: " + "\n".join(last_lines), flush=True)
    return done.returncode == 0


def main(seconds, *names):
    names = names or sorted(program.name for program in (BUILD / "fuzzers").iterdir())
    with ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        return 0 if all(list(pool.map(lambda name: search(name, seconds), names))) else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
