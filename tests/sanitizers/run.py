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


LIBRARY_LEAKS_FILE = HERE / "lsan.supp"


def sanitizer_env(symbolizer_path, leaks_read_here=True):
    """The sanitizers' environment of a job. A GoogleTest program of ours reports every leak, and
    this runner tells ours from the libraries' own (`whose`): its exit code stays its tests' result
    (tests/support/sandbox.cpp). Any other program, and every program a test starts (the sandbox
    hands them QM_CHILD_LSAN_OPTIONS), suppresses the libraries' leaks itself and fails on the rest."""
    native = f"suppressions={LIBRARY_LEAKS_FILE}:print_suppressions=0"
    if not leaks_read_here:
        return dict(sanitizer_env(symbolizer_path), LSAN_OPTIONS=native, QM_LEAKS_READ_BY_RUNNER="")
    return {
        # Both runtimes are told: UBSan reads its own variable when ASan is not in the program.
        "ASAN_SYMBOLIZER_PATH": symbolizer_path,
        "UBSAN_SYMBOLIZER_PATH": symbolizer_path,
        "ASAN_OPTIONS": "detect_leaks=1",
        "LSAN_OPTIONS": "print_suppressions=0",
        "QM_LEAKS_READ_BY_RUNNER": "1",
        "QM_CHILD_LSAN_OPTIONS": native,
        "UBSAN_OPTIONS": f"suppressions={HERE / 'ubsan.supp'}:print_stacktrace=1:halt_on_error=1",
    }


def library_patterns(text=None):
    """The patterns of lsan.supp ("leak:PATTERN" lines): a library module or one of its functions."""
    if text is None:
        text = LIBRARY_LEAKS_FILE.read_text()
    return [line.strip()[len("leak:"):] for line in text.splitlines() if line.strip().startswith("leak:")]


OURS, LIBRARYS, UNDECIDED = "ours", "a library's own", "undecided"


def frame_function_and_module(line):
    """The function (may be empty) and the module (may be empty) a stack line names."""
    body = BUILD_ID.sub("", line.strip())
    body = re.sub(r"^#\d+ 0x[0-9a-fA-F]+\s*", "", body)
    function = body[3:] if body.startswith("in ") else ""
    module = re.search(r"\(([^()]*?)\+0x[0-9a-fA-F]+\)\s*$", body)
    return function, (module.group(1) if module else "")


def whose(block, patterns, repo):
    """Whose leak a report's block is, read from the allocation upwards: the first frame of our
    sources makes it ours; the first frame of a library named in lsan.supp (its module, or one of
    its functions) before any of ours makes it that library's own, allocated there, whatever called
    the library; a stack that ends first (the fast unwinder stops in a library without frame
    pointers) is undecided. A leak of ours that a library called us into, a callback, is ours."""
    for line in block:
        if not FRAME.match(line):
            continue
        if our_frame(line, repo):
            return OURS
        function, module = frame_function_and_module(line)
        if any(p in module.rsplit("/", 1)[-1] or (function and p in function) for p in patterns):
            return LIBRARYS
    return UNDECIDED


def leak_blocks(output):
    """The stacks of a LeakSanitizer report, one list of lines a leak."""
    blocks, current = [], None
    for line in output.splitlines():
        if re.match(r"^(Direct|Indirect) leak of ", line):
            current = []
            blocks.append(current)
        elif current is not None and FRAME.match(line):
            current.append(line)
        elif current is not None and not line.strip():
            current = None
    return blocks


WEB_ENGINE_TESTS = HERE / "web_engine_tests.txt"


def web_engine_patterns(text=None):
    """The patterns of web_engine_tests.txt: the tests that start Chromium (a web view)."""
    if text is None:
        text = WEB_ENGINE_TESTS.read_text()
    return [line.split("#")[0].strip() for line in text.splitlines() if line.split("#")[0].strip()]


def gtest_match(name, pattern):
    """GoogleTest's own pattern rule: '*' any text, '?' any one character, nothing else special."""
    return re.fullmatch("".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern),
                        name) is not None


def listed_tests(output):
    """The full names of the tests in the output of --gtest_list_tests."""
    names, suite = [], None
    for line in output.splitlines():
        text = line.split("#")[0].strip()
        if not line.startswith(" "):
            suite = text if text.endswith(".") else None
        elif suite and text:
            names.append(suite + text)
    return names


def groups(job, names, patterns):
    """How a job's tests run: a list of (extra arguments, whether sized deletes are checked).
    Chromium inside Qt WebEngine frees some of its objects with a sized delete of a base class (all
    frames in libQt6WebEngineCore), and ASan can only switch its new-delete-type-mismatch check off
    for a whole process: the tests that start Chromium run in a process of their own without the
    check, every other test with it. A job labelled "webengine" runs the application, which shows
    a web page: without the check, whole."""
    if "webengine" in job["labels"]:
        return [([], False)]
    if names is None:
        return [([], True)]
    web = [n for n in names if any(gtest_match(n, p) for p in patterns)]
    if not web:
        return [([], True)]
    plain = [n for n in names if n not in web]
    out = [(["--gtest_filter=" + ":".join(plain)], True)] if plain else []
    return out + [(["--gtest_filter=" + ":".join(web)], False)]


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
    env.update(sanitizer_env(symbolizer_path, leaks_read_here=job["gtest"]))
    if not env["QM_LEAKS_READ_BY_RUNNER"]:
        del env["QM_LEAKS_READ_BY_RUNNER"]
    log = logs / f"{job['name']}.log"
    start = time.monotonic()
    ok = True
    with open(log, "w") as f:
        names = None
        if job["gtest"]:
            listing = subprocess.run(job["command"] + ["--gtest_list_tests"], cwd=job["cwd"],
                                     env=dict(env, ASAN_OPTIONS=env["ASAN_OPTIONS"] + ":detect_leaks=0"),
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
            names = listed_tests(listing.stdout)
        for group, checked in groups(job, names, web_engine_patterns()):
            genv = dict(env)
            if checked:
                # The program names a test after which Chromium runs (tests/support/main_ui.cpp).
                genv["QM_SAY_WEB_ENGINE"] = "1"
            else:
                genv["ASAN_OPTIONS"] += ":new_delete_type_mismatch=0"
            ok = all(run_group_pass(job, group + extra, genv, f, log, limit)
                     for extra in (PASSES if job["gtest"] else [[]]))
            if not ok:
                break
    return job, ok, time.monotonic() - start, log


def run_group_pass(job, extra, env, f, log, limit):
    """One pass of a job's tests (a group, in order or shuffled and repeated); whether it passed."""
    cmd = keep_gl_driver_loaded(job["command"], env) + extra
    # The limit is for one run of the program: a pass that repeats it has it once a run.
    timeout = limit * runs(extra)
    rc, found, output = run_pass(cmd, job["cwd"], env, f, log, timeout)
    started = re.search(r"^web engine: (\S+) started Qt WebEngine$", output, re.M)
    if found == LIBRARY_LEAKS:
        # Qt, FFmpeg and OpenSSL keep no frame pointers: the fast unwinder stops in the
        # library's first frame, so a leak that a library made cannot be told from one of ours
        # it was called for. The full unwinder reaches the frames above; it is slow, so only a
        # pass whose leaks end that way runs again with it, and that run decides...
        f.write("\n*** leaks whose stacks end in a library: again with the full unwinder\n")
        # Mesa's llvmpipe registers the unwind tables of the code it compiles; libgcc's
        # unwinder then allocates while holding its own lock, and ASan's full unwinder, run
        # on that allocation, waits on that lock for ever. softpipe compiles nothing.
        slow = dict(env, ASAN_OPTIONS=env["ASAN_OPTIONS"] + ":fast_unwind_on_malloc=0",
                    GALLIUM_DRIVER="softpipe", DRAW_USE_LLVM="0")
        rc, found, _ = run_pass(cmd, job["cwd"], slow, f, log, timeout)
        if rc != 0 and found == NO_REPORT:
            # ...unless it fails without any sanitizer report: a test that times out
            # under the slow unwinder tells nothing of leaks. Then the pass runs once
            # more as it ran first, and that run decides.
            f.write("\n*** the slow run failed without a report: the pass once more as first\n")
            rc, found, _ = run_pass(cmd, job["cwd"], env, f, log, timeout)
    if found != NO_REPORT:
        f.write(f"\n*** the sanitizers report: {found}\n")
    if env.get("QM_SAY_WEB_ENGINE") and started:
        f.write(f"\n*** {started.group(1)} starts Chromium, which this run checks only apart from the "
                f"other tests: name it in {WEB_ENGINE_TESTS}\n")
        return False
    return rc == 0 and found == NO_REPORT


NO_REPORT, LIBRARY_LEAKS, REPORT = "no report", "leaks in libraries only", "report"


def run_pass(cmd, cwd, env, f, log, timeout):
    """Runs one pass into the open log `f`; returns its exit code, what the sanitizers found
    (`findings`) and the pass's output."""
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
    return rc, findings(output), output


def findings(output, patterns=None, repo=None):
    """What the sanitizers found in a pass's output: NO_REPORT (nothing, or only leaks of the
    libraries named in lsan.supp), LIBRARY_LEAKS (leaks whose stacks end before they tell whose
    they are) or REPORT (anything else)."""
    if "ERROR: AddressSanitizer" in output or "runtime error:" in output:
        return REPORT
    if "ERROR: LeakSanitizer" not in output:
        return NO_REPORT
    patterns = library_patterns() if patterns is None else patterns
    verdicts = {whose(block, patterns, repo or REPO) for block in leak_blocks(output)}
    if OURS in verdicts or not verdicts:
        return REPORT
    return LIBRARY_LEAKS if UNDECIDED in verdicts else NO_REPORT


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


# Whose leak a stack is (the tree at /t/qm; the library patterns "libQt6WebEngineCore.so" and
# "QQuickImage::updatePaintNode").
WHOSE = [
    (["    #0 0x55 in operator new(unsigned long) (/t/qm/build-asan/tests/test_ui_screens_peers+0x89499d)",
      "    #1 0x7f6e  (/lib/x86_64-linux-gnu/libQt6WebEngineCore.so.6+0x41c14b8) (BuildId: 9007)",
      "    #2 0x55 in main /t/qm/tests/support/main_ui.cpp:20:3"], LIBRARYS),
    (["    #0 0x55 in malloc (/t/qm/build-asan/tests/test_ui_screens_peers+0x85449f)",
      "    #1 0x55 in qm::WorldScreenModel::loaded() /t/qm/src/ui/screens/world_screen_model.cpp:80:5",
      "    #2 0x7f6e  (/lib/x86_64-linux-gnu/libQt6WebEngineCore.so.6+0x41c14b8) (BuildId: 9007)"], OURS),
    (["    #0 0x55 in operator new(unsigned long) (/t/qm/build-asan/tests/test_ui_chat+0x8136fc)",
      "    #1 0x7f6e in QArrayData::allocate(QArrayData**, long long) (/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1)",
      "    #2 0x55 in qm::Foo::bar() ../src/core/foo.cpp:3:1",
      "    #3 0x7f6e in QQuickImage::updatePaintNode(QSGNode*) (/lib/x86_64-linux-gnu/libQt6Quick.so.6+0x2)"], OURS),
    (["    #0 0x55 in operator new(unsigned long) (/t/qm/build-asan/tests/test_ui_chat+0x8136fc)",
      "    #1 0x7f6e in QSGPlainTexture::QSGPlainTexture() (/lib/x86_64-linux-gnu/libQt6Quick.so.6+0x3)",
      "    #2 0x7f6e in QQuickImage::updatePaintNode(QSGNode*) (/lib/x86_64-linux-gnu/libQt6Quick.so.6+0x2)",
      "    #3 0x55 in qm::test::QmlScene::grab() /t/qm/tests/ui/widgets/qml_scene.h:108:3"], LIBRARYS),
    (["    #0 0x55 in calloc (/t/qm/build-asan/tests/test_ui_chat+0x8134d9)",
      "    #1 0x7f68  (/lib/x86_64-linux-gnu/libQt6Gui.so.6+0x1066e) (BuildId: cdc4)"], UNDECIDED),
]


# A program that LeakSanitizer checks with a leak of its own made in a callback from libdbus (a
# library lsan.supp names), and one the library makes: the first must be reported as ours, the
# second counted as the library's. The libdbus calls are declared here (the machine has the
# library, not its headers).
CALLBACK_CANARY = """#include <cstdio>
#include <cstdlib>
extern "C" {
struct DBusError { const char *name, *message; unsigned int bits; void *padding; };
struct DBusServer;
struct DBusWatch;
void dbus_error_init(DBusError *);
DBusServer *dbus_server_listen(const char *, DBusError *);
unsigned int dbus_server_set_watch_functions(DBusServer *, unsigned int (*)(DBusWatch *, void *),
    void (*)(DBusWatch *, void *), void (*)(DBusWatch *, void *), void *, void (*)(void *));
void dbus_set_error(DBusError *, const char *, const char *, ...);
}
void *kept;
unsigned int watchAdded(DBusWatch *, void *)
{
    kept = std::malloc(4096);
    kept = nullptr;
    return 1;
}
int main(int, char **argv)
{
    DBusError error;
    dbus_error_init(&error);
    char address[1024];
    std::snprintf(address, sizeof address, "unix:tmpdir=%s", argv[1]);
    DBusServer *server = dbus_server_listen(address, &error);
    if (!server)
        return 3;
    dbus_server_set_watch_functions(server, watchAdded, nullptr, nullptr, nullptr, nullptr);
    DBusError unfreed;
    dbus_error_init(&unfreed);
    dbus_set_error(&unfreed, "org.example.Canary", "kept by libdbus %s", "until the end");
    unfreed.message = nullptr;
    return 0;
}
"""


def callback_canary(compiler, symbolizer_path):
    """Builds and runs CALLBACK_CANARY as this runner runs a test program; returns what went wrong."""
    with tempfile.TemporaryDirectory() as tmp:
        # Under the tree's src/, as our sources are.
        source, program = Path(tmp) / "src" / "callback.cpp", Path(tmp) / "callback"
        source.parent.mkdir()
        source.write_text(CALLBACK_CANARY)
        subprocess.run([compiler, "-g", "-O0", "-fsanitize=address,undefined", "-o", str(program), str(source),
                        "-l:libdbus-1.so.3"], check=True)
        env = dict(os.environ, **sanitizer_env(symbolizer_path))
        out = subprocess.run([str(program), tmp], env=env, capture_output=True, text=True).stderr
        verdicts = [whose(block, library_patterns(), Path(tmp)) for block in leak_blocks(out)]
        if verdicts.count(OURS) != 1 or LIBRARYS not in verdicts or findings(out, repo=Path(tmp)) != REPORT:
            return [f"callback canary: leaks read as {verdicts}, expected one of ours and one of libdbus:\n{out}"]
    return []


# The filters of a program's ctest entries, and the arguments its run gets.
OWN_TESTS = [
    (["ShellPeers.ALockedStart", "Sheets/Flow.Opens/0", "A.B"], []),
    (["DemoNet.*", "DemoKept.*"], ["--gtest_filter=DemoNet.*:DemoKept.*"]),
]


# How a job's tests are split by the tests that start Chromium: (labels, the tests it lists or
# None for a job that is no GoogleTest program, patterns) and the groups it runs.
GROUPS = [
    ([], ["A.x", "A.y"], ["W.*"], [([], True)]),
    ([], ["A.x", "W.y", "P/W.z/1"], ["W.*", "P/W.z/?"],
     [(["--gtest_filter=A.x"], True), (["--gtest_filter=W.y:P/W.z/1"], False)]),
    ([], ["W.y"], ["W.*"], [(["--gtest_filter=W.y"], False)]),
    ([], ["AW.y"], ["W.*"], [([], True)]),
    (["demo", "webengine"], None, [], [([], False)]),
    (["lint"], None, ["*"], [([], True)]),
]

LISTING = ("Running main() from gtest_main.cc\nShellPeers.\n  ALockedStart\nEveryMode/ShellGate.\n"
           "  ARestoredWalletIsSaidSo/Phone  # GetParam() = 0\n", ["ShellPeers.ALockedStart",
                                                                "EveryMode/ShellGate.ARestoredWalletIsSaidSo/Phone"])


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
    for labels, names, patterns, expected in GROUPS:
        got = groups({"labels": labels}, names, patterns)
        if got != expected:
            failed += 1
            print(f"self-test: groups of {names} by {patterns}: {got}, expected {expected}")
    if listed_tests(LISTING[0]) != LISTING[1]:
        failed += 1
        print(f"self-test: listed tests: {listed_tests(LISTING[0])}")
    for filters, args in OWN_TESTS:
        if own_tests(filters) != args:
            failed += 1
            print(f"self-test: filters {filters}: {own_tests(filters)}, expected {args}")
    for block, expected in WHOSE:
        got = whose(block, ["libQt6WebEngineCore.so", "QQuickImage::updatePaintNode"], Path("/t/qm"))
        if got != expected:
            failed += 1
            print(f"self-test: leak {block[1].strip()!r}...: {got}, expected {expected}")
    if compiler:
        symbolizer_path = symbolizer(compiler)
        for finding in canary_reports(compiler) + (callback_canary(compiler, symbolizer_path) if symbolizer_path else []):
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
                rc, _, _ = run_pass(["sh", "-c", f"echo $$ > {pid}; {script}"], tmp, dict(os.environ), f, log, timeout)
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
