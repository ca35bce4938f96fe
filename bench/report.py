"""How a benchmark in Python says what it measured. Each runs as a module from the project's root."""


def report(what, value, at_most, unit="x"):
    verdict = "ok" if value <= at_most else "MISSED"
    print(f"  {what:68} {value:8.2f} {unit}  (at most {at_most:g})  {verdict}", flush=True)
