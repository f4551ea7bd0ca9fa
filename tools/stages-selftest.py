#!/usr/bin/env python3
"""Self-test of own_tmp (tools/stages.sh), which gives each test run its
temporary folders: what a run leaves there is named and fails it, and the
folders go afterwards, also when the run is interrupted and when a killed
test's mount is still below them for a moment, without entering a mount;
and of failed_checks, which repeats what failed tests said.

    tools/stages-selftest.py
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STAGES = os.path.join(HERE, 'stages.sh')
WAIT = float(os.environ.get('KORVEL_TEST_TIMEOUT', '300')) / 2
failures = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures.append(what)


def as_at_a_terminal():
    # A session of its own, and Ctrl-C's signals at their default: a shell
    # cannot take back a signal ignored when it started.
    for sig in (signal.SIGINT, signal.SIGQUIT):
        signal.signal(sig, signal.SIG_DFL)


def start(scratch, command, env=None):
    """own_tmp <command> in bash, in a session of its own; the command
    writes its folders' names to <scratch>/folders."""
    script = ('source "$0"; own_tmp bash -c "echo \\"\\$TMPDIR\\" > $1/folders; '
              'echo \\"\\$KORVEL_MEMORY_TMP\\" >> $1/folders; $2"')
    e = dict(os.environ, TMPDIR=scratch)
    e.pop('KORVEL_MEMORY_TMP', None)
    e.update(env or {})
    return subprocess.Popen(['bash', '-c', script, STAGES, scratch, command], env=e, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True,
                            preexec_fn=as_at_a_terminal)


def folders(scratch):
    with open(os.path.join(scratch, 'folders')) as f:
        return [line.strip() for line in f if line.strip()]


def wait_for(pred):
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.05)
    return pred()


def mounted_below(d):
    with open('/proc/mounts') as f:
        return [line.split()[1] for line in f if line.split()[1].startswith(d.replace(' ', '\\040') + '/')]


def unmount_below(d):
    for m in mounted_below(d):
        subprocess.run(['umount', m])


def memory_usable():
    try:
        out = subprocess.run(['stat', '-f', '-c', '%T', '/dev/shm'], capture_output=True, text=True).stdout
    except OSError:
        return False
    return out.strip() == 'tmpfs' and os.access('/dev/shm', os.W_OK)


MEMORY = memory_usable()  # whether own_tmp gives a memory folder here


def ended_runs():
    # (what, the command, its exit status as own_tmp's, words of the output)
    rows = [
        ('a clean run', 'true', 0, None),
        ("the command's own failure passed on", 'exit 3', 3, None),
        ('a file left in the temporary folder', 'touch $TMPDIR/left-here', 1, 'left-here'),
        ('a folder left there', 'mkdir $TMPDIR/qt_temp-abc', 1, 'qt_temp-abc'),
        ('a file left, the command failed too', 'touch $TMPDIR/x; exit 4', 4, 'x'),
    ]
    if MEMORY:
        rows.append(('a file left in the memory folder', 'touch $KORVEL_MEMORY_TMP/in-memory', 1, 'in-memory'))
    for what, command, status, named in rows:
        with tempfile.TemporaryDirectory() as scratch:
            p = start(scratch, command)
            out, _ = p.communicate(timeout=WAIT)
            given = folders(scratch)
            check(p.returncode == status, f'{what}: own_tmp returns {p.returncode} ({status} expected)')
            if named:
                check('left in the tests\' temporary folders:' in out and named in out,
                      f'{what}: named in "{out.strip()}"')
            check(all(d and not os.path.exists(d) for d in given), f'{what}: the folders {given} are gone')
            if MEMORY:
                check(len(given) == 2 and given[1].startswith('/dev/shm/korvel-tests-'),
                      f'{what}: a memory folder of its own ({given})')


def interrupted():
    # Ctrl-C reaches the whole run: the command ends, the folders go with
    # what the killed tests left in them, and the shell ends of the signal.
    for sig in (signal.SIGINT, signal.SIGTERM):
        with tempfile.TemporaryDirectory() as scratch:
            mem = ' $KORVEL_MEMORY_TMP/m' if MEMORY else ''
            p = start(scratch, f'mkdir $TMPDIR/qt_temp-x; touch $TMPDIR/qt_temp-x/a{mem}; '
                               'echo started; sleep 600')
            started = p.stdout.readline().strip() == 'started'
            check(started, f'{sig.name}: the command started')
            given = folders(scratch)
            os.killpg(p.pid, sig)
            try:
                p.communicate(timeout=WAIT)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.communicate()
            check(p.returncode == -sig, f'{sig.name}: the shell ends of it ({p.returncode})')
            check(all(d and not os.path.exists(d) for d in given), f'{sig.name}: the folders {given} are gone')


def mounts():
    # A test killed on its time limit: its mount script takes the mount
    # away just after; the folder goes once it has. A mount that stays is
    # not entered: what is in it stays, and the run fails naming it.
    if os.geteuid() != 0:
        print('skip mounts: needs root to mount')
        return
    with tempfile.TemporaryDirectory() as scratch:
        # The "script": unmounts a moment after the command has ended.
        later = os.path.join(scratch, 'later.sh')
        with open(later, 'w') as f:
            f.write('while kill -0 "$1" 2>/dev/null; do sleep 0.1; done; sleep 1; umount "$2"\n')
        p = start(scratch, 'mkdir $TMPDIR/mnt && mount -t tmpfs t $TMPDIR/mnt && touch $TMPDIR/mnt/f && '
                           f'(setsid sh {later} $$ $TMPDIR/mnt </dev/null >/dev/null 2>&1 &)')
        out, _ = p.communicate(timeout=WAIT)
        given = folders(scratch)
        check(not os.path.exists(given[0]), f'a mount taken away soon after: the folder is gone ({out.strip()})')
        check(p.returncode == 1 and 'mnt' in out, f'a mount taken away soon after: named ({p.returncode})')
        wait_for(lambda: not mounted_below(scratch))
        unmount_below(scratch)
    with tempfile.TemporaryDirectory() as scratch:
        p = start(scratch, 'mkdir $TMPDIR/mnt && mount -t tmpfs t $TMPDIR/mnt && echo kept > $TMPDIR/mnt/f',
                  {'OWN_TMP_MOUNT_WAIT': '1'})
        out, _ = p.communicate(timeout=WAIT)
        given = folders(scratch)
        inside = os.path.join(given[0], 'mnt', 'f')
        kept = os.path.exists(inside) and open(inside).read() == 'kept\n'
        unmount_below(given[0])
        check(kept, 'a mount that stays: what is in it is untouched')
        check(p.returncode == 1 and 'mnt' in out, f'a mount that stays: named, the run fails ({p.returncode})')
        subprocess.run(['rm', '-rf', '--one-file-system', given[0]])
        if len(given) > 1:
            subprocess.run(['rm', '-rf', given[1]])

FAILED_LOG = """Start testing: Dec 16 17:27 UTC
----------------------------------------------------------
2/3 Testing: bad
2/3 Test: bad
Command: "/bin/sh"
Output:
----------------------------------------------------------
PASS   : T::a()
FAIL!  : T::b(V1) Compared values are not the same
   Loc: [x.cpp(12)]
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Failed.
----------------------------------------------------------

3/3 Testing: good
3/3 Test: good
Output:
----------------------------------------------------------
FAIL!  : T::c() not a failure of a test that passed
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Passed.
----------------------------------------------------------

1/3 Testing: slow
1/3 Test: slow
Output:
----------------------------------------------------------
PASS   : T::a()
PASS   : T::d(few)
<end of output>
Test time =   1.01 sec
----------------------------------------------------------
Test Failed.
"""


def failed_checks():
    # A failed test's own words and a timed-out test's last passed function
    # are said at the end, where the head and tail of a long output miss them.
    with tempfile.TemporaryDirectory() as build:
        os.makedirs(os.path.join(build, 'Testing', 'Temporary'))
        with open(os.path.join(build, 'Testing', 'Temporary', 'LastTest.log'), 'w') as f:
            f.write(FAILED_LOG)
        out = subprocess.run(['bash', '-c', 'source "$0"; failed_checks "$1"', STAGES, build],
                             capture_output=True, text=True).stdout
        check('bad (0.01 s), last passed: T::a()\n  FAIL!  : T::b(V1)' in out
              and 'Loc: [x.cpp(12)]' in out, 'failed checks: the failure and its place')
        check('slow (1.01 s), last passed: T::d(few)' in out, 'failed checks: a timeout\'s last function')
        check('good' not in out and 'T::c()' not in out, 'failed checks: a passed test is left out')


ended_runs()
interrupted()
mounts()
failed_checks()
if failures:
    print(f'{len(failures)} failed')
    sys.exit(1)
print('all passed')
