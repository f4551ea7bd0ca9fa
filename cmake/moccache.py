#!/usr/bin/env python3
"""A cache in front of moc, as ccache is in front of the compiler.

moc reads every header a file includes, Qt's and the C++ library's, to learn
the registered types: about 0.2 s a file, which AUTOMOC pays again in every
fresh build folder. The cache keeps moc's output and dependency file, keyed
on the moc program, its arguments and the input; an entry is reused only
while every file moc read is unchanged (by content in the source and build
folders, by size and time elsewhere). Paths in the source and build folders
are kept relative to them, so one checkout's results serve another.

moc is not given the compiler's own include folders (the C and C++
libraries'): they declare nothing moc reads, and following their includes
was more than half of its time. Its output is the same without them.

Called by the build as:
  moccache.py <source-dir> <build-dir> <ccache-dir> <system-include-dirs> <moc> <moc args>
(the include folders joined by ":"). The cache lives beside ccache's: in
$CCACHE_DIR, else in the folder ccache named when the build was configured.
"""
# Only what a cache hit needs is imported up front: the build starts this
# for every file moc reads.
import hashlib
import json
import os
import sys

VERSION = b"korvel-moccache 2"
KEEP_ENTRIES = 8       # dependency sets kept per key
MAX_RESULTS = 20000    # results kept in all; the older half goes beyond


def cache_root(configured):
    d = os.environ.get("CCACHE_DIR") or configured
    return os.path.join(d, "korvel-moc") if d else None


class Paths:
    """Swaps the source and build folders for markers, and back."""

    def __init__(self, src, build):
        # The build folder usually lies in the source folder: swap it first.
        self.pairs = [(os.path.normpath(build), "@B@"), (os.path.normpath(src), "@S@")]

    def norm(self, text):
        # Paths below the folders, and a folder itself at the end ("-I<src>").
        for real, mark in self.pairs:
            text = text.replace(real + "/", mark + "/")
            if text.endswith(real):
                text = text[: -len(real)] + mark
        return text

    def real(self, text):
        for real, mark in self.pairs:
            text = text.replace(mark + "/", real + "/")
            if text.endswith(mark):
                text = text[: -len(mark)] + real
        return text


def dep_paths(dep_text):
    # "target: dep dep \<newline> dep ...", spaces in names escaped.
    body = dep_text.split(":", 1)[1] if ":" in dep_text else ""
    import re
    body = body.replace("\\\n", " ")
    return [p.replace("\\ ", " ") for p in re.split(r"(?<!\\)\s+", body) if p]


def stamp(path, ours, memo):
    """What a dependency is now: its content's hash in our folders, else its
    size and time; None when it is gone."""
    if path in memo:
        return memo[path]
    try:
        if ours:
            with open(path, "rb") as f:
                value = hashlib.sha256(f.read()).hexdigest()
        else:
            st = os.stat(path)
            value = "%d:%d" % (st.st_size, st.st_mtime_ns)
    except OSError:
        value = None
    memo[path] = value
    return value


def write_atomic(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = "%s.tmp-%d-%s" % (path, os.getpid(), os.urandom(4).hex())
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def prune(root):
    results = os.path.join(root, "r")
    files = []
    for dirpath, _, names in os.walk(results):
        files += [os.path.join(dirpath, n) for n in names]
    if len(files) <= MAX_RESULTS:
        return
    files.sort(key=lambda p: os.stat(p).st_mtime)
    for p in files[: len(files) // 2]:
        try:
            os.unlink(p)
        except OSError:
            pass


def main():
    src, build, configured, system, moc = sys.argv[1:6]
    skip = set("-I" + d for d in system.split(":") if d)
    args = [a for a in sys.argv[6:] if a not in skip]
    root = cache_root(configured)
    # Only a run that writes a file and its dependencies is cached.
    if root is None or "-o" not in args or "--output-dep-file" not in args:
        os.execv(moc, [moc] + args)
    out = args[args.index("-o") + 1]
    dep_file = out + ".d"
    paths = Paths(src, build)
    ours = lambda p: p.startswith("@S@/") or p.startswith("@B@/")

    st = os.stat(moc)
    h = hashlib.sha256(VERSION)
    h.update(b"\0%s\0%d:%d" % (moc.encode(), st.st_size, st.st_mtime_ns))
    for a in args:
        h.update(b"\0" + paths.norm(a).encode())
    # moc names the header relative to its output, so the output's text
    # depends on where the build folder lies against the sources.
    h.update(b"\0" + os.path.relpath(src, build).encode())
    key = h.hexdigest()
    manifest_path = os.path.join(root, "m", key[:2], key + ".json")

    memo = {}
    try:
        with open(manifest_path, "rb") as f:
            entries = json.load(f)
    except (OSError, ValueError):
        entries = []
    for entry in entries:
        if all(stamp(paths.real(p), ours(p), memo) == v for p, v in entry["deps"]):
            try:
                with open(os.path.join(root, "r", entry["result"][:2], entry["result"]), "rb") as f:
                    result = json.load(f)
            except (OSError, ValueError):
                continue
            with open(out, "w", encoding="utf-8", newline="") as f:
                f.write(paths.real(result["out"]))
            with open(dep_file, "w", encoding="utf-8", newline="") as f:
                f.write(paths.real(result["dep"]))
            sys.stderr.write(paths.real(result["err"]))
            return 0

    import subprocess
    run = subprocess.run([moc] + args, stderr=subprocess.PIPE)
    sys.stderr.buffer.write(run.stderr)
    if run.returncode != 0:
        return run.returncode
    try:
        with open(out, encoding="utf-8", newline="") as f:
            out_text = f.read()
        with open(dep_file, encoding="utf-8", newline="") as f:
            dep_text = f.read()
        result = json.dumps({"out": paths.norm(out_text), "dep": paths.norm(dep_text),
                             "err": paths.norm(run.stderr.decode("utf-8", "replace"))}).encode()
        rkey = hashlib.sha256(result).hexdigest()
        deps = []
        for p in dep_paths(dep_text):
            n = paths.norm(p)
            v = stamp(p, ours(n), {})
            if v is None:
                return 0  # a file moc read is gone already: nothing to trust
            deps.append([n, v])
        write_atomic(os.path.join(root, "r", rkey[:2], rkey), result)
        entries = [e for e in entries if e["result"] != rkey]
        write_atomic(manifest_path, json.dumps([{"deps": deps, "result": rkey}] + entries[: KEEP_ENTRIES - 1]).encode())
        if int(rkey[:3], 16) == 0:  # now and then, as ccache cleans
            prune(root)
    except (OSError, UnicodeDecodeError):
        pass  # the cache is only a help: moc's own output stands
    return 0


if __name__ == "__main__":
    sys.exit(main())
