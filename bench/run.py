"""run.py [NAME...]: runs the benchmarks one after another, so that none disturbs the next.

A missed target shows in its line; only a benchmark that breaks fails the run."""

import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def main(*names):
    hosted = {program.name: [program] for program in sorted((ROOT / "build/bench/benchmarks").glob("*"))}
    scripts = {script.stem.removesuffix("_bench"): [sys.executable, "-B", "-m", f"bench.{script.stem}"]
               for script in sorted((ROOT / "bench").glob("*_bench.py"))}
    broken = []
    for name, command in [*hosted.items(), *scripts.items()]:
        if not names or name in names:
            print(f"{name}:", flush=True)
            if subprocess.run(command, cwd=ROOT, stdin=subprocess.DEVNULL).returncode != 0:
                broken.append(name)
    return f"broken: {' '.join(broken)}" if broken else None


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
