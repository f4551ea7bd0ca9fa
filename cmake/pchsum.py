#!/usr/bin/env python3
"""Runs the compile of a precompiled header, then writes <header>.pch.sum
(or .gch.sum).

A precompiled header's bytes differ from build to build: clang writes the
build folder's absolute paths into it, GCC the addresses it was made at.
ccache, which hashes the header into every file built with it, then serves
none of them to another checkout. With CCACHE_PCH_EXTSUM set, ccache hashes the .sum file
instead. It holds what the header was made from: the command with the
source and build folders taken out, and the content of every file the
compiler read (from its dependency file).

Called by the build as: pchsum.py <source-dir> <build-dir> <command...>
"""
import hashlib
import os
import subprocess
import sys

from moccache import Paths, dep_paths


def main():
    paths = Paths(*sys.argv[1:3])
    command = sys.argv[3:]
    out = command[command.index("-o") + 1] if "-o" in command else ""
    made = out.endswith(".pch") or out.endswith(".gch")
    sum_file = out + ".sum"
    if made and os.path.exists(sum_file):
        os.unlink(sum_file)  # never a sum of an older header
    code = subprocess.call(command)
    if code != 0 or not made:
        return code

    h = hashlib.sha256(b"korvel-pchsum 2")
    for arg in command:
        h.update(b"\0" + paths.norm(arg).encode())
    dep_file = command[command.index("-MF") + 1] if "-MF" in command else None
    if dep_file is None:
        return 0  # without the list of inputs no sum can be trusted
    with open(dep_file, encoding="utf-8") as f:
        inputs = sorted(set(os.path.abspath(p) for p in dep_paths(f.read())))
    for path in inputs:
        with open(path, "rb") as f:
            h.update(b"\0" + paths.norm(path).encode() + b"\0" + hashlib.sha256(f.read()).digest())
    tmp = "%s.tmp-%d" % (sum_file, os.getpid())
    with open(tmp, "w") as f:
        f.write(h.hexdigest() + "\n")
    os.replace(tmp, sum_file)
    return 0


if __name__ == "__main__":
    sys.exit(main())
