"""Measures the desktop host. Every start gets fresh data and configuration folders (a first
start as far as the program knows); the system's file cache stays warm."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "host", "tests", "window"))
os.environ.setdefault("TB_BIN", sys.argv[2])
os.environ.setdefault("TB_XWIN", "/bin/false")

from harness import Session  # noqa: E402

RUNS = 7
SETTLE = 2.0  # seconds after the first paint before memory is read


def memory_kib(pid):
    """Resident, proportional and private (unshared) memory of a process, in KiB."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    fields[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        pass
    return (fields.get("Rss", 0), fields.get("Pss", 0),
            fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0))


def command(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return ""


def measure(program, env):
    """One first start: (ms to the first painted frame, host memory, web process memory)."""
    s = Session()
    try:
        started = time.monotonic()
        app = s.launch(program=program, **env)
        app.wait_line(r"\[tb-test\] painted")
        painted = (time.monotonic() - started) * 1000
        time.sleep(SETTLE)
        app.note_children()
        web = [memory_kib(p) for p in app.living_children()
               if command(p).endswith("WebKitWebProcess")]
        return painted, memory_kib(app.proc.pid), max(web) if web else (0, 0, 0)
    finally:
        s.close()


def main():
    release, bench, bare, assets = sys.argv[1:5]
    programs = {"host": (bench, {}), "bare": (bare, {"TB_BARE_ASSETS": assets})}
    samples = {name: [] for name in programs}
    # Side by side: each round starts both, so a busy machine weighs on both alike.
    for run in range(RUNS + 1):
        for name, (program, env) in programs.items():
            sample = measure(program, env)
            # The first start also brings up the session's D-Bus services; it is not counted.
            if run > 0:
                samples[name].append(sample)
    stripped = tempfile.mktemp(prefix="tb-stripped-")
    subprocess.run(["strip", "-o", stripped, release], check=True)
    size_stripped = os.path.getsize(stripped)
    os.unlink(stripped)

    def mib(n):
        return n / 1024 / 1024

    def median(name, i, j=None):
        return statistics.median(m[i] if j is None else m[i][j] for m in samples[name])

    paints = [m[0] for m in samples["host"]]
    print(f"cold start to first painted frame: median {statistics.median(paints):.0f} ms "
          f"(min {min(paints):.0f}, max {max(paints):.0f}, {RUNS} runs)")
    for label, name, i in (("host process", "host", 1), ("web process", "host", 2),
                           ("bare window process", "bare", 1), ("bare web process", "bare", 2)):
        rss, pss, private = (median(name, i, j) / 1024 for j in range(3))
        print(f"{label + ' memory:':35s}RSS {rss:.1f} MiB, PSS {pss:.1f} MiB, "
              f"private {private:.1f} MiB (medians)")
    ratio = median("host", 1, 2) / median("bare", 1, 2)
    print(f"{'host private / bare window:':35s}{ratio:.3f}")
    print(f"program size with the interface:   {mib(os.path.getsize(release)):.2f} MiB as built, "
          f"{mib(size_stripped):.2f} MiB stripped")


if __name__ == "__main__":
    main()
