#!/usr/bin/env python3
"""Runs each libFuzzer target of a fuzz build (make fuzz) for a while, one after another.

Usage: run.py BUILD_DIR [--seconds N] [--max-len N] [--timeout N] [TARGET ...]
       run.py --check-lengths   (make test: the brain map's longest input holds a map at the caps)
       run.py --self-test       (make test: leaks through a library are judged by whose they are)

Each target starts from the checked-in corpus (fuzz/corpus/<target>, only read) and keeps what it
finds new in BUILD_DIR/fuzz-corpus/<target>, so a later run goes on from there; fuzz/dict/<target>.dict
gives it the tokens of its formats. One worker per target. A finding (crash, sanitizer report, foreign exception, an input slower than --timeout
seconds) is saved under BUILD_DIR/fuzz-findings/<target>/; copy it into the target's corpus as a
regression input once the fault is mended. Exit status 1 when any target found something.
"""
import argparse
import importlib.util
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time


def sanitizer_runner():
    """The sanitizer runner of the test suite (tests/sanitizers/run.py), whose rule tells a leak of
    ours from a library's own (`whose`)."""
    path = pathlib.Path(__file__).resolve().parent.parent / "tests" / "sanitizers" / "run.py"
    spec = importlib.util.spec_from_file_location("sanitizer_runner", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# The leaks of the libraries the targets use (a brain map's text layout asks fontconfig, which keeps
# what it read until the process ends) are judged by the test suite's rule, with the libraries and
# their reasons in tests/sanitizers/lsan.supp: no leak is suppressed here, each report is read.
SANITIZER_ENV = {
    "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
    "LSAN_OPTIONS": "print_suppressions=0",
}
# What a run reports besides leaks: each one a finding.
NOT_LEAKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: libFuzzer", "ERROR: UndefinedBehaviorSanitizer")


def leaks_verdict(runner, output, full, repo):
    """Of a run's leak report: "ours", "a library's own" or "undecided" (the runner's `findings`;
    `repo`: the tree whose sources are ours)."""
    found = runner.findings(output, repo=repo, full=full)
    return {runner.REPORT: "ours", runner.NO_REPORT: "a library's own", runner.LIBRARY_LEAKS: "undecided"}[found]


WRITTEN = re.compile(r"Test unit written to (\S+)")


def fuzz_target(runner, program, base, seconds, replay, log, *, repo):
    """Runs one target for `seconds`, judging every leak it reports by the runner's rule; whether
    it found nothing. libFuzzer stops at the first input that leaks: a leak of a library's own
    (allocated for the library's own sake, like fontconfig's kept configuration) is no finding, and
    the target runs on for the time left with libFuzzer's leak check after each input off; the
    leaks left at its end are still read. A leak whose stack does not tell whose it is (the fast
    unwinder stops in a library without frame pointers) is read again from a run of that input
    alone (or, at the end, of the corpus once) with the full unwinder."""
    deadline = time.monotonic() + seconds
    detect = True
    with open(log, "w") as out:
        while True:
            left = max(1, int(round(deadline - time.monotonic())))
            command = base + [f"-max_total_time={left}", f"-detect_leaks={1 if detect else 0}"] + replay
            out.flush()
            begin = pathlib.Path(log).stat().st_size
            result = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, env={**os.environ, **SANITIZER_ENV})
            out.flush()
            output = pathlib.Path(log).read_bytes()[begin:].decode(errors="replace")
            if any(mark in output for mark in NOT_LEAKS):
                return False
            if "ERROR: LeakSanitizer" not in output:
                return result.returncode == 0
            verdict = leaks_verdict(runner, output, False, repo)
            unit = re.search(r"Test unit written to (\S*leak-\w+)", output)
            # The inputs libFuzzer wrote for these leaks: a leak-<hash> after an input, or the
            # crash-<hash> of the last input when the leaks show at the end.
            written = WRITTEN.findall(output)
            if verdict == "undecided":
                again = [unit.group(1)] if unit else ["-runs=0"] + replay
                out.write(f"\n*** leaks whose stacks do not tell who asked a library: "
                          f"{' '.join(again)} again with the full unwinder\n")
                out.flush()
                begin = pathlib.Path(log).stat().st_size
                full = dict(os.environ, **SANITIZER_ENV,
                            ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":fast_unwind_on_malloc=0")
                # What this run writes goes with the findings, not into the folder make fuzz was
                # started in.
                prefix = [arg for arg in base if arg.startswith("-artifact_prefix=")]
                subprocess.run([str(program)] + prefix + again, stdout=out, stderr=subprocess.STDOUT, env=full)
                out.flush()
                output = pathlib.Path(log).read_bytes()[begin:].decode(errors="replace")
                if any(mark in output for mark in NOT_LEAKS):
                    return False
                # A leak that does not show again cannot be told whose it is.
                verdict = leaks_verdict(runner, output, True, repo) if "ERROR: LeakSanitizer" in output else "undecided"
                written += WRITTEN.findall(output)
            out.write(f"\n*** the leaks are {verdict}\n")
            if verdict != "a library's own":
                return False
            for kept in written:
                # No finding: the inputs that showed it are not kept with them.
                pathlib.Path(kept).unlink(missing_ok=True)
            if not unit or time.monotonic() >= deadline - 1:
                return True
            detect = False


# Options of single targets. The brain map's frames must stay within a few megabytes whatever the
# document: no one allocation may take more than this.
EXTRA = {"brain_map": ["-malloc_limit_mb=64"]}
# The longest input of single targets, where the default would keep out what the target is for: a
# brain map at the screen's caps (2,000 nodes, 10,000 edges) is some hundred kilobytes of JSON
# before any label, and libFuzzer cuts a longer input, seeds included, to this length.
MAX_LEN = {"brain_map": 1 << 20}
DEFAULT_MAX_LEN = 4096


def max_len(target: str) -> int:
    return MAX_LEN.get(target, DEFAULT_MAX_LEN)


def brain_map_at_caps(source: pathlib.Path) -> bytes:
    """The smallest-written brain map at the screen's caps (src/core/config/config.h): every node of
    the largest radius on one point and every edge, the shape of the documents that stalled a frame."""
    config = (source.parent / "src" / "core" / "config" / "config.h").read_text()
    caps = {name: int(re.search(rf"\b{name}\s*=\s*(\d+)", config).group(1))
            for name in ("brainMaxNodes", "brainMaxEdges")}
    nodes = caps["brainMaxNodes"]
    last = nodes - 1
    listed = ",".join(f'{{"id":{i},"x":0,"y":0,"r":32,"label":"node {i}"}}' for i in range(nodes))
    edges = ",".join(f'{{"s":{i % nodes},"t":{last - i % nodes}}}' for i in range(caps["brainMaxEdges"]))
    return f'{{"nodes":[{listed}],"edges":[{edges}],"layout":"grouped"}}'.encode()


def check_lengths(source: pathlib.Path) -> int:
    """The brain map's fuzzer takes its checked-in documents whole and can make a map at the
    screen's caps: libFuzzer cuts an input past -max_len, so a cap of 4 KB kept out every document
    whose frames stalled."""
    target = "brain_map"
    faults = [f"{target}/{seed.name}: {seed.stat().st_size} bytes, the fuzzer cuts it to {max_len(target)}"
              for seed in sorted((source / "corpus" / target).iterdir())
              if seed.stat().st_size > max_len(target)]
    at_caps = len(brain_map_at_caps(source))
    if at_caps > max_len(target):
        faults.append(f"{target}: a map at the screen's caps is {at_caps} bytes, "
                      f"the fuzzer makes none longer than {max_len(target)}")
    for fault in faults:
        print(f"fuzz: {fault}")
    print(f"fuzz: {target}: {'the longest input is too short' if faults else 'every seed and a map at the caps fit'}")
    return 1 if faults else 0


# A target that leaks through libdbus (a library tests/sanitizers/lsan.supp names), as make fuzz
# builds one: ANNOUNCE drops a signal message it had libdbus make at each input (ours), OWN has
# libdbus make a message for a thread the C library starts, once (no code of ours asked: the
# library's own). The libdbus calls are declared here (the machine has the library, not its headers).
LEAK_TARGET = """#include <cstddef>
#include <cstdint>
#include <pthread.h>
extern "C" {
struct DBusMessage;
DBusMessage *dbus_message_new(int);
DBusMessage *dbus_message_new_signal(const char *, const char *, const char *);
}
void announce()
{
    DBusMessage *said = dbus_message_new_signal("/org/example/Canary", "org.example.Canary", "Said");
    said = nullptr;
}
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t)
{
#ifdef ANNOUNCE
    announce();
#else
    static bool made = false;
    if (!made) {
        made = true;
        pthread_t thread;
        pthread_create(&thread, nullptr, reinterpret_cast<void *(*)(void *)>(dbus_message_new), reinterpret_cast<void *>(1));
        pthread_join(thread, nullptr);
    }
#endif
    return 0;
}
"""


def self_test(compiler="clang++"):
    """Fuzzes LEAK_TARGET, built as make fuzz builds (clang, libFuzzer, ASan and UBSan) under a
    tree's fuzz/ from its build folder, for a few seconds a kind of leak: the messages our code
    dropped are a finding, libdbus's own leak is none. Returns how many were judged wrong."""
    runner = sanitizer_runner()
    failed = 0
    started_in = os.getcwd()
    with tempfile.TemporaryDirectory() as tmp:
        tree = pathlib.Path(tmp) / "qm"
        build = tree / "build-fuzz"
        (tree / "fuzz").mkdir(parents=True)
        (tree / "fuzz" / "leaks.cpp").write_text(LEAK_TARGET)
        build.mkdir()
        # What the runs write elsewhere than with the findings lands in the folder they started in.
        os.chdir(build)
        for kind, clean_expected, verdict in (("ANNOUNCE", False, "ours"), ("OWN", True, "a library's own")):
            program = build / f"fuzz_{kind.lower()}"
            subprocess.run([compiler, "-g", "-O1", "-fsanitize=fuzzer,address,undefined", "-fno-omit-frame-pointer",
                            f"-D{kind}", "-pthread", "../fuzz/leaks.cpp", "-o", program.name, "-l:libdbus-1.so.3"],
                           cwd=build, check=True)
            corpus, findings = build / f"corpus-{kind}", build / f"findings-{kind}"
            corpus.mkdir()
            findings.mkdir()
            (corpus / "seed").write_text("a")
            log = build / f"{kind}.log"
            clean = fuzz_target(runner, program, [str(program), f"-artifact_prefix={findings}/"], 5, [str(corpus)],
                                log, repo=tree)
            said = log.read_text(errors="replace")
            # No finding keeps no input with the findings, nor leaves one where the run started.
            kept = sorted(p.name for p in list(findings.iterdir()) + list(build.glob("leak-*")))
            if clean != clean_expected or f"*** the leaks are {verdict}\n" not in said or (clean and kept):
                failed += 1
                print(f"fuzz self-test: {kind}: {'no finding' if clean else 'a finding'}, expected "
                      f"{'none' if clean_expected else 'one'}, the leaks {verdict}, inputs kept {kept}:\n{said}")
        os.chdir(started_in)
    return failed


def main() -> int:
    if sys.argv[1:] == ["--check-lengths"]:
        return check_lengths(pathlib.Path(__file__).resolve().parent)
    if sys.argv[1:2] == ["--self-test"]:
        return 1 if self_test(*sys.argv[2:3]) else 0
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("targets", nargs="*")
    parser.add_argument("--seconds", type=int, default=60, help="fuzzing time per target")
    parser.add_argument("--max-len", type=int, default=None,
                        help=f"longest input the fuzzer makes ({DEFAULT_MAX_LEN}, or the target's own in MAX_LEN)")
    parser.add_argument("--timeout", type=int, default=10, help="seconds one input may take")
    args = parser.parse_intermixed_args()

    source = pathlib.Path(__file__).resolve().parent
    build = pathlib.Path(args.build).resolve()
    known = (build / "fuzz-targets.txt").read_text().split()
    targets = args.targets or known
    unknown = [t for t in targets if t not in known]
    if unknown:
        print(f"fuzz: no such target: {' '.join(unknown)} (there are: {' '.join(known)})")
        return 2

    runner = sanitizer_runner()
    failed = []
    begin = time.monotonic()
    for target in targets:
        program = build / "fuzz" / f"fuzz_{target}"
        corpus = build / "fuzz-corpus" / target
        findings = build / "fuzz-findings" / target
        corpus.mkdir(parents=True, exist_ok=True)
        findings.mkdir(parents=True, exist_ok=True)
        log = build / "fuzz-logs" / f"{target}.log"
        log.parent.mkdir(parents=True, exist_ok=True)
        command = [
            str(program),
            f"-max_len={args.max_len or max_len(target)}",
            f"-timeout={args.timeout}",
            "-rss_limit_mb=2048",
            "-print_final_stats=1",
            f"-artifact_prefix={findings}/",
        ]
        command += EXTRA.get(target, [])
        dictionary = source / "dict" / f"{target}.dict"
        if dictionary.exists():
            command.append(f"-dict={dictionary}")
        corpora = [str(corpus), str(source / "corpus" / target)]
        print(f"fuzz: {target} for {args.seconds} s (log {log})", flush=True)
        clean = fuzz_target(runner, program, command, args.seconds, corpora, log, repo=source.parent)
        runs = [line for line in log.read_text(errors="replace").splitlines() if line.startswith("stat::number_of_executed_units")]
        done = runs[-1].split(":")[-1].strip() if runs else "?"
        if not clean:
            failed.append(target)
            print(f"fuzz: {target}: FOUND something, see {log} and {findings}/")
        else:
            print(f"fuzz: {target}: nothing found in {done} inputs")

    minutes = (time.monotonic() - begin) / 60
    print(f"fuzz: {len(targets)} targets in {minutes:.1f} min; "
          + (f"findings in {' '.join(failed)}" if failed else "no findings"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
