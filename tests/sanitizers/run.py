#!/usr/bin/env python3
"""Runs the test suite of a sanitizer build (`make asan`) one process per test program.

ctest starts every test alone; here each GoogleTest program runs all its tests in one process, once
in order and once shuffled and repeated, so that state one test leaves behind (work still running,
a process-wide object, a dangling pointer) meets the next. The programs and the environment each
one needs (Qt platform, Xvfb, QM_* variables, working folder) are read from ctest itself, so they
are the ones `make test` runs. Tests that are not GoogleTest programs (the real program under Xvfb,
the lint) run once as ctest would run them.

Usage: run.py BUILD_DIR [-j JOBS] [--timeout SECONDS] [-R REGEX], or run.py --self-test
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
PASSES = [[], ["--gtest_shuffle", "--gtest_repeat=3"]]


def symbolizer(compiler):
    """The symbolizer for a build's programs: clang's own LLVM's llvm-symbolizer (clang 19's lies
    beside it in /usr/lib/llvm-19/bin, package llvm-19), which reads the debug information that
    compiler writes; for GCC's runtime any llvm-symbolizer, else binutils' addr2line. None when
    there is none: the sanitizers then print bare addresses, and a suppression by function
    (ubsan.supp) never matches."""
    real = Path(shutil.which(compiler) or compiler).resolve()
    if "clang" in real.name:
        own = real.parent / "llvm-symbolizer"
        return str(own) if os.access(own, os.X_OK) else None
    return shutil.which("llvm-symbolizer") or shutil.which("addr2line")


def build_compiler(build):
    cache = (Path(build) / "CMakeCache.txt").read_text(errors="replace")
    return re.search(r"^CMAKE_CXX_COMPILER:[A-Z]*=(.*)$", cache, re.M).group(1).strip()


def sanitizer_env(symbolizer_path):
    return {
        # Both runtimes are told: UBSan reads its own variable when ASan is not in the program.
        "ASAN_SYMBOLIZER_PATH": symbolizer_path,
        "UBSAN_SYMBOLIZER_PATH": symbolizer_path,
        "ASAN_OPTIONS": "detect_leaks=1",
        "LSAN_OPTIONS": f"suppressions={HERE / 'lsan.supp'}:print_suppressions=0",
        "UBSAN_OPTIONS": f"suppressions={HERE / 'ubsan.supp'}:print_stacktrace=1:halt_on_error=1",
    }


def links(command, library):
    """Whether the program a command runs (itself or wrapped) links `library` (a name's start)."""
    for arg in command:
        path = Path(arg)
        if path.is_file() and os.access(path, os.X_OK) and path.suffix != ".sh":
            out = subprocess.run(["readelf", "-d", str(path)], capture_output=True, text=True).stdout
            if f"[{library}" in out:
                return True
    return False


def asan_runtime(program):
    """How a program of this build carries the ASan runtime: the shared runtime it loads (GCC's
    libasan, clang's with -shared-libsan), which must come first in a preload list; "" when the
    runtime is linked into the program (clang's default); None for a program without ASan."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    found = re.search(r"=> (\S*(?:libasan|libclang_rt\.asan)\S*\.so[.0-9]*)", out)
    if found:
        return found.group(1)
    symbols = subprocess.run(["readelf", "--dyn-syms", "-W", program], capture_output=True, text=True).stdout
    return "" if re.search(r"\s__asan_init\b", symbols) else None


def gl_preload(command):
    """A program run under Xvfb draws with Mesa's software driver, which Mesa loads and unloads at
    run time. Unloaded, the driver's own static data is gone, and what only it pointed to reads as
    leaked from an "<unknown module>"; preloaded, the driver stays mapped until the end and
    LeakSanitizer sees those blocks as reachable (they are). Returns the index of the program in
    `command` and the preload list (a shared ASan runtime first), or None."""
    drivers = sorted(Path("/usr/lib").glob("*/dri/swrast_dri.so"))
    if not drivers:
        return None
    for i, arg in enumerate(command[1:], start=1):
        path = Path(arg)
        if path.is_file() and os.access(path, os.X_OK) and path.suffix != ".sh":
            runtime = asan_runtime(arg)
            if runtime is None:
                return None
            return (i, f"{runtime}:{drivers[0]}" if runtime else str(drivers[0]))
    return None


def keep_gl_driver_loaded(command, env):
    """xvfb-run's program is started through env with the preload; a script that starts xvfb-run
    itself is handed the list in QM_XVFB_PRELOAD. A test program under xvfb-run gets that list too:
    the application program its tests start draws with the same driver (tests/demo)."""
    preload = gl_preload(command) if command else None
    if not preload:
        return command
    i, libraries = preload
    env["QM_XVFB_PRELOAD"] = libraries
    if Path(command[0]).name == "xvfb-run":
        # The test main drops the preload again for the programs its tests start.
        return command[:i] + ["env", f"LD_PRELOAD={libraries}", "QM_PRELOAD_HERE_ONLY=1"] + command[i:]
    return command


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def collect(build):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
    tests = json.loads(out)["tests"]
    programs = {}  # executable -> run
    others = []
    for t in tests:
        cmd = t.get("command")
        if not cmd:
            continue
        props = properties(t)
        run = {
            "env": props.get("ENVIRONMENT", []),
            "cwd": props.get("WORKING_DIRECTORY", str(build)),
            "labels": props.get("LABELS", []),
        }
        # A test discovered from a GoogleTest program runs it with its filter first; a wrapper
        # (xvfb-run -a ... program --gtest_filter=...) is one of the others.
        if len(cmd) > 1 and cmd[1].startswith("--gtest_filter="):
            job = programs.setdefault(cmd[0], dict(run, name=Path(cmd[0]).name, command=[cmd[0]], gtest=True,
                                                   filters=[]))
            job["filters"].append(cmd[1].partition("=")[2])
        else:
            others.append(dict(run, name=t["name"], command=cmd, gtest=False))
    for job in programs.values():
        job["command"] += own_tests(job.pop("filters"))
    # A test that runs a whole GoogleTest program in another way (under xvfb-run) gets the passes
    # as well: its arguments go on to the program.
    for o in others:
        o["gtest"] = any(a in programs for a in o["command"])
    return list(programs.values()) + others


def own_tests(filters):
    """The arguments that run a program's tests as ctest runs them itself, from the filters of its
    ctest entries: the whole program for tests discovered one by one (`Suite.Name`), else the
    patterns its entries name (test_demo's DemoNet.* and DemoKept.*, not its DemoPlay.*, which only
    its Xvfb wrapper runs)."""
    if all(re.fullmatch(r"[\w/]+\.[\w/]+", f) for f in filters):
        return []
    return ["--gtest_filter=" + ":".join(filters)]


def runs(extra):
    """How many times a pass with these arguments runs the program's tests."""
    for arg in extra:
        if arg.startswith("--gtest_repeat="):
            return max(1, int(arg.partition("=")[2]))
    return 1


def run_one(job, build, logs, limit, symbolizer_path):
    env = dict(os.environ)
    for kv in job["env"]:
        k, _, v = kv.partition("=")
        env[k] = v
    env.update(sanitizer_env(symbolizer_path))
    if links(job["command"], "libQt6WebEngine") or "webengine" in job["labels"]:
        # Chromium inside Qt WebEngine frees some of its objects with a sized delete of a base
        # class (ASan's new-delete-type-mismatch, all frames in libQt6WebEngineCore); ASan can only
        # switch that check off for the whole process, so it is off only where WebEngine runs: in
        # a program that links it, and in one labelled "webengine" that starts the application
        # (which loads it with its first web view).
        env["ASAN_OPTIONS"] += ":new_delete_type_mismatch=0"
    passes = PASSES if job["gtest"] else [[]]
    log = logs / f"{job['name']}.log"
    start = time.monotonic()
    ok = True
    with open(log, "w") as f:
        for extra in passes:
            cmd = keep_gl_driver_loaded(job["command"], env) + extra
            # The limit is for one run of the program: a pass that repeats it has it once a run.
            timeout = limit * runs(extra)
            rc, found = run_pass(cmd, job["cwd"], env, f, log, timeout)
            if rc != 0 and found == LIBRARY_LEAKS:
                # Qt, FFmpeg and OpenSSL keep no frame pointers: the fast unwinder stops in the
                # library's first frame, so a leak of the library's own (suppressed by its deeper
                # frames: Qt's texture cache, Qt's FFmpeg media plugin) cannot be told from one
                # of ours. The full unwinder reaches the frames above; it is slow, so only a pass
                # whose leaks show no frame of ours runs again with it, and that run decides...
                f.write("\n*** leaks with library frames only: again with the full unwinder\n")
                # Mesa's llvmpipe registers the unwind tables of the code it compiles; libgcc's
                # unwinder then allocates while holding its own lock, and ASan's full unwinder, run
                # on that allocation, waits on that lock for ever. softpipe compiles nothing.
                slow = dict(env, ASAN_OPTIONS=env["ASAN_OPTIONS"] + ":fast_unwind_on_malloc=0",
                            GALLIUM_DRIVER="softpipe", DRAW_USE_LLVM="0")
                rc, found = run_pass(cmd, job["cwd"], slow, f, log, timeout)
                if rc != 0 and found == NO_REPORT:
                    # ...unless it fails without any sanitizer report: a test that times out
                    # under the slow unwinder tells nothing of leaks. Then the pass runs once
                    # more as it ran first, and that run decides.
                    f.write("\n*** the slow run failed without a report: the pass once more as first\n")
                    rc, _ = run_pass(cmd, job["cwd"], env, f, log, timeout)
            if rc != 0:
                ok = False
                break
    return job, ok, time.monotonic() - start, log


NO_REPORT, LIBRARY_LEAKS, REPORT = "no report", "leaks in libraries only", "report"


def run_pass(cmd, cwd, env, f, log, timeout):
    """Runs one pass into the open log `f`; returns its exit code and what the sanitizers found:
    NO_REPORT, LIBRARY_LEAKS (leaks none of whose stacks holds a frame of our own sources) or
    REPORT (anything else)."""
    f.write(f"$ {' '.join(cmd)}\n")
    f.flush()
    begin = f.tell()
    # The pass leads a process group of its own: xvfb-run, Xvfb, the program, the peers its tests
    # start and the web engine's helpers are ended together, on a time-out and after a normal end.
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=f, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        rc = proc.wait(timeout=timeout)
        settle = 5
    except subprocess.TimeoutExpired:
        f.write(f"\n*** timed out after {timeout} s\n")
        rc, settle = -1, 0
    left = end_group(proc.pid, settle)
    proc.wait()
    if left:
        f.write("\n*** still running after the pass, ended:\n" + "\n".join(left) + "\n")
    f.write(f"\n*** exit {rc}\n")
    f.flush()
    with open(log, errors="replace") as again:
        again.seek(begin)
        output = again.read()
    if "ERROR: AddressSanitizer" in output or "runtime error:" in output:
        return rc, REPORT
    if "ERROR: LeakSanitizer" not in output:
        return rc, NO_REPORT
    leaks = output[output.index("ERROR: LeakSanitizer"):]
    return rc, REPORT if any(our_frame(line, REPO) for line in leaks.splitlines()) else LIBRARY_LEAKS


def group_members(pgid):
    """The live processes (zombies aside) of a process group, by their command lines."""
    members = []
    for proc in Path("/proc").iterdir():
        try:
            # The fields after the command's name (which may hold spaces): state, ppid, pgrp, ...
            state, _, group = (proc / "stat").read_text().rpartition(")")[2].split()[:3]
            if int(group) == pgid and state != "Z":
                members.append((proc / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace"))
        except (OSError, ValueError):
            pass
    return members


def end_group(pgid, settle=0, grace=10):
    """Ends what is left of a process group (all of it after a time-out; a helper that outlived a
    normal end) once `settle` seconds have not seen it end on its own (xvfb-run leaves Xvfb ending):
    SIGTERM, SIGKILL after `grace` seconds, and waits until none is left. Returns the command lines
    of those that had to be ended."""
    deadline = time.monotonic() + settle
    while group_members(pgid) and time.monotonic() < deadline:
        time.sleep(0.2)
    left = group_members(pgid)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if not group_members(pgid):
            break
        try:
            os.killpg(pgid, sig)
        except ProcessLookupError:
            break
        deadline = time.monotonic() + grace
        while group_members(pgid) and time.monotonic() < deadline:
            time.sleep(0.2)
    return left


REPO = HERE.parents[1]
# One frame of a sanitizer's stack: "#3 0x7f.. in function(args) PLACE", PLACE being the source
# "file:line:column" or, without debug information, "(module+0xoffset)"; "(BuildId: ..)" may follow.
FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-fA-F]+ ")
BUILD_ID = re.compile(r"\s*\(BuildId: [0-9a-fA-F]+\)\s*$")


def our_frame(line, repo):
    """Whether a stack line is a frame of our own sources: its source file lies under the tree's
    src/ or tests/ (absolute, or relative to a build folder beside them). A module is never ours by
    its path: clang links the sanitizer runtime (malloc, operator new) into the test programs, and
    those live in the build folder inside the tree."""
    if not FRAME.match(line):
        return False
    place = BUILD_ID.sub("", line).rsplit(None, 1)[-1]
    if place.startswith("(") or place.endswith(")"):
        return False
    roots = [f"{repo}/src/", f"{repo}/tests/", "../src/", "../tests/"]
    return any(place.startswith(root) for root in roots)


# Each case: a stack line, and whether it is a frame of ours (the tree at /t/qm).
SELF_TEST = [
    ("    #0 0x5598eaa3e40f in malloc (/t/qm/build-asan/tests/test_ui_chat+0x6c940f) (BuildId: ee89d94b)", False),
    ("    #0 0x55 in operator new(unsigned long) (/t/qm/build-asan/tests/test_ui_chat+0x70990d)", False),
    ("    #1 0x7f6e in QImageData::create(QSize const&, QImage::Format) (/lib/x86_64-linux-gnu/libQt6Gui.so.6+0x14) "
     "(BuildId: 0ef2)", False),
    ("    #1 0x7f6edd87e529  (/lib/x86_64-linux-gnu/libQt6Quick.so.6+0x27e529) (BuildId: 1ce8)", False),
    ("    #2 0x55 in qm::ChatBook::scan() /t/qm/src/core/chat/chat_book.cpp:526:9", True),
    ("    #2 0x55 in qm::ChatBook::scan() /t/qm/src/core/chat/chat_book.cpp:526:9 (BuildId: 1ce8)", True),
    ("    #4 0x55 in (anonymous namespace)::Fixture::SetUp() /t/qm/tests/ui/chat/chat_test.cpp:40:3", True),
    ("    #3 0x55 in qm::Foo::bar() ../src/core/foo.cpp:3:1", True),
    ("    #3 0x55 in qm::Foo::qt_metacall() /t/qm/build-asan/src/core/qm_core_autogen/mocs_compilation.cpp:1", False),
    ("    #3 0x55 in qm::Foo::bar() /t/qm/srcx/foo.cpp:3:1", False),
    ("SUMMARY: AddressSanitizer: 19712 byte(s) leaked in /t/qm/src/ allocation(s).", False),
]


# The filters of a program's ctest entries, and the arguments its run gets.
OWN_TESTS = [
    (["ShellPeers.ALockedStart", "Sheets/Flow.Opens/0", "A.B"], []),
    (["DemoNet.*", "DemoKept.*"], ["--gtest_filter=DemoNet.*:DemoKept.*"]),
]


# A program with one fault per argument, for the check that the runner's reports name files and
# lines: "asan" reads freed memory, "ubsan" overflows an int.
CANARY = """#include <climits>
#include <cstring>
int overflow(int x) { return x + 1; }
int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "asan") == 0) {
        int *p = new int[4]();
        delete[] p;
        return p[1];
    }
    return overflow(argc > 1 ? INT_MAX : 0);
}
"""
CANARY_LINES = {"asan": "canary.cpp:8", "ubsan": "canary.cpp:3"}


def canary_reports(compiler):
    """Builds CANARY with the build's compiler and sanitizers and runs each fault with the runner's
    environment, on a PATH that holds no symbolizer (as on a machine with only the packages
    scripts/install-deps installs): returns the faults whose report names no file and line."""
    missing = []
    with tempfile.TemporaryDirectory() as tmp:
        source, program = Path(tmp) / "canary.cpp", Path(tmp) / "canary"
        source.write_text(CANARY)
        subprocess.run([compiler, "-g", "-O0", "-fsanitize=address,undefined", "-fno-sanitize-recover=undefined",
                        "-o", str(program), str(source)], check=True)
        symbolizer_path = symbolizer(compiler)
        if not symbolizer_path:
            return [f"no symbolizer for {compiler} (scripts/install-deps installs it)"]
        for fault, place in CANARY_LINES.items():
            env = dict(os.environ, PATH=tmp)
            env.update(sanitizer_env(symbolizer_path))
            out = subprocess.run([str(program), fault], env=env, capture_output=True, text=True).stderr
            if not any(FRAME.match(line) and place in line for line in out.splitlines()):
                missing.append(f"{fault}: no stack frame at {place} in:\n" + "\n".join(out.splitlines()[:12]))
    return missing


def self_test(compiler=None):
    failed = 0
    for filters, args in OWN_TESTS:
        if own_tests(filters) != args:
            failed += 1
            print(f"self-test: filters {filters}: {own_tests(filters)}, expected {args}")
    if compiler:
        for finding in canary_reports(compiler):
            failed += 1
            print(f"self-test: {finding}")
    for line, ours in SELF_TEST:
        if our_frame(line, Path("/t/qm")) != ours:
            failed += 1
            print(f"self-test: {line.strip()!r}: {'not ' if ours else ''}counted as ours")
    # A pass leaves nothing running: neither a program that timed out with a helper of its own,
    # nor a helper that outlived a program ending on its own.
    for script, timeout, rc_expected in [("sleep 300 & sleep 300", 1, -1), ("sleep 300 &", 600, 0)]:
        with tempfile.TemporaryDirectory() as tmp:
            log, pid = Path(tmp) / "log", Path(tmp) / "pid"
            with open(log, "w") as f:
                rc, _ = run_pass(["sh", "-c", f"echo $$ > {pid}; {script}"], tmp, dict(os.environ), f, log, timeout)
            left = group_members(int(pid.read_text()))
            if rc != rc_expected or left or "still running after the pass" not in log.read_text():
                failed += 1
                print(f"self-test: {script!r}: exit {rc}, left running {left}, log:\n{log.read_text()}")
    return failed


def main():
    if sys.argv[1:2] == ["--self-test"]:
        # --self-test [COMPILER]: with the build's compiler, its sanitizers' reports are checked too.
        return 1 if self_test(*sys.argv[2:3]) else 0
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-j", "--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=int, default=1800, help="for one run of a program's tests")
    ap.add_argument("-R", "--regex", default=None, help="only the programs whose name matches")
    a = ap.parse_args()
    build = Path(a.build).resolve()
    compiler = build_compiler(build)
    symbolizer_path = symbolizer(compiler)
    if not symbolizer_path:
        print(f"run.py: no symbolizer for {compiler}: scripts/install-deps installs it (llvm-19 for clang 19)")
        return 2
    logs = build / "sanitizer-logs"
    logs.mkdir(exist_ok=True)
    jobs = collect(build)
    if a.regex:
        jobs = [j for j in jobs if re.search(a.regex, j["name"])]
    # The longest first, so that they do not end the run alone.
    jobs.sort(key=lambda j: ("peers" not in j["name"] and "xvfb" not in j["name"], j["name"]))
    start = time.monotonic()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        running = [pool.submit(run_one, j, build, logs, a.timeout, symbolizer_path) for j in jobs]
        for done in concurrent.futures.as_completed(running):
            job, ok, secs, log = done.result()
            print(f"{'ok  ' if ok else 'FAIL'} {job['name']:<32} {secs:7.1f} s", flush=True)
            if not ok:
                failed.append((job, log))
    for job, log in failed:
        print(f"\n===== {job['name']} ({log}), last lines:")
        lines = log.read_text(errors="replace").splitlines()
        print("\n".join(lines[-60:]))
    print(f"\n{len(jobs) - len(failed)}/{len(jobs)} programs passed under the sanitizers in "
          f"{time.monotonic() - start:.0f} s; logs in {logs}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
