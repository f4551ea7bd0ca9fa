#!/usr/bin/env python3
"""Every test's own limits are the time ctest gives it.

ctest ends a test after its TIMEOUT; a limit of the test's own that comes
earlier turns a slow run on a busy machine red. Each test has a TIMEOUT of
its own (not ctest's default), is told it (KORVEL_TEST_TIMEOUT, in seconds,
which the test kit's waits follow), and a QtTest program gets the same as
its watchdog (QTEST_FUNCTION_TIMEOUT, in ms; QtTest's own is 300 s per test
function, whatever the test's TIMEOUT).

The tests' sources are read too: a wait for something expected goes on the
kit's KorvelTest::kWaitMs (or timeoutMs()), never on a bound of Qt's own
that a busy machine can miss: QTRY_* without _WITH_TIMEOUT and a spy's
wait() without an argument wait 5 s, a process's or a socket's waitFor*()
without one 30 s.

    test_limits.py <build folder> [<tests folder>]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def environment(properties):
    env = {}
    for entry in properties.get("ENVIRONMENT", []):
        name, _, value = entry.partition("=")
        env[name] = value  # a later entry wins, as in ctest
    return env


def is_test_program(command, build):
    """A program built here (not a script or its interpreter)."""
    if not command:
        return False
    program = os.path.realpath(command[0])
    if not program.startswith(os.path.realpath(build) + os.sep):
        return False
    try:
        with open(program, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def faults(tests, build):
    out = []
    for test in tests:
        name = test["name"]
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        timeout = properties.get("TIMEOUT")
        if not timeout:
            out.append("%s: no TIMEOUT of its own (ctest's default applies)" % name)
            continue
        seconds = int(float(timeout))
        env = environment(properties)
        told = env.get("KORVEL_TEST_TIMEOUT")
        if told != str(seconds):
            out.append("%s: TIMEOUT %d s, KORVEL_TEST_TIMEOUT %s" % (name, seconds, told))
        if is_test_program(test.get("command"), build):
            watchdog = env.get("QTEST_FUNCTION_TIMEOUT")
            if watchdog != str(seconds * 1000):
                out.append("%s: TIMEOUT %d s, QtTest's watchdog QTEST_FUNCTION_TIMEOUT %s ms"
                           % (name, seconds, watchdog if watchdog else "unset (300000)"))
    return out


# A bound that is a number of its own, not the kit's wait.
LITERAL = re.compile(r"^\s*\d+\s*$")
QTRY = re.compile(r"\bQTRY_([A-Z0-9]+?)(_WITH_TIMEOUT)?\(")
# Objects whose waits have a bound of Qt's own when given none.
BOUNDED_TYPES = r"QSignalSpy|QProcess|QLocalSocket|QTcpSocket|QUdpSocket|QAbstractSocket|QSerialPort|QNetworkReply"
DECLARED = re.compile(r"\b(?:%s)\b\s*[*&]?\s*(?:>\s*)?[*&]?\s*(\w+)\s*[({;=]" % BOUNDED_TYPES)
UNBOUNDED_WAIT = r"\b(%s)\s*(\.|->)\s*(wait|waitForStarted|waitForFinished|waitForReadyRead|waitForBytesWritten|waitForConnected|waitForDisconnected)\(\s*\)"


def call_arguments(text, open_paren):
    """The top-level arguments of the call whose "(" is at open_paren."""
    depth, i, start, args = 0, open_paren, open_paren + 1, []
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[start:i])
                return args
        elif c == "," and depth == 1:
            args.append(text[start:i])
            start = i + 1
        elif c in "\"'":
            i += 1
            while i < len(text) and text[i] != c:
                i += 2 if text[i] == "\\" else 1
        i += 1
    return args


def strip_comments(text):
    # Comments and the insides of strings blanked, line numbers kept.
    out, i = [], 0
    while i < len(text):
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = len(text) if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = len(text) if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text[i] in "\"'":
            q, j = text[i], i + 1
            while j < len(text) and text[j] != q and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(q + " " * (j - i - 1) + text[j:j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def wait_faults(folder):
    """Waits in the tests' sources bounded by Qt's own time, not the kit's."""
    out = []
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip_comments(f.read())
            where = lambda pos: "%s:%d" % (os.path.relpath(path, folder), text.count("\n", 0, pos) + 1)
            for m in QTRY.finditer(text):
                if not m.group(2):
                    out.append("%s: QTRY_%s waits Qt's 5 s: QTRY_%s_WITH_TIMEOUT(..., KorvelTest::kWaitMs)"
                               % (where(m.start()), m.group(1), m.group(1)))
                    continue
                args = call_arguments(text, m.end() - 1)
                if args and LITERAL.match(args[-1]):
                    out.append("%s: QTRY_%s_WITH_TIMEOUT waits a time of its own (%s ms), not KorvelTest::kWaitMs"
                               % (where(m.start()), m.group(1), args[-1].strip()))
            names = sorted(set(DECLARED.findall(text)))
            if names:
                for m in re.finditer(UNBOUNDED_WAIT % "|".join(map(re.escape, names)), text):
                    out.append("%s: %s%s%s() waits Qt's own time: give it KorvelTest::kWaitMs"
                               % (where(m.start()), m.group(1), m.group(2), m.group(3)))
    return out


def listed(ctest, build):
    # Even a listing starts ctest's log anew, and the run this test is part
    # of would lose its own: ctest lists a copy of the folder's test files.
    with tempfile.TemporaryDirectory() as copy:
        for folder, _, files in os.walk(build):
            if "CTestTestfile.cmake" in files:
                into = os.path.join(copy, os.path.relpath(folder, build))
                os.makedirs(into, exist_ok=True)
                shutil.copy(os.path.join(folder, "CTestTestfile.cmake"), into)
        return subprocess.run([ctest, "--show-only=json-v1"], cwd=copy, check=True,
                              stdout=subprocess.PIPE, text=True).stdout


def main():
    build = sys.argv[1]
    ctest = os.environ.get("CTEST", "ctest")
    shown = listed(ctest, build)
    tests = json.loads(shown)["tests"]
    if not tests:
        print("test_limits: ctest lists no tests in %s" % build)
        return 1
    found = faults(tests, build)
    for f in found:
        print(f)
    print("test_limits: %d tests, %d with limits other than ctest's" % (len(tests), len(found)))
    sources = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.abspath(__file__))
    waits = wait_faults(sources)
    for f in waits:
        print(f)
    print("test_limits: %d waits in %s on a bound of Qt's own" % (len(waits), sources))
    return 1 if found or waits else 0


if __name__ == "__main__":
    sys.exit(main())
