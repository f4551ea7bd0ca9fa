#!/usr/bin/env python3
"""Runs every command of the README's operator part, in order, in a fresh
home, as a newcomer would type them after the README's own set-up command.

    readme_commands.py <source folder> <build folder> [README]

The operator part is the README up to its heading "## For developers"; its
commands are its indented code blocks (and fenced ones marked sh or bash),
one command a line. They run with bash in a folder whose "build" is the
given build folder, with HOME a new temporary folder (no XDG_* folders set,
so "~/..." means what it says) and every outside address on loopback.

- The first command must be "tools/run.sh". It is not left to build: a copy
  of the script runs with tools/deps.sh and "cmake --build" stubbed and
  configures a scratch folder as the real one would; every "build/bin/X"
  the README runs later must be linked by that configuration's default
  build, and every "cmake --build ... --target X" must name one of its
  targets. Then the program starts as the script would start it.
- "tools/test.sh" runs this very test; it is only checked to be there.
- KorvelTarvendel and Radiconv are window programs: each must come up
  (KorvelTarvendel: painted main window, "shown" through KORVEL_BENCH_SHOWN,
  a run log without critical lines; Radiconv: its window built, the files
  named on its command line listed) and is then stopped. The first-run
  wizard is finished with its defaults (KORVEL_TEST_AUTOANSWER).
- sim_aircraft serves until the end; its port is replaced by a free one in
  its command and the commands after it, so two runs do not collide.
- Any other command must end with exit code 0.

Finally every "~/..." path the operator part names in backticks must exist
("<...>" in a path stands for any name), and the temporary folder the
commands had (TMPDIR, new and empty) must be empty again: nothing a program
made there outlives it. Prints what failed; exits 1."""
import glob
import os
import re
import shlex
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(sys.argv[1])
BUILD = os.path.abspath(sys.argv[2])
README = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else os.path.join(SOURCE, "README.md")
# The time ctest gives this test: no wait of its own is longer, so a slow
# start on a loaded machine is waited for, a hang ended by ctest.
TEST_SECONDS = int(os.environ.get("KORVEL_TEST_TIMEOUT", "600"))
START_SECONDS = TEST_SECONDS  # a start on a loaded machine
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, flush=True)


# ---- The README ----

def operator_part(text):
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.strip() == "## For developers":
            return lines[:i]
    return lines


def commands_of(lines):
    """The lines of indented code blocks and of fenced sh/bash blocks."""
    out, fence, in_block, prev_blank = [], None, False, True
    for line in lines:
        if fence is not None:
            if line.strip().startswith("```"):
                fence = None
            elif fence and line.strip():
                out.append(line.strip())
            continue
        m = re.match(r"\s*```(\w*)", line)
        if m:
            fence = m.group(1) in ("sh", "bash", "shell")
            continue
        if line.strip():
            in_block = line.startswith("    ") and (in_block or prev_blank)
            if in_block:
                out.append(line.strip())
        prev_blank = not line.strip()
    return [c for c in out if not c.startswith("#")]


def home_paths(lines):
    text = "\n".join(lines)
    return sorted(set(m for m in re.findall(r"`(~/[^`]*)`", text)))


def program_of(command):
    """(environment assignments, program word, arguments) of a simple command."""
    words = shlex.split(command, comments=True)
    env = {}
    while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
        k, v = words.pop(0).split("=", 1)
        env[k] = v
    return env, (words[0] if words else ""), words[1:]


# ---- The home the commands run in ----

def environment(home, tmp):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and not k.startswith("KORVEL_")}
    # As a desktop's xdg-user-dirs-update writes it.
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
    runtime = os.path.join(home, ".runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update({
        "HOME": home,
        "TMPDIR": tmp,
        "XDG_RUNTIME_DIR": runtime,
        "QT_QPA_PLATFORM": "offscreen",
        "QTWEBENGINE_DISABLE_SANDBOX": "1",
        # Nothing leaves the machine: the addresses the program would reach.
        "KORVEL_PROBE_URL": "off",
        "KORVEL_UPDATE_URL": "http://127.0.0.1:9/",
        "KORVEL_MANUAL_URL": "http://127.0.0.1:9/manual/",
        "KORVEL_DOWNLOAD_URL": "http://127.0.0.1:9/download/",
        "KORVEL_FEEDBACK_MAIL": "feedback@localhost",
        "KORVEL_AIRCRAFT_HOST": "127.0.0.1",
        "KORVEL_AIRCRAFT_PORT": "9",
        "KORVEL_OPENLAYERS_BASE": "http://127.0.0.1:9/openlayers/",
        "KORVEL_MAPBOX_GL_BASE": "http://127.0.0.1:9/mapbox-gl/",
        "KORVEL_MAPBOX_GEOCODER_BASE": "http://127.0.0.1:9/mapbox-gl-geocoder/",
    })
    return env


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Started:
    """A program running in a session of its own, its output read to files."""

    def __init__(self, command, cwd, env, name):
        self.out = open(os.path.join(cwd, name + ".out"), "w+")
        self.err = open(os.path.join(cwd, name + ".err"), "w+")
        self.proc = subprocess.Popen(["bash", "-c", command], cwd=cwd, env=env, stdout=self.out,
                                     stderr=self.err, start_new_session=True)

    def text(self):
        self.out.flush()
        self.err.flush()
        with open(self.out.name) as o, open(self.err.name) as e:
            return o.read(), e.read()

    def wait_for(self, condition, seconds=START_SECONDS):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return True
            if self.proc.poll() is not None:
                return condition()
            time.sleep(0.05)
        return False

    def stop(self):
        running = self.proc.poll() is None
        if running:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        return running


def run_logs(home):
    return sorted(glob.glob(os.path.join(home, ".local/share/Brisolan Technologies/Korvel Tarvendel/crashlogs/*.log")))


def start_main_program(command, cwd, env, home):
    env = dict(env, KORVEL_BENCH_SHOWN="1", KORVEL_TEST_AUTOANSWER="finish")
    before = set(run_logs(home))
    started = ("Starting program version", "[MAIN] MainWindow Contructor END")

    def log():
        new = [l for l in run_logs(home) if l not in before]
        if not new:
            return ""
        with open(new[-1], errors="replace") as f:
            return f.read()

    p = Started(command, cwd, env, "KorvelTarvendel")
    # The log is written on a thread of its own: its lines may come after "shown".
    up = p.wait_for(lambda: "shown" in p.text()[0] and all(line in log() for line in started))
    p.stop()
    if not up:
        fail("%s: no painted main window with its start in the run log (exit %s)\n%s\n%s"
             % (command, p.proc.returncode, p.text()[1][-3000:], log()[-3000:]))
        return
    bad = [l for l in log().splitlines() if l.startswith(("[critical]", "[fatal]"))]
    if bad:
        fail("%s: the run log says\n  %s" % (command, "\n  ".join(bad)))


def start_radiconv(command, cwd, env, args):
    p = Started(command, cwd, env, "Radiconv")
    sign = "Files to convert" if args else "Application started"
    up = p.wait_for(lambda: sign in p.text()[1])
    alive = p.stop()
    if not up or not alive:
        fail("%s: no window with %s (exit %s)\n%s"
             % (command, "the files listed" if args else "its start", p.proc.returncode, p.text()[1][-3000:]))


# ---- tools/run.sh, without building ----

def configuration_of_run_script(work, args):
    """Runs a copy of tools/run.sh with its installer and the build step
    stubbed; returns the scratch folder it configured, or None."""
    root = os.path.join(work, "run-sh")
    tools = os.path.join(root, "tools")
    stubs = os.path.join(work, "run-sh-stubs")
    scratch = os.path.join(work, "run-sh-build")
    trace = os.path.join(work, "run-sh.trace")
    os.makedirs(tools)
    os.makedirs(stubs)
    os.makedirs(os.path.join(scratch, "bin"))
    for name in ("run.sh", "build.sh", "buildenv.sh"):
        shutil.copy2(os.path.join(SOURCE, "tools", name), tools)

    def script(path, body):
        with open(path, "w") as f:
            f.write("#!/usr/bin/env bash\n" + body)
        os.chmod(path, stat.S_IRWXU)

    script(os.path.join(tools, "deps.sh"), 'echo deps >> "$TRACE"\n')
    # The configure step goes to the real cmake with the real sources; the
    # build step is only noted.
    script(os.path.join(stubs, "cmake"),
           'if [ "$1" = --build ]; then echo "build $2" >> "$TRACE"; exit 0; fi\n'
           'echo configure >> "$TRACE"\n'
           'args=(); for a in "$@"; do [ "$a" = . ] && a=$SOURCE; args+=("$a"); done\n'
           'exec "$REAL_CMAKE" "${args[@]}"\n')
    script(os.path.join(scratch, "bin", "KorvelTarvendel"), 'echo "start $*" >> "$TRACE"\n')
    env = dict(os.environ, TRACE=trace, SOURCE=SOURCE, REAL_CMAKE=shutil.which("cmake"),
               BUILD_DIR=scratch, PATH=stubs + os.pathsep + os.environ["PATH"])
    r = subprocess.run(["bash", os.path.join(tools, "run.sh")] + args, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    steps = open(trace).read().split("\n") if os.path.exists(trace) else []
    expected = ["deps", "configure", "build " + scratch, "start " + " ".join(args)]
    if r.returncode != 0 or steps[:4] != expected:
        fail("tools/run.sh: expected the steps %s, got %s (exit %d)\n%s"
             % (expected, steps, r.returncode, r.stdout[-3000:]))
        return None
    if not os.path.exists(os.path.join(scratch, "build.ninja")):
        fail("tools/run.sh: no Ninja build in %s" % scratch)
        return None
    return scratch


def built_programs(scratch):
    r = subprocess.run(["ninja", "-C", scratch, "-n", "all"], stdout=subprocess.PIPE, text=True, check=True)
    return set(re.findall(r"Linking \S+ executable bin/(\S+)", r.stdout))


def known_targets(scratch):
    r = subprocess.run(["ninja", "-C", scratch, "-t", "targets", "all"], stdout=subprocess.PIPE, text=True,
                       check=True)
    return set(line.split(":")[0] for line in r.stdout.splitlines())


# ---- The commands ----

def main():
    with open(README) as f:
        part = operator_part(f.read())
    commands = commands_of(part)
    if not commands:
        fail("no commands in the README's operator part")
        return
    work = tempfile.mkdtemp(prefix="readme-commands-")
    home = os.path.join(work, "home")
    cwd = os.path.join(work, "checkout")
    tmp = os.path.join(work, "tmp")
    os.makedirs(home)
    os.makedirs(cwd)
    os.makedirs(tmp)
    os.symlink(BUILD, os.path.join(cwd, "build"))
    env = environment(home, tmp)
    servers = []
    try:
        if program_of(commands[0])[1] != "tools/run.sh":
            fail("the README's first command is not tools/run.sh: " + commands[0])
            return
        programs, targets = set(), set()
        ports = {}
        for command in commands:
            for old, new in ports.items():
                command = re.sub(r"\b%s\b" % old, new, command)
            _, program, args = program_of(command)
            name = os.path.basename(program)
            if name == "sim_aircraft":
                port = args[1] if len(args) > 1 else "5001"
                ports[port] = str(free_port())
                command = re.sub(r"\b%s\b" % port, ports[port], command) if len(args) > 1 \
                    else command + " " + ports[port]
            print("$ " + command, flush=True)
            if program.startswith("build/bin/") and programs and name not in programs:
                fail("%s: build/bin/%s is not built by tools/run.sh" % (command, name))
                continue
            if program == "tools/run.sh":
                scratch = configuration_of_run_script(work, args)
                if scratch is None:
                    return
                programs, targets = built_programs(scratch), known_targets(scratch)
                start_main_program(" ".join(["build/bin/KorvelTarvendel"] + [shlex.quote(a) for a in args]),
                                   cwd, env, home)
            elif program == "tools/test.sh":
                if not os.access(os.path.join(SOURCE, program), os.X_OK):
                    fail(command + ": not there")
            elif program == "cmake" and "--build" in args:
                # Built by the set-up command already; only the target is checked.
                if "--target" in args:
                    target = args[args.index("--target") + 1]
                    if target not in targets:
                        fail("%s: unknown target %s after tools/run.sh" % (command, target))
            elif name == "KorvelTarvendel":
                start_main_program(command, cwd, env, home)
            elif name == "Radiconv":
                start_radiconv(command, cwd, env, args)
            elif name == "sim_aircraft":
                p = Started(command, cwd, env, "sim_aircraft-%d" % len(servers))
                if not p.wait_for(lambda: "aircraft on 127.0.0.1:" in p.text()[0]):
                    fail("%s: not serving (exit %s)\n%s" % (command, p.proc.returncode, p.text()[1]))
                servers.append((command, p))
            else:
                r = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, timeout=TEST_SECONDS)
                if r.returncode != 0:
                    fail("%s: exit %d\n%s" % (command, r.returncode, r.stdout[-3000:]))
        for command, p in servers:
            if not p.stop():
                fail("%s: ended before the last command (exit %s)" % (command, p.proc.returncode))
        for path in home_paths(part):
            pattern = re.sub(r"<[^>]*>", "*", glob.escape(os.path.join(home, path[2:])))
            if not glob.glob(pattern):
                fail("the README names %s, which is not there after its commands" % path)
        left = sorted(os.listdir(tmp))
        if left:
            fail("left in the temporary folder after the commands: " + ", ".join(left))
    finally:
        for _, p in servers:
            p.stop()
        shutil.rmtree(work, ignore_errors=True)


main()
if failures:
    sys.exit(1)
print("every command of the README's operator part works")
