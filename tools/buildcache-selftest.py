#!/usr/bin/env python3
"""Self-test of the build's caches (cmake/moccache.py, cmake/pchsum.py):
a hit gives what moc gives, with this checkout's paths; a changed input is a
miss; a second checkout in another folder hits; a precompiled header's .sum
is the same in both checkouts and changes with a header.

The compilers' huge pages (cmake/hugepages.c): GCC writes and reads a
precompiled header through them and makes the same object.

Uses the real moc and g++; prints what failed and exits 1."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CMAKE_DIR = os.path.join(os.path.dirname(HERE), "cmake")
MOC = shutil.which("moc", path="/usr/lib/qt5/bin:/usr/lib/x86_64-linux-gnu/qt5/bin:" + os.environ.get("PATH", ""))
QT = "/usr/include/x86_64-linux-gnu/qt5"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def checkout(root, name):
    """A small source tree with a build folder inside, as a clone has."""
    src = os.path.join(root, name)
    os.makedirs(os.path.join(src, "lib"))
    os.makedirs(os.path.join(src, "build", "lib"))
    with open(os.path.join(src, "lib", "types.h"), "w") as f:
        f.write("#pragma once\n#include <QObject>\nstruct Point { int x; };\nQ_DECLARE_METATYPE(Point)\n")
    with open(os.path.join(src, "lib", "plain.h"), "w") as f:
        f.write("#pragma once\nstruct Plain { int x; };\n")
    with open(os.path.join(src, "lib", "widget.h"), "w") as f:
        f.write('#pragma once\n#include <QObject>\n#include "lib/types.h"\n'
                "class Widget : public QObject {\n    Q_OBJECT\nsignals:\n    void moved(Point p);\n};\n")
    return src


def moc_args(src, build=None):
    out = os.path.join(build or os.path.join(src, "build"), "lib", "moc_widget.cpp")
    return out, ["-I" + src, "-I" + QT, "-I" + QT + "/QtCore", "-I/usr/include",
                 "--output-dep-file", "-o", out, os.path.join(src, "lib", "widget.h")]


def run_cached(src, cache, counter, build=None):
    # A moc that counts its runs, so a hit is told from a miss.
    fake = os.path.join(cache, "countingmoc")
    if not os.path.exists(fake):
        with open(fake, "w") as f:
            f.write('#!/bin/sh\necho run >> "%s"\nexec "%s" "$@"\n' % (counter, MOC))
        os.chmod(fake, 0o755)
    build = build or os.path.join(src, "build")
    out, args = moc_args(src, build)
    subprocess.run([sys.executable, "-S", os.path.join(CMAKE_DIR, "moccache.py"), src,
                    build, cache, "/usr/include", fake] + args, check=True)
    with open(out) as f, open(out + ".d") as d:
        return f.read(), d.read()


def runs(counter):
    return len(open(counter).read().split()) if os.path.exists(counter) else 0


def pch_sum(src, cache):
    header = os.path.join(src, "build", "pch.hxx")
    with open(header, "w") as f:
        f.write('#include "lib/plain.h"\n#include <vector>\n')
    out = header + ".gch"
    env = dict(os.environ, CCACHE_DIR=cache)
    subprocess.run([sys.executable, "-S", os.path.join(CMAKE_DIR, "pchsum.py"), src, os.path.join(src, "build"),
                    "g++", "-I" + src, "-I" + QT, "-I" + QT + "/QtCore", "-fPIC", "-std=c++17", "-x", "c++-header",
                    "-MD", "-MF", out + ".d", "-o", out, "-c", header], check=True, cwd=os.path.join(src, "build"),
                   env=env)
    with open(out + ".sum") as f:
        return f.read()


def huge_pages(root):
    """GCC through cmake/hugepages.c writes a precompiled header and reads
    it, and makes the object it makes without."""
    shim = os.path.join(root, "hugepages.so")
    built = subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-Wall", "-Wextra", "-Werror", "-o", shim,
                            os.path.join(CMAKE_DIR, "hugepages.c"), "-ldl"], capture_output=True, text=True)
    check(built.returncode == 0, "cmake/hugepages.c builds: " + built.stderr[-500:])
    flags = ["-std=c++17", "-fPIC", "-O2", "-isystem", QT, "-isystem", QT + "/QtCore"]
    objects = []
    for name, env in (("plain", {}), ("huge pages", {"LD_PRELOAD": shim, "GLIBC_TUNABLES": "glibc.malloc.hugetlb=1"})):
        folder = os.path.join(root, "hp-" + name.replace(" ", "-"))
        os.makedirs(folder)
        header, source, obj = (os.path.join(folder, f) for f in ("all.h", "use.cpp", "use.o"))
        with open(header, "w") as f:
            f.write("#include <QString>\n#include <map>\n#include <vector>\n")
        with open(source, "w") as f:
            f.write('std::map<int, QString> names() { return {{1, QStringLiteral("a")}}; }\n'
                    "std::vector<int> sizes() { return {1, 2}; }\n")
        e = dict(os.environ, **env)
        made = subprocess.run(["g++", *flags, "-x", "c++-header", header, "-o", header + ".gch"], env=e,
                              capture_output=True, text=True)
        check(made.returncode == 0, "%s: g++ writes a precompiled header: %s" % (name, made.stderr[-500:]))
        # An unusable header is a warning, here an error: the object is made with it.
        used = subprocess.run(["g++", *flags, "-Winvalid-pch", "-Werror", "-include", header, "-c", source, "-o", obj],
                              env=e, capture_output=True, text=True)
        check(used.returncode == 0, "%s: g++ reads the precompiled header: %s" % (name, used.stderr[-500:]))
        objects.append(open(obj, "rb").read() if used.returncode == 0 else None)
    check(objects[0] is not None and objects[0] == objects[1], "GCC on huge pages makes the same object")


def main():
    if not MOC or not os.path.isdir(QT):
        print("buildcache-selftest: no moc or Qt headers here")
        return 1
    root = tempfile.mkdtemp(prefix="korvel-buildcache-")
    try:
        cache = os.path.join(root, "cache")
        os.makedirs(cache)
        counter = os.path.join(root, "runs")
        a = checkout(root, "a")
        out, args = moc_args(a)
        subprocess.run([MOC] + args, check=True)
        with open(out) as f:
            plain = f.read()

        first = run_cached(a, cache, counter)
        check(runs(counter) == 1 and first[0] == plain, "a first run gives moc's own output")
        second = run_cached(a, cache, counter)
        check(runs(counter) == 1 and second == first, "the same input again is a hit with the same output")

        b = checkout(root, "checkout-b")
        other = run_cached(b, cache, counter)
        check(runs(counter) == 1, "another checkout's same input is a hit")
        check(other[0] == first[0], "a hit's output is moc's (its include is relative)")
        check(b + "/lib/widget.h" in other[1] and a + "/" not in other[1],
              "a hit's dependency file names this checkout's files")

        # moc names the header relative to its output: a build folder that
        # lies elsewhere than in the checkout needs other text.
        d = checkout(root, "d")
        outside = os.path.join(root, "d-build")
        os.makedirs(os.path.join(outside, "lib"))
        out_d, args_d = moc_args(d, outside)
        subprocess.run([MOC] + args_d, check=True)
        with open(out_d) as f:
            plain_d = f.read()
        check(run_cached(d, cache, counter, outside)[0] == plain_d,
              "a build folder outside the checkout gets moc's own output")
        misses = runs(counter)

        with open(os.path.join(b, "lib", "types.h"), "a") as f:
            f.write("struct Other {};\nQ_DECLARE_METATYPE(Other)\n")
        run_cached(b, cache, counter)
        check(runs(counter) == misses + 1, "a changed included header is a miss")

        sums = pch_sum(a, cache), pch_sum(checkout(root, "c"), cache)
        check(len(sums[0]) == 65 and sums[0] == sums[1], "a precompiled header's .sum is the same in two checkouts")
        with open(os.path.join(a, "lib", "plain.h"), "a") as f:
            f.write("struct More {};\n")
        check(pch_sum(a, cache) != sums[0], "a precompiled header's .sum changes with a header it read")
        huge_pages(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("buildcache-selftest: %s" % ("failed" if failures else "moc cache, header sums and huge pages as expected"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
