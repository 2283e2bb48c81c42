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


# Where a program whose leaks no runner reads in its own output (the programs the tests start, a
# program run other than as a GoogleTest program) writes its sanitizers' reports instead: into
# files of the pass's own folder (the runtime adds ".<pid>"), with the exit code its own work gives
# (exitcode=0: a leak, or any report, changes nothing there). The runner reads them after the pass
# and judges every leak in them as it judges a test program's own (`whose`). {folder} is the pass's.
REPORTS_TO_FILES = "exitcode=0:print_suppressions=0:log_path={folder}/{name}"


def sanitizer_env(symbolizer_path, leaks_read_here=True):
    """The sanitizers' environment of a job. A GoogleTest program of ours reports every leak, and
    this runner tells ours from the libraries' own (`whose`): its exit code stays its tests' result
    (tests/support/sandbox.cpp). Any other program, and every program a test starts (the sandbox
    hands them QM_CHILD_LSAN_OPTIONS), writes its reports into files the runner reads after the
    pass (REPORTS_TO_FILES; `run_pass` names the folder), and the same rule judges them. No
    sanitizer reads lsan.supp itself: a suppression matches any frame of a stack, so it would hide
    a leak of ours that a library called us into, or that we had a library make and never freed."""
    env = {
        # Both runtimes are told: UBSan reads its own variable when ASan is not in the program.
        "ASAN_SYMBOLIZER_PATH": symbolizer_path,
        "UBSAN_SYMBOLIZER_PATH": symbolizer_path,
        "ASAN_OPTIONS": "detect_leaks=1",
        "LSAN_OPTIONS": "print_suppressions=0",
        "QM_LEAKS_READ_BY_RUNNER": "1",
        "QM_CHILD_LSAN_OPTIONS": REPORTS_TO_FILES.replace("{name}", "child"),
        "UBSAN_OPTIONS": f"suppressions={HERE / 'ubsan.supp'}:print_stacktrace=1:halt_on_error=1",
    }
    if not leaks_read_here:
        env.update(LSAN_OPTIONS=REPORTS_TO_FILES.replace("{name}", "program"), QM_LEAKS_READ_BY_RUNNER="")
    return env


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


def library_of(line, patterns):
    """The pattern of lsan.supp that a stack line's frame falls under (its module, or its function),
    or None."""
    function, module = frame_function_and_module(line)
    for p in patterns:
        if p in module.rsplit("/", 1)[-1] or (function and p in function):
            return p
    return None


def whose(block, patterns, repo, full=False):
    """Whose leak a report's block is, read from the allocation upwards. The first frame of our
    sources before any library's makes it ours. Else, from the first frame of a library named in
    lsan.supp (its module, or one of its functions), the library's frames run up to its entry, the
    last of them; the frame above that entry is who asked the library for the memory. Ours: our
    code had the library make the object (dbus_message_new_signal called from main) and holds its
    last reference, so the leak is ours. Another module's (Qt calling libdbus, a thread of the
    library's own, the dynamic loader): the library's own. A leak of ours that a library called us
    into (a callback) has our frame first: ours.
    `full`: the stack was unwound in full (ASan's fast_unwind_on_malloc=0). Only such a stack can
    say a leak is a library's own. The fast unwinder follows frame pointers, which libdbus,
    FFmpeg, Chromium and fontconfig do not keep: past the library's first frame it stops (the
    stack seems to end in the library, whoever called it), or skips to the caller of the nearest
    frame that keeps one, which hides our function that called the library and shows its caller
    (Qt, when Qt called that function of ours). A fast stack that reaches a library before any
    frame of ours is undecided, and the full unwinder decides."""
    frames = [line for line in block if FRAME.match(line)]
    for i, line in enumerate(frames):
        if our_frame(line, repo):
            return OURS
        first = library_of(line, patterns)
        if first is None:
            continue
        if not full:
            return UNDECIDED
        entry = i
        while entry + 1 < len(frames) and not our_frame(frames[entry + 1], repo) \
                and library_of(frames[entry + 1], patterns) == first:
            entry += 1
        if entry + 1 < len(frames) and our_frame(frames[entry + 1], repo):
            return OURS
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


def web_engine_tests(text=None):
    """The tests of web_engine_tests.txt, each by its full name: the tests that start Chromium (a
    web view). A pattern ('*', '?') is refused: a suite named whole would take tests that start no
    Chromium out of the sized-delete check, which no one would see."""
    if text is None:
        text = WEB_ENGINE_TESTS.read_text()
    names = [line.split("#")[0].strip() for line in text.splitlines() if line.split("#")[0].strip()]
    patterns = [n for n in names if "*" in n or "?" in n]
    if patterns:
        raise ValueError(f"{WEB_ENGINE_TESTS} names tests by pattern, not by name: {' '.join(patterns)}")
    return names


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


def groups(job, names, web_tests):
    """How a job's tests run: a list of (extra arguments, whether sized deletes are checked, the
    tests that start Chromium or None). Chromium inside Qt WebEngine frees some of its objects with
    a sized delete of a base class (all frames in libQt6WebEngineCore), and ASan can only switch
    its new-delete-type-mismatch check off for a whole process: the tests that start Chromium
    (`web_tests`, by name) run in processes of their own without the check, every other test with
    it. A job labelled "webengine" runs the application, which shows a web page: without the check,
    whole."""
    if "webengine" in job["labels"]:
        return [([], False, None)]
    if names is None:
        return [([], True, None)]
    web = [n for n in names if n in web_tests]
    if not web:
        return [([], True, None)]
    plain = [n for n in names if n not in web]
    out = [(["--gtest_filter=" + ":".join(plain)], True, None)] if plain else []
    return out + [(["--gtest_filter=" + ":".join(web)], False, web)]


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
        for group, checked, web in groups(job, names, web_engine_tests()):
            genv = dict(env)
            if checked:
                # The program names a test after which Chromium runs (tests/support/main_ui.cpp).
                genv["QM_SAY_WEB_ENGINE"] = "1"
                ok = all(run_group_pass(job, group + extra, genv, f, log, limit)
                         for extra in (PASSES if job["gtest"] else [[]]))
            else:
                genv["ASAN_OPTIONS"] += ":new_delete_type_mismatch=0"
                if web:
                    # In order, each in a process of its own, which the program tells whether it
                    # started Chromium: a test listed that does not is checked with the others.
                    ok = all(run_web_test(job, name, dict(genv, QM_SAY_WEB_ENGINE="1"), f, log, limit)
                             for name in web)
                    ok = ok and all(run_group_pass(job, group + extra, genv, f, log, limit) for extra in PASSES[1:])
                else:
                    ok = all(run_group_pass(job, group + extra, genv, f, log, limit)
                             for extra in (PASSES if job["gtest"] else [[]]))
            if not ok:
                break
    return job, ok, time.monotonic() - start, log, names


def run_web_test(job, name, env, f, log, limit):
    """One test of web_engine_tests.txt alone in a process; whether it passed and started Chromium."""
    said = []
    ok = run_group_pass(job, ["--gtest_filter=" + name], env, f, log, limit, said)
    if said != [name]:
        f.write(f"\n*** {name} starts no Chromium: it is listed in {WEB_ENGINE_TESTS}, which keeps it from "
                f"the sized-delete check; take it out of the list\n")
        return False
    return ok


def run_group_pass(job, extra, env, f, log, limit, said=None):
    """One pass of a job's tests (a group, in order or shuffled and repeated); whether it passed."""
    cmd = keep_gl_driver_loaded(job["command"], env) + extra
    # The limit is for one run of the program: a pass that repeats it has it once a run.
    timeout = limit * runs(extra)
    rc, found, output = judged_pass(cmd, job["cwd"], env, f, log, timeout)
    started = re.search(r"^web engine: (\S+) started Qt WebEngine$", output, re.M)
    if said is not None:
        # The test run alone says it started Chromium (the test main's QM_SAY_WEB_ENGINE).
        said.extend([started.group(1)] if started else [])
        started = None
    if found != NO_REPORT:
        f.write(f"\n*** the sanitizers report: {found}\n")
    if env.get("QM_SAY_WEB_ENGINE") and started:
        f.write(f"\n*** {started.group(1)} starts Chromium, which this run checks only apart from the "
                f"other tests: name it in {WEB_ENGINE_TESTS}\n")
        return False
    return rc == 0 and found == NO_REPORT


NO_REPORT, LIBRARY_LEAKS, REPORT = "no report", "leaks in libraries only", "report"


def judged_pass(cmd, cwd, env, f, log, timeout, repo=None):
    """Runs a pass and judges its leaks; returns its exit code, what the sanitizers found and the
    output of its first run. The fast unwinder cannot tell whose a leak through a library is
    (`whose`): a pass with such a leak runs again with the full unwinder, which decides. It is
    slow, so only such a pass runs again."""
    rc, found, output = run_pass(cmd, cwd, env, f, log, timeout, repo=repo)
    if found == LIBRARY_LEAKS:
        f.write("\n*** leaks whose stacks do not tell who asked a library: again with the full unwinder\n")
        # Mesa's llvmpipe registers the unwind tables of the code it compiles; libgcc's
        # unwinder then allocates while holding its own lock, and ASan's full unwinder, run
        # on that allocation, waits on that lock for ever. softpipe compiles nothing.
        slow = dict(env, ASAN_OPTIONS=env["ASAN_OPTIONS"] + ":fast_unwind_on_malloc=0",
                    GALLIUM_DRIVER="softpipe", DRAW_USE_LLVM="0")
        rc, found, _ = run_pass(cmd, cwd, slow, f, log, timeout, full=True, repo=repo)
        if rc != 0 and found == NO_REPORT:
            # A test that times out under the slow unwinder tells nothing of leaks. Then the pass
            # runs once more as it ran first, and that run decides: leaks it cannot judge fail it.
            f.write("\n*** the slow run failed without a report: the pass once more as first\n")
            rc, found, _ = run_pass(cmd, cwd, env, f, log, timeout, repo=repo)
    return rc, found, output


def run_pass(cmd, cwd, env, f, log, timeout, full=False, repo=None):
    """Runs one pass into the open log `f`; returns its exit code, what the sanitizers found
    (`findings`, in the pass's output and in the reports the programs wrote into files) and that
    output. `full`: the pass unwinds every allocation in full."""
    f.write(f"$ {' '.join(cmd)}\n")
    f.flush()
    begin = f.tell()
    with tempfile.TemporaryDirectory(prefix="sanitizer-reports-") as folder:
        env = {k: v.replace("{folder}", folder) if k in ("LSAN_OPTIONS", "QM_CHILD_LSAN_OPTIONS") else v
               for k, v in env.items()}
        # The pass leads a process group of its own: xvfb-run, Xvfb, the program, the peers its
        # tests start and the web engine's helpers are ended together, on a time-out and after a
        # normal end.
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
        for report in sorted(Path(folder).iterdir()):
            f.write(f"\n*** what the sanitizers wrote into {report.name}:\n")
            f.write(report.read_text(errors="replace"))
    f.write(f"\n*** exit {rc}\n")
    f.flush()
    with open(log, errors="replace") as again:
        again.seek(begin)
        output = again.read()
    return rc, findings(output, repo=repo, full=full), output


def findings(output, patterns=None, repo=None, full=False):
    """What the sanitizers found in a pass's output: NO_REPORT (nothing, or only leaks that are the
    own of the libraries named in lsan.supp), LIBRARY_LEAKS (leaks through a library that the
    stacks of this unwind do not tell whose they are: `whose`) or REPORT (anything else)."""
    if "ERROR: AddressSanitizer" in output or "runtime error:" in output:
        return REPORT
    if "ERROR: LeakSanitizer" not in output:
        return NO_REPORT
    patterns = library_patterns() if patterns is None else patterns
    verdicts = {whose(block, patterns, repo or REPO, full) for block in leak_blocks(output)}
    if OURS in verdicts or not verdicts:
        return REPORT
    if UNDECIDED in verdicts:
        # A full unwind that still cannot tell (a stack without a library's frame) is a report.
        return REPORT if full else LIBRARY_LEAKS
    return NO_REPORT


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


# The folders of the tree that hold our sources: the application, the tests, the fuzz targets.
OUR_FOLDERS = ("src", "tests", "fuzz")


def our_frame(line, repo):
    """Whether a stack line is a frame of our own sources: its source file, the `..` in its path
    resolved, lies under one of OUR_FOLDERS of the tree, or its path has such a folder part whose
    rest names a file of the tree. A build prints a source as its build folder joined to the path
    the compiler was given (`<build>/../src/core/base/json_grens.h`), and ccache, which shares
    objects between checkouts (CMakeLists.txt), can hand a build an object compiled in another
    checkout, whose frames name that checkout's folders. A module is never ours by its path: clang
    links the sanitizer runtime (malloc, operator new) into the test programs, and those live in
    the build folder inside the tree; nor is a file the build made (moc's, under the build
    folder's src/), which the tree does not hold."""
    if not FRAME.match(line):
        return False
    place = BUILD_ID.sub("", line).rsplit(None, 1)[-1]
    if place.startswith("(") or place.endswith(")"):
        return False
    path = os.path.normpath(re.sub(r"(:\d+){1,2}$", "", place))
    if any(path.startswith(f"{repo}/{part}/") for part in OUR_FOLDERS):
        return True
    parts = path.split("/")
    return any(part in OUR_FOLDERS and (Path(repo).joinpath(*parts[i:])).is_file()
               for i, part in enumerate(parts[:-1]))


# The files of the tree the self-test's stacks are read against (at /t/qm in the tables below).
SELF_TEST_TREE = ["src/core/chat/chat_book.cpp", "src/core/foo.cpp", "src/core/base/json_grens.h", "src/main.cpp",
                  "src/ui/screens/world_screen_model.cpp", "tests/ui/chat/chat_test.cpp", "tests/support/main_ui.cpp",
                  "tests/support/sandbox.cpp", "tests/ui/widgets/qml_scene.h", "fuzz/vault.cpp"]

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
    # As a build prints them: its folder joined to the path the compiler was given, and the
    # folders of another checkout whose object ccache handed this build.
    ("    #3 0x55 in qm::Foo::bar() /t/qm/build-asan/../src/core/foo.cpp:3:1", True),
    ("    #3 0x55 in qm::jsonGrens() /home/dev/src/qm-beside/build-asan/../src/core/base/json_grens.h:130:5", True),
    ("    #5 0x55 in qm::test::Sandbox::Sandbox() /home/dev/src/qm-beside/build-asan/../tests/support/sandbox.cpp:70", True),
    ("    #5 0x55 in qm::test::Sandbox::Sandbox() /home/dev/src/qm-beside/tests/support/sandbox.cpp:70:3", True),
    ("    #4 0x55 in LLVMFuzzerTestOneInput /home/dev/src/qm-beside/build-fuzz/../fuzz/vault.cpp:20:5", True),
    ("    #4 0x55 in LLVMFuzzerTestOneInput /t/qm/fuzz/vault.cpp:20:5", True),
    ("    #3 0x55 in qm::Foo::bar() /t/qm/build-asan/../srcx/foo.cpp:3:1", False),
    # Not a file of this tree: a library's sources, a file the other checkout has and this one not.
    ("    #3 0x7f6e in QObject::event(QEvent*) /build/qt6-base-6.4.2/src/corelib/kernel/qobject.cpp:1346:9", False),
    ("    #3 0x55 in qm::Gone::bar() /home/dev/src/qm-beside/build-asan/../src/core/gone.cpp:3:1", False),
    ("SUMMARY: AddressSanitizer: 19712 byte(s) leaked in /t/qm/src/ allocation(s).", False),
]


# Whose leak a stack is (the tree at /t/qm; the library patterns "libQt6WebEngineCore.so",
# "QQuickImage::updatePaintNode" and "libdbus-1.so"), read from a fast unwind and from a full one.
WHOSE = [
    # Chromium's frames, then ours: who called into it is not known from the fast unwinder, which
    # skips the frames without frame pointers; unwound in full, our code asked for it.
    (["    #0 0x55 in operator new(unsigned long) (/t/qm/build-asan/tests/test_ui_screens_peers+0x89499d)",
      "    #1 0x7f6e  (/lib/x86_64-linux-gnu/libQt6WebEngineCore.so.6+0x41c14b8) (BuildId: 9007)",
      "    #2 0x55 in main /t/qm/tests/support/main_ui.cpp:20:3"], UNDECIDED, OURS),
    # Chromium's frames under Qt WebEngine's own: the library's, whoever called Qt.
    (["    #0 0x55 in operator new(unsigned long) (/t/qm/build-asan/tests/test_ui_screens_peers+0x89499d)",
      "    #1 0x7f6e  (/lib/x86_64-linux-gnu/libQt6WebEngineCore.so.6+0x41c14b8) (BuildId: 9007)",
      "    #2 0x7f6e  (/lib/x86_64-linux-gnu/libQt6WebEngineCore.so.6+0x41c1000) (BuildId: 9007)",
      "    #3 0x7f6e in QQuickWebEngineView::QQuickWebEngineView(QQuickItem*) (/lib/x86_64-linux-gnu/libQt6WebEngineQuick.so.6+0x1)",
      "    #4 0x55 in main /t/qm/tests/support/main_ui.cpp:20:3"], UNDECIDED, LIBRARYS),
    # Ours first, a callback the library called: ours.
    (["    #0 0x55 in malloc (/t/qm/build-asan/tests/test_ui_screens_peers+0x85449f)",
      "    #1 0x55 in qm::WorldScreenModel::loaded() /t/qm/src/ui/screens/world_screen_model.cpp:80:5",
      "    #2 0x7f6e  (/lib/x86_64-linux-gnu/libQt6WebEngineCore.so.6+0x41c14b8) (BuildId: 9007)"], OURS, OURS),
    (["    #0 0x55 in operator new(unsigned long) (/t/qm/build-asan/tests/test_ui_chat+0x8136fc)",
      "    #1 0x7f6e in QArrayData::allocate(QArrayData**, long long) (/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1)",
      "    #2 0x55 in qm::Foo::bar() ../src/core/foo.cpp:3:1",
      "    #3 0x7f6e in QQuickImage::updatePaintNode(QSGNode*) (/lib/x86_64-linux-gnu/libQt6Quick.so.6+0x2)"], OURS, OURS),
    # Qt Quick's texture cache, made while the scene graph updates a node for our grab: its own.
    (["    #0 0x55 in operator new(unsigned long) (/t/qm/build-asan/tests/test_ui_chat+0x8136fc)",
      "    #1 0x7f6e in QSGPlainTexture::QSGPlainTexture() (/lib/x86_64-linux-gnu/libQt6Quick.so.6+0x3)",
      "    #2 0x7f6e in QQuickImage::updatePaintNode(QSGNode*) (/lib/x86_64-linux-gnu/libQt6Quick.so.6+0x2)",
      "    #3 0x7f6e in QQuickWindowPrivate::updateDirtyNode(QQuickItem*) (/lib/x86_64-linux-gnu/libQt6Quick.so.6+0x4)",
      "    #4 0x55 in qm::test::QmlScene::grab() /t/qm/tests/ui/widgets/qml_scene.h:108:3"], UNDECIDED, LIBRARYS),
    # A message main had libdbus make and never freed: ours, once unwound in full.
    (["    #0 0x55 in malloc (/t/qm/build-asan/tests/test_ui_chat+0x85449f)",
      "    #1 0x7f6e in dbus_message_new_signal (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x2f0b1)",
      "    #2 0x55 in main /t/qm/src/main.cpp:12:3"], UNDECIDED, OURS),
    # What libdbus makes for Qt's D-Bus connection: its own, whoever called Qt. A fast unwind that
    # shows Qt above libdbus may have skipped our function that called libdbus (it keeps a frame
    # pointer, and the frame shown is its caller's): only the full unwind tells.
    (["    #0 0x55 in malloc (/t/qm/build-asan/tests/test_ui_chat+0x85449f)",
      "    #1 0x7f6e  (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x2f0b1)",
      "    #2 0x7f6e in dbus_connection_open_private (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x1f0b1)",
      "    #3 0x7f6e in QDBusConnection::connectToBus(QString const&, QString const&) (/lib/x86_64-linux-gnu/libQt6DBus.so.6+0x5)",
      "    #4 0x55 in main /t/qm/src/main.cpp:12:3"], UNDECIDED, LIBRARYS),
    # A stack that ends in the library: where the fast unwinder stops in libdbus, whoever called it
    # (a message our code made and dropped reads so); unwound in full, a thread of its own.
    (["    #0 0x55 in calloc (/t/qm/build-asan/tests/test_ui_chat+0xcb7a9)",
      "    #1 0x7f6e  (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x211bf)"], UNDECIDED, LIBRARYS),
    # Our frames as another checkout's build prints them (ccache): a callback of ours in a header,
    # and a message a test's helper had libdbus make.
    (["    #0 0x55 in malloc (/t/qm/build-asan/tests/test_ui_chat+0x85449f)",
      "    #1 0x55 in qm::onWatch() /home/dev/src/qm-beside/build-asan/../src/core/base/json_grens.h:130:5",
      "    #2 0x7f6e  (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x2f0b1)"], OURS, OURS),
    (["    #0 0x55 in calloc (/t/qm/build-asan/tests/test_ui_chat+0xcb7a9)",
      "    #1 0x7f6e  (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x211bf)",
      "    #2 0x7f6e in dbus_message_new_signal (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x248eb)",
      "    #3 0x55 in qm::test::Sandbox::Sandbox() /home/dev/src/qm-beside/build-asan/../tests/support/sandbox.cpp:70:3",
      "    #4 0x7f6e in start_thread nptl/pthread_create.c:442:8"], UNDECIDED, OURS),
    # No library's frame and none of ours: nobody's to tell.
    (["    #0 0x55 in calloc (/t/qm/build-asan/tests/test_ui_chat+0x8134d9)",
      "    #1 0x7f68  (/lib/x86_64-linux-gnu/libQt6Gui.so.6+0x1066e) (BuildId: cdc4)"], UNDECIDED, UNDECIDED),
]


# A program that LeakSanitizer checks with leaks through libdbus (a library lsan.supp names), built
# as CMake and ccache build ours (`canary_tree`). Ours, each: one made in a callback from libdbus
# (in a header of ours), a libdbus error main had filled and dropped, and a signal message that
# announce() had libdbus make and dropped, called from main and from a thread of ours. The
# library's own: a message libdbus made for a thread it was started on by the C library (no code of
# ours asked for it). The argument after the folder picks them: "all", "announce" (the messages
# announce() dropped) or "own" (the library's own). The libdbus calls are declared here (the
# machine has the library, not its headers).
CANARY_WATCH_H = """#pragma once
#include <cstdlib>
extern "C" {
struct DBusError { const char *name, *message; unsigned int bits; void *padding; };
struct DBusServer;
struct DBusWatch;
struct DBusMessage;
void dbus_error_init(DBusError *);
DBusServer *dbus_server_listen(const char *, DBusError *);
unsigned int dbus_server_set_watch_functions(DBusServer *, unsigned int (*)(DBusWatch *, void *),
    void (*)(DBusWatch *, void *), void (*)(DBusWatch *, void *), void *, void (*)(void *));
void dbus_set_error(DBusError *, const char *, const char *, ...);
DBusMessage *dbus_message_new(int);
DBusMessage *dbus_message_new_signal(const char *, const char *, const char *);
}
inline void *kept;
inline unsigned int watchAdded(DBusWatch *, void *)
{
    kept = std::malloc(4096);
    kept = nullptr;
    return 1;
}
void announce();
void *announceOnAThread(void *);
"""
CANARY_MAIN = """#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sanitizer/lsan_interface.h>
#include "canary/watch.h"
int main(int, char **argv)
{
    bool all = std::strcmp(argv[2], "all") == 0;
    if (all) {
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
        dbus_set_error(&unfreed, "org.example.Canary", "kept by nobody %s", "until the end");
        unfreed.message = nullptr;
    }
    pthread_t thread;
    if (all || std::strcmp(argv[2], "announce") == 0) {
        announce();
        pthread_create(&thread, nullptr, announceOnAThread, nullptr);
        pthread_join(thread, nullptr);
    }
    if (all || std::strcmp(argv[2], "own") == 0) {
        // A method call (1) that libdbus makes on a thread of the C library's: its own.
        pthread_create(&thread, nullptr, reinterpret_cast<void *(*)(void *)>(dbus_message_new), reinterpret_cast<void *>(1));
        void *made = nullptr;
        pthread_join(thread, &made);
        made = nullptr;
    }
    // As a test program ends (tests/support/sandbox.cpp): the runner reads the leaks, the exit
    // code stays the tests'.
    if (std::getenv("QM_LEAKS_READ_BY_RUNNER")) {
        __lsan_do_recoverable_leak_check();
        std::_Exit(0);
    }
    return 0;
}
"""
CANARY_ANNOUNCE = """#include "canary/watch.h"
void announce()
{
    DBusMessage *said = dbus_message_new_signal("/org/example/Canary", "org.example.Canary", "Said");
    said = nullptr;
}
void *announceOnAThread(void *)
{
    announce();
    return nullptr;
}
"""
# Where each of the canary's leaks was made (a leak may come with indirect ones of the same place),
# and whose it is.
CANARY_LEAKS = {"watchAdded": OURS, "dbus_set_error": OURS, "announce": OURS, "dbus_message_new": LIBRARYS}


def canary_tree(compiler, tmp):
    """Builds the canary as ours are built: CMake hands the compiler absolute paths, and ccache
    (CCACHE_BASEDIR, CMakeLists.txt) rewrites them relative to the build folder, so a frame prints
    as `<build>/../src/...`; with hash_dir off ccache hands one checkout the object another
    compiled, whose frames name the other checkout. The main file is compiled in another checkout
    (removed after), announce() in the tree's own build folder under tests/. Returns the tree and
    the program."""
    tree, other = Path(tmp) / "qm", Path(tmp) / "elsewhere"
    flags = ["-g", "-O0", "-fsanitize=address,undefined", "-pthread", "-I../src"]
    for root in (tree, other):
        for name, text in (("src/canary/watch.h", CANARY_WATCH_H), ("src/canary/callback.cpp", CANARY_MAIN),
                           ("tests/canary/announce.cpp", CANARY_ANNOUNCE)):
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        (root / "build-asan").mkdir()
    build = tree / "build-asan"
    subprocess.run([compiler] + flags + ["-c", "../src/canary/callback.cpp", "-o", str(build / "callback.o")],
                   cwd=other / "build-asan", check=True)
    shutil.rmtree(other)
    subprocess.run([compiler] + flags + ["-c", "../tests/canary/announce.cpp", "-o", "announce.o"],
                   cwd=build, check=True)
    subprocess.run([compiler, "-fsanitize=address,undefined", "-pthread", "-o", "callback", "callback.o", "announce.o",
                    "-l:libdbus-1.so.3"], cwd=build, check=True)
    return tree, build / "callback"


def callback_canary(compiler, symbolizer_path):
    """Builds and runs the canary as this runner runs a test program; returns what went wrong."""
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        tree, program = canary_tree(compiler, tmp)
        patterns = library_patterns()
        env = dict(os.environ, **sanitizer_env(symbolizer_path))
        # Unwound fast, as every pass first runs: no leak through a library is told a library's own.
        out = subprocess.run([str(program), tmp, "all"], env=env, capture_output=True, text=True).stderr
        fast = {whose(block, patterns, tree) for block in leak_blocks(out)}
        if not fast or LIBRARYS in fast:
            faults.append(f"callback canary unwound fast: leaks read as {fast}, none may be {LIBRARYS!r}:\n{out}")
        # Unwound in full: each leak by where it was made.
        full_env = dict(env, ASAN_OPTIONS=env["ASAN_OPTIONS"] + ":fast_unwind_on_malloc=0")
        out = subprocess.run([str(program), tmp, "all"], env=full_env, capture_output=True, text=True).stderr
        seen = {}
        for block in leak_blocks(out):
            place = next((name for name in CANARY_LEAKS
                          if any(re.search(rf" in {name}[ (]", line) for line in block)), None)
            seen.setdefault(place, set()).add(whose(block, patterns, tree, True))
        if seen != {name: {verdict} for name, verdict in CANARY_LEAKS.items()} \
                or findings(out, repo=tree, full=True) != REPORT:
            faults.append(f"callback canary unwound in full: leaks read as {seen}, expected {CANARY_LEAKS}:\n{out}")
        # As a pass runs: the messages announce() dropped are reported, the library's own leak is
        # not; and so when a test starts the canary (the sandbox hands it QM_CHILD_LSAN_OPTIONS):
        # its exit code is its own, and the runner reads its report from the pass's folder.
        log = Path(tmp) / "pass.log"
        for how, command in (("", [str(program), tmp]),
                             (" as a child", ["sh", "-c", f'unset QM_LEAKS_READ_BY_RUNNER; '
                                           f'LSAN_OPTIONS="$QM_CHILD_LSAN_OPTIONS" {program} {tmp} "$0"'])):
            for which, expected in (("announce", REPORT), ("own", NO_REPORT)):
                with open(log, "w") as f:
                    rc, found, _ = judged_pass(command + [which], tmp, env, f, log, 120, repo=tree)
                if (rc, found) != (0, expected):
                    faults.append(f"callback canary {which}{how}: exit {rc}, {found}, expected exit 0 and {expected}:\n"
                                  + log.read_text(errors="replace"))
    return faults


# The filters of a program's ctest entries, and the arguments its run gets.
OWN_TESTS = [
    (["ShellPeers.ALockedStart", "Sheets/Flow.Opens/0", "A.B"], []),
    (["DemoNet.*", "DemoKept.*"], ["--gtest_filter=DemoNet.*:DemoKept.*"]),
]


# How a job's tests are split by the tests that start Chromium: (labels, the tests it lists or
# None for a job that is no GoogleTest program, patterns) and the groups it runs.
GROUPS = [
    ([], ["A.x", "A.y"], ["W.y"], [([], True, None)]),
    ([], ["A.x", "W.y", "P/W.z/1"], ["W.y", "P/W.z/1"],
     [(["--gtest_filter=A.x"], True, None), (["--gtest_filter=W.y:P/W.z/1"], False, ["W.y", "P/W.z/1"])]),
    ([], ["W.y"], ["W.y"], [(["--gtest_filter=W.y"], False, ["W.y"])]),
    ([], ["AW.y", "W.yy"], ["W.y"], [([], True, None)]),
    (["demo", "webengine"], None, [], [([], False, None)]),
    (["lint"], None, ["X.y"], [([], True, None)]),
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
    for labels, names, web, expected in GROUPS:
        got = groups({"labels": labels}, names, web)
        if got != expected:
            failed += 1
            print(f"self-test: groups of {names} by {web}: {got}, expected {expected}")
    for text, expected in [("# a comment\nA.b  # why\n\nP/C.d/1\n", ["A.b", "P/C.d/1"]), ("A.*\n", None),
                           ("P/C.d/?\n", None)]:
        try:
            got = web_engine_tests(text)
        except ValueError:
            got = None
        if got != expected:
            failed += 1
            print(f"self-test: web engine tests of {text!r}: {got}, expected {expected}")
    try:
        web_engine_tests()
    except ValueError as refused:
        failed += 1
        print(f"self-test: {refused}")
    if listed_tests(LISTING[0]) != LISTING[1]:
        failed += 1
        print(f"self-test: listed tests: {listed_tests(LISTING[0])}")
    for filters, args in OWN_TESTS:
        if own_tests(filters) != args:
            failed += 1
            print(f"self-test: filters {filters}: {own_tests(filters)}, expected {args}")
    with tempfile.TemporaryDirectory() as tmp:
        # The tables' tree at /t/qm, made with the files they name.
        tree = Path(tmp) / "qm"
        for name in SELF_TEST_TREE:
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            (tree / name).touch()
        for block, fast, full in WHOSE:
            block = [line.replace("/t/qm", str(tree)) for line in block]
            for unwound, expected in ((False, fast), (True, full)):
                got = whose(block, ["libQt6WebEngineCore.so", "QQuickImage::updatePaintNode", "libdbus-1.so"],
                            tree, unwound)
                if got != expected:
                    failed += 1
                    print(f"self-test: leak {block[1].strip()!r}... ({'full' if unwound else 'fast'} unwind): "
                          f"{got}, expected {expected}")
        for line, ours in SELF_TEST:
            if our_frame(line.replace("/t/qm", str(tree)), tree) != ours:
                failed += 1
                print(f"self-test: {line.strip()!r}: {'not ' if ours else ''}counted as ours")
    if compiler:
        symbolizer_path = symbolizer(compiler)
        for finding in canary_reports(compiler) + (callback_canary(compiler, symbolizer_path) if symbolizer_path else []):
            failed += 1
            print(f"self-test: {finding}")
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
    try:
        listed_web = web_engine_tests()
    except ValueError as refused:
        print(f"run.py: {refused}")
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
    found = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        running = [pool.submit(run_one, j, build, logs, a.timeout, symbolizer_path) for j in jobs]
        for done in concurrent.futures.as_completed(running):
            job, ok, secs, log, names = done.result()
            found.update(names or [])
            print(f"{'ok  ' if ok else 'FAIL'} {job['name']:<32} {secs:7.1f} s", flush=True)
            if not ok:
                failed.append((job, log))
    # A name no program has any more (a test renamed or gone) lists nothing.
    stale = [name for name in listed_web if name not in found]
    stale = stale if not a.regex else []
    if stale:
        print(f"\n{WEB_ENGINE_TESTS} names tests that no program has: {' '.join(stale)}")
    for job, log in failed:
        print(f"\n===== {job['name']} ({log}), last lines:")
        lines = log.read_text(errors="replace").splitlines()
        print("\n".join(lines[-60:]))
    print(f"\n{len(jobs) - len(failed)}/{len(jobs)} programs passed under the sanitizers in "
          f"{time.monotonic() - start:.0f} s; logs in {logs}")
    return 1 if failed or stale else 0


if __name__ == "__main__":
    sys.exit(main())
