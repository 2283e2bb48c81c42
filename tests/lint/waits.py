#!/usr/bin/env python3
"""Names every wait of a test that names its own time.

A test waits for the state it looks at, never for a time: a wait's limit guards against a hang, and
on a machine busy with other work (a sanitizer build, other builds beside it) a limit of a few
seconds is a speed check that fails at random. `QTest::qWaitFor` and `qWaitForWindowExposed` take
the limit the caller names (5 s when none); `QTest::qWait(ms)` lets a fixed time pass and assumes
that what the program does in the background has ended by then. Tests wait through
tests/support/wait.h instead: WAIT_FOR / WAIT_FOR_EQ (or `waitUntil` where the test's own logic uses
the answer) and `signalAgain` (for a QSignalSpy, whose own wait gives up after 5 s) wait at least
`kLeastWait` whatever limit they name; `nothingHappensWithin` is for the
few checks that something does NOT happen, and `userTakes` for the time that is the user's own
input (a press held down, the steps of a drag). `qWait(0)` (one turn of the event loop) is fine.

Reads the C++ tokens of tests/ outside tests/support/ as tests/lint/coroutines.py does.
Exit status 1 with one line per finding.

Usage: waits.py SOURCE_ROOT, or waits.py --self-test
"""
import sys

from coroutines import lint_main, matching, sources, tokens

OWN_LIMIT = {"qWaitFor", "qWaitForWindowExposed", "qWaitForWindowActive"}

# Fixed pauses not yet replaced by a wait for their state, each with what it stands for. The list
# only shrinks: an entry that no longer names a line of its file is a finding too.
NOT_YET = {
    # "Lets started steps run on for a moment": each caller's own state is still to be named.
    ("tests/ui/wallet/wallet_panel_fixture.h", "static void settle(int ms = 200) { QTest::qWait(ms); }"),
    ("tests/ui/wallet/wallet_panel_screen_fixture.h", "QTest::qWait(ms);"),
}


def findings(toks):
    partner = matching(toks)
    found = []
    for i, t in enumerate(toks):
        if i + 1 >= len(toks) or toks[i + 1].text != "(":
            continue
        member = i > 0 and toks[i - 1].text in (".", "->")
        # A declaration or a member of the same name (`x.qWait(...)`) is no call of QtTest's.
        if t.text in OWN_LIMIT and not member:
            found.append((t.line, f"{t.text} waits only as long as its caller says: use WAIT_FOR / WAIT_FOR_EQ "
                                  "(or qm::test::waitUntil / windowShown) of tests/support/wait.h"))
        elif t.text == "wait" and member:
            # QSignalSpy::wait: the time it is told, or 5 s. Other waits take what they wait on.
            close = partner.get(i + 1)
            args = [x.text for x in toks[i + 2:close]] if close is not None else []
            if not args or (len(args) == 1 and args[0][0].isdigit()):
                found.append((t.line, "a signal spy's wait gives up after the time it names (5 s when none): use "
                                      "signalAgain of tests/support/wait.h"))
        elif t.text == "qWait" and not member:
            close = partner.get(i + 1)
            args = [x.text for x in toks[i + 2:close]] if close is not None else []
            if args != ["0"]:
                found.append((t.line, "qWait lets a fixed time pass: wait for the state (WAIT_FOR), or name why "
                                      "(nothingHappensWithin, userTakes of tests/support/wait.h)"))
    return found


def check(root):
    faults = []
    support = root / "tests" / "support"
    listed = set()
    for path, text in sources(root, ("tests",), "ait"):
        if support in path.parents:
            continue
        name = path.relative_to(root).as_posix()
        lines = text.split("\n")
        for line, message in findings(tokens(text)):
            entry = (name, lines[line - 1].strip())
            if entry in NOT_YET:
                listed.add(entry)
                continue
            faults.append(f"{name}:{line}: {message}")
    for name, line in sorted(NOT_YET - listed):
        faults.append(f"{name}: the listed pause {line!r} is gone: take it off NOT_YET in tests/lint/waits.py")
    return faults


# Each case: a piece of code and the lines the check names in it.
SELF_TEST = [
    ("ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));", [1]),
    ("QTest::qWaitFor([&] { return done; });", [1]),
    ("const bool ok = QTest::qWaitFor(\n    done, ms);", [1]),
    ("QTest::qWait(300);", [1]),
    ("QTest::qWait(ms);", [1]),
    ("qWait(std::chrono::milliseconds(5));", [1]),
    ("EXPECT_TRUE(QTest::qWaitForWindowExposed(window));", [1]),
    ("a();\nQTest::qWait(\n  1000);", [2]),
    # One turn of the event loop, the helpers, and words that only look alike.
    ("QTest::qWait(0);", []),
    ("WAIT_FOR(done, 5000);", []),
    ("ASSERT_TRUE(qm::test::waitUntil([&] { return done; }, 5000));", []),
    ("qm::test::nothingHappensWithin(300ms);", []),
    ("// QTest::qWait(300) sleeps\nint x;", []),
    ('const char *s = "QTest::qWaitFor(x, 5)";', []),
    ("process.waitForFinished(5000);", []),
    ("obj.qWait(5);", []),
    # A signal spy's own limit, and the waits that are none.
    ("ASSERT_TRUE(done.wait(30000));", [1]),
    ("EXPECT_TRUE(spy->wait());", [1]),
    ("ASSERT_TRUE(qm::test::signalAgain(done));", []),
    ("turn.wait(hold, [&] { return ready; });", []),
    ("cv.wait(lock);", []),
]


if __name__ == "__main__":
    sys.exit(lint_main(findings, SELF_TEST, check))
