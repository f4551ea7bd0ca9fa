#!/usr/bin/env python3
"""Every test's own limits are the time ctest gives it.

ctest ends a test after its TIMEOUT; a limit of the test's own that comes
earlier turns a slow run on a busy machine red. Each test has a TIMEOUT of
its own (not ctest's default), is told it (KORVEL_TEST_TIMEOUT, in seconds,
which the test kit's waits follow), and a QtTest program gets the same as
its watchdog (QTEST_FUNCTION_TIMEOUT, in ms; QtTest's own is 300 s per test
function, whatever the test's TIMEOUT).

    test_limits.py <build folder>
"""
import json
import os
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
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
