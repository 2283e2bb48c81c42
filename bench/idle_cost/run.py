#!/usr/bin/env python3
"""What the application costs at rest, held against bare Qt Quick windows in the same run.

Under a private Xvfb and a private data folder per start, in turn:
  bare windows (bench/idle_cost/bare_window.cpp): plain, one pulsing 8 px dot, Qt WebEngine
  initialised, a WebEngine view showing a local page, and one pulsing dot in a window of the desktop
  mode's size (1560 x 960);
  the application: quenmark at the gate of a new user, and the driven application
  (bench/idle_cost/app_driver.cpp) at the locked gate, on WORLD with its page loaded (the world test
  server) and open on ASSETS; and in the desktop mode, for a developer's wallet: at the locked gate,
  at rest in the HUD with no panel open (the map empty: no server answers), and with every panel
  open (OPEN ALL), each held against the pulsing dot of the desktop size.
For each: the first window (from the start to the first frame the render loop reports under
QSG_RENDER_TIMING; --starts starts in one data folder: the first is a new user's, with no shader
caches yet, the median of the others is every later start), CPU over 10 s after 5 s of settling (the process and
its helpers, in % of one core) and resident memory (the process; its WebEngine helpers apart). Then
the ratios the goals name, and the walk through every section, tab and sheet (--walk-minutes, 20 by
default; 0 skips it): its memory after the first minute, at the end and after LOCK.

Other work on the machine inflates CPU and start-up figures: the load average is printed with them.
--rounds N repeats every state N times side by side and prints medians. --before DIR measures the
application of another build folder (the same change before it) alongside, state by state in the
same rounds, so that a change is judged by figures taken under the same load.

usage: run.py BUILD_DIR [--rounds N] [--starts N] [--walk-minutes M] [--screenshots DIR] [--only NAMES]
              [--before OTHER_BUILD_DIR]
"""

import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SETTLE_S = 5
MEASURE_S = 10
TICK = os.sysconf("SC_CLK_TCK")


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Xvfb:
    def __enter__(self):
        read, write = os.pipe()
        # Large enough for the desktop mode's window.
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                                      "-nolisten", "tcp"], pass_fds=[write],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *_):
        self.proc.terminate()
        self.proc.wait()


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            found.append(c)
            todo.append(c)
    return found


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return None


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def load_average():
    return os.getloadavg()[0]


class Subject:
    def __init__(self, key, label, argv, ready_line=None):
        self.key, self.label, self.argv, self.ready_line = key, label, argv, ready_line


def environment(display, home, extra=None):
    env = dict(os.environ)
    for name in ("QT_QPA_PLATFORM", "QSG_RENDER_TIMING", "QSG_VISUALIZE", "QT_LOGGING_RULES",
                 "QTWEBENGINE_CHROMIUM_FLAGS"):
        env.pop(name, None)
    run = os.path.join(home, "run")
    for d in ("data", "config", "cache", "run"):
        os.makedirs(os.path.join(home, d), mode=0o700, exist_ok=True)
    closed = str(closed_port())
    env.update({
        "DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_RUNTIME_DIR": run, "TMPDIR": home,
        # No server: every host on loopback, every port closed.
        "QM_SERVER_HOST": "127.0.0.1", "QM_SERVER_PORT": closed, "QM_LOCAL_HOST": "127.0.0.1",
        "QM_NODE_PORT": closed, "QM_HEALTH_PORT": closed, "QM_AGENT_PORT": closed,
        "QM_SOCKS_HOST": "127.0.0.1", "QM_SOCKS_PORT": closed,
        "QM_RELAY_URL": f"http://127.0.0.1:{closed}", "QM_PRICE_URL": f"http://127.0.0.1:{closed}",
        "QM_EVMD_URL": f"http://127.0.0.1:{closed}",
    })
    if os.getuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    env.update(extra or {})
    return env


class Run:
    """One start of a subject with its output read on threads."""

    def __init__(self, subject, display, extra_env=None, extra_args=(), home=None):
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="idle-cost-")
        self.lines = []
        self.first_frame = None
        self.first_cpu = None
        self.ready = threading.Event()
        self.started = time.monotonic()
        self.proc = subprocess.Popen(subject.argv + list(extra_args), env=environment(display, self.home, extra_env),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
        self.subject = subject
        for stream in (self.proc.stdout, self.proc.stderr):
            threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            now = time.monotonic()
            self.lines.append(line.rstrip("\n"))
            # The render loop's report of a frame; its first report (all zero) draws nothing yet.
            if self.first_frame is None and "rendered" in line.lower() and \
                    any(int(n) for n in re.findall(r"\d+", line.split("rendered", 1)[1])):
                # The processor time spent until then: what the start did, whatever the load.
                self.first_cpu = sum(cpu_ticks(p) or 0 for p in [self.proc.pid] + descendants(self.proc.pid)) / TICK
                self.first_frame = now - self.started
            if self.subject.ready_line and self.subject.ready_line in line:
                self.ready.set()
            if line.startswith("idle-app: not found") or line.startswith("idle-app: could not"):
                sys.stderr.write(f"  {self.subject.key}: {line}")

    def wait_ready(self, limit):
        if self.subject.ready_line:
            return self.ready.wait(limit)
        time.sleep(3)
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)


def first_window(subject, display, home):
    run = Run(subject, display, {"QSG_RENDER_TIMING": "1"}, home=home)
    try:
        limit = time.monotonic() + 60
        while run.first_frame is None and time.monotonic() < limit and run.proc.poll() is None:
            time.sleep(0.005)
        return run.first_frame, run.first_cpu
    finally:
        run.stop()


def at_rest(subject, display):
    run = Run(subject, display)
    try:
        if not run.wait_ready(120):
            tail = "\n".join(run.lines[-15:])
            sys.stderr.write(f"  {subject.key}: did not reach its state\n{tail}\n")
            return None
        time.sleep(SETTLE_S)
        pids = [run.proc.pid] + descendants(run.proc.pid)
        before = {p: cpu_ticks(p) for p in pids}
        load = load_average()
        time.sleep(MEASURE_S)
        pids = [run.proc.pid] + descendants(run.proc.pid)
        used = 0
        for p in pids:
            now = cpu_ticks(p)
            if now is not None:
                used += now - (before.get(p) or 0)
        helpers = descendants(run.proc.pid)
        return {
            "cpu": 100.0 * used / TICK / MEASURE_S,
            "rss": rss_kb(run.proc.pid) / 1024,
            "helpers": sum(rss_kb(p) for p in helpers) / 1024,
            "helper_count": len(helpers),
            "load": load,
        }
    finally:
        run.stop()


def walk(subject, display, minutes, screenshots):
    args = ["--state", "walk", "--minutes", str(minutes), "--quit"]
    run = Run(subject, display, extra_args=args)
    try:
        run.proc.wait(minutes * 60 + 600)
    except subprocess.TimeoutExpired:
        pass
    finally:
        run.stop()
    samples = []
    locked = None
    for line in run.lines:
        m = re.match(r"idle-app: rss (\d+) (\d+)", line)
        if m:
            samples.append((int(m.group(1)), int(m.group(2)) / 1024))
        m = re.match(r"idle-app: locked-rss (\d+)", line)
        if m:
            locked = int(m.group(1)) / 1024
    if run.proc.returncode != 0:
        sys.stderr.write("  walk: ended with %s\n%s\n" % (run.proc.returncode, "\n".join(run.lines[-15:])))
    return samples, locked


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--starts", type=int, default=3)
    parser.add_argument("--walk-minutes", type=float, default=float(os.environ.get("IDLE_WALK_MINUTES", 20)))
    parser.add_argument("--screenshots", default=None, help="folder for pictures of the gate, WORLD and ASSETS")
    parser.add_argument("--only", default="", help="comma-separated keys of the states to measure")
    parser.add_argument("--before", default=None, help="another build folder whose application is measured alongside")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    bare = os.path.join(build, "bench", "idle_bare_window")
    bare_web = os.path.join(build, "bench", "idle_bare_web")
    # The application's programs of each build measured: "" for BUILD_DIR, "/before" for --before.
    builds = [("", build)] + ([("/before", os.path.abspath(args.before))] if args.before else [])
    programs = {suffix: (os.path.join(folder, "src", "quenmark"), os.path.join(folder, "bench", "idle_app"))
                for suffix, folder in builds}
    for program in [bare, bare_web] + [p for pair in programs.values() for p in pair]:
        if not os.access(program, os.X_OK):
            sys.exit(f"idle_cost: {program} is not built")

    subjects = [
        Subject("bare", "bare window", [bare, "plain"], "bare: ready"),
        Subject("dot", "bare window, one pulsing dot", [bare, "dot"], "bare: ready"),
        Subject("web-init", "bare window, WebEngine initialised", [bare_web, "webengine-init"], "bare: ready"),
        Subject("web-view", "bare window, WebEngine view", [bare_web, "webengine-view"], "bare: ready"),
        Subject("dot-wide", "bare 1560x960 window, one pulsing dot", [bare, "dot", "1560x960"], "bare: ready"),
    ]
    # Each state of the application for every build, one after the other, so they share the load.
    for key, label, args_of, ready in (
            ("gate-new", "app: gate, new user", lambda app, driver: [app], None),
            ("gate", "app: gate, wallet locked", lambda app, driver: [driver, "--state", "gate"], "idle-app: ready"),
            ("world", "app: WORLD, page loaded", lambda app, driver: [driver, "--state", "world"], "idle-app: ready"),
            ("assets", "app: wallet open on ASSETS", lambda app, driver: [driver, "--state", "assets"],
             "idle-app: ready"),
            ("desktop-gate", "desktop: gate, wallet locked", lambda app, driver: [driver, "--state", "desktop-gate"],
             "idle-app: ready"),
            ("desktop", "desktop: HUD at rest, no panel", lambda app, driver: [driver, "--state", "desktop"],
             "idle-app: ready"),
            ("desktop-all", "desktop: HUD, every panel open", lambda app, driver: [driver, "--state", "desktop-all"],
             "idle-app: ready")):
        for suffix, (app, driver) in programs.items():
            subjects.append(Subject(key + suffix, label + suffix, args_of(app, driver), ready))
    only = set(filter(None, args.only.split(",")))
    if only:
        subjects = [s for s in subjects if s.key.split("/")[0] in only]  # "walk" names the walk
    starts_of = {"bare", "dot", "web-init", "web-view", "gate-new", "gate-new/before"}

    results = {s.key: {"cold": [], "first": [], "cold cpu": [], "first cpu": [], "rest": []} for s in subjects}
    with Xvfb() as x:
        print(f"idle_cost: Xvfb {x.display}, {os.cpu_count()} cores, load average {load_average():.1f}", flush=True)
        for r in range(args.rounds):
            for s in subjects:
                if s.key in starts_of:
                    # One data folder for the starts of a state: the first start is a new user's
                    # (no shader caches yet), the others are every later start.
                    home = tempfile.mkdtemp(prefix="idle-cost-")
                    for n in range(args.starts):
                        t, cpu = first_window(s, x.display, home)
                        if t is not None:
                            results[s.key]["cold" if n == 0 else "first"].append(t)
                            results[s.key]["cold cpu" if n == 0 else "first cpu"].append(cpu)
                    shutil.rmtree(home, ignore_errors=True)
                rest = at_rest(s, x.display)
                if rest:
                    results[s.key]["rest"].append(rest)
                    print(f"  round {r + 1} {s.key:15} cpu {rest['cpu']:6.1f} %  rss {rest['rss']:6.1f} MB  "
                          f"helpers {rest['helper_count']} {rest['helpers']:6.1f} MB  (load {rest['load']:.1f})",
                          flush=True)
        if args.screenshots:
            for key in [state + suffix for suffix, _ in builds
                        for state in ("gate", "world", "assets", "desktop-gate", "desktop", "desktop-all")]:
                if any(s.key == key for s in subjects):
                    png = os.path.join(os.path.abspath(args.screenshots), f"idle_{key.replace('/', '_')}.png")
                    s = next(s for s in subjects if s.key == key)
                    run = Run(s, x.display, extra_args=["--screenshot", png, "--quit"])
                    run.proc.wait(180)
                    run.stop()
        samples, locked = ([], None)
        if args.walk_minutes > 0 and (not only or "walk" in only):
            samples, locked = walk(Subject("walk", "walk", [programs[""][1]]), x.display, args.walk_minutes,
                                   args.screenshots)

    def median(key, field):
        values = [r[field] for r in results.get(key, {}).get("rest", [])]
        return statistics.median(values) if values else None

    def first(key, which="first"):
        values = results.get(key, {}).get(which, [])
        return statistics.median(values) if values else None

    print()
    print("first window: from the start to the first frame (its processor time in brackets); the new")
    print("user's start has no shader caches yet. CPU: % of one core at rest. RSS: the process.")
    print(f"{'state':36} {'first window':>16} {'(new user)':>16} {'CPU %':>7} {'RSS MB':>8} {'helpers MB':>11}")

    def shown(t, cpu):
        return ("%.2f s (%.2f)" % (t, cpu)) if t else "-"

    for s in subjects:
        f, n = shown(first(s.key), first(s.key, "first cpu")), shown(first(s.key, "cold"), first(s.key, "cold cpu"))
        c, m, h = median(s.key, "cpu"), median(s.key, "rss"), median(s.key, "helpers")
        print(f"{s.label:36} {f:>16} {n:>16} "
              f"{('%.1f' % c) if c is not None else '-':>7} {('%.0f' % m) if m else '-':>8} {('%.0f' % h) if h else '-':>11}")

    def ratio(name, a, b, goal):
        if a is None or not b:
            return
        value = a / b
        print(f"  {name:58} {value:5.2f}  (goal <= {goal}) {'met' if value <= goal else 'NOT MET'}")

    for suffix, folder in builds:
        print(f"\nratios{' of ' + folder if suffix else ''}")
        for key in ("gate-new", "gate", "world", "assets"):
            ratio(f"idle CPU, {key} / one pulsing dot", median(key + suffix, "cpu"), median("dot", "cpu"), 1.5)
        for key in ("desktop-gate", "desktop", "desktop-all"):
            ratio(f"idle CPU, {key} / one pulsing dot 1560x960", median(key + suffix, "cpu"),
                  median("dot-wide", "cpu"), 1.5)
        ratio("first window, app / bare window", first("gate-new" + suffix), first("bare"), 1.2)
        ratio("first window of a new user, app / bare window", first("gate-new" + suffix, "cold"),
              first("bare", "cold"), 1.2)
        ratio("processor time to the first window, app / bare window", first("gate-new" + suffix, "first cpu"),
              first("bare", "first cpu"), 1.2)
        ratio("memory, gate of a new user / WebEngine initialised", median("gate-new" + suffix, "rss"),
              median("web-init", "rss"), 1.25)
        ratio("memory, locked gate / WebEngine initialised", median("gate" + suffix, "rss"),
              median("web-init", "rss"), 1.25)
        ratio("memory, WORLD / WebEngine view (the process)", median("world" + suffix, "rss"),
              median("web-view", "rss"), 1.25)
        w, v = median("world" + suffix, "rss"), median("web-view", "rss")
        if w and v:
            ratio("memory, WORLD / WebEngine view (with helpers)", w + median("world" + suffix, "helpers"),
                  v + median("web-view", "helpers"), 1.25)
    if samples:
        start = next((m for t, m in samples if t >= 60), samples[-1][1])
        end = samples[-1][1]
        print(f"\nwalk ({args.walk_minutes:g} min, every section, wallet tab and sheet):")
        print(f"  rss at the start {samples[0][1]:.0f} MB, after the first minute {start:.0f} MB, "
              f"at the end ({samples[-1][0]} s) {end:.0f} MB")
        ratio("growth after the first minute", end, start, 1.10)
        if locked is not None:
            print(f"  after LOCK: {locked:.0f} MB ({end - locked:+.0f} MB given back)")
    print(f"\nload average at the end {load_average():.1f}")


if __name__ == "__main__":
    main()
