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


def main():
    release, bench = sys.argv[1], sys.argv[2]
    paints, host_mem, web_mem = [], [], []
    for run in range(RUNS + 1):
        s = Session()
        try:
            started = time.monotonic()
            app = s.launch(program=bench)
            app.wait_line(r"\[tb-test\] painted")
            painted = (time.monotonic() - started) * 1000
            time.sleep(SETTLE)
            app.note_children()
            web = [memory_kib(p) for p in app.living_children()
                   if command(p).endswith("WebKitWebProcess")]
            # The first start also brings up the session's D-Bus services; it is not counted.
            if run > 0:
                paints.append(painted)
                host_mem.append(memory_kib(app.proc.pid))
                web_mem.append(max(web) if web else (0, 0, 0))
        finally:
            s.close()
    stripped = tempfile.mktemp(prefix="tb-stripped-")
    subprocess.run(["strip", "-o", stripped, release], check=True)
    size_stripped = os.path.getsize(stripped)
    os.unlink(stripped)

    def mib(n):
        return n / 1024 / 1024

    print(f"cold start to first painted frame: median {statistics.median(paints):.0f} ms "
          f"(min {min(paints):.0f}, max {max(paints):.0f}, {RUNS} runs)")
    for name, samples in (("host process", host_mem), ("web process", web_mem)):
        rss, pss, private = (statistics.median(m[i] for m in samples) / 1024 for i in range(3))
        print(f"{name + ' memory:':35s}RSS {rss:.1f} MiB, PSS {pss:.1f} MiB, "
              f"private {private:.1f} MiB (medians)")
    print(f"program size with the interface:   {mib(os.path.getsize(release)):.2f} MiB as built, "
          f"{mib(size_stripped):.2f} MiB stripped")


if __name__ == "__main__":
    main()
