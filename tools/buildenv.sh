# Sourced by the build scripts.
# ccache caches files built with a precompiled header only when told that
# the header's macros and time stamps may be trusted.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros,include_file_mtime,include_file_ctime
# Precompiled headers differ from build to build; ccache hashes the .sum the
# build writes beside each instead (cmake/pchsum.py).
export CCACHE_PCH_EXTSUM=1
# generator_for <build-dir>: sets GENERATOR to Ninja where it is installed; a
# folder configured with another generator keeps it.
generator_for() {
  GENERATOR=()
  if command -v ninja >/dev/null && [ ! -f "$1/CMakeCache.txt" ]; then
    GENERATOR=(-G Ninja)
  fi
}
# The flags of the test command's build; tools/run.sh builds with the same,
# so one cache serves both: optimised as the program ships but without debug
# info, which costs compile and link time on small machines (the sanitizer
# build has line tables), and warnings as errors.
SHIP_FLAGS=(-DKORVEL_WERROR=ON
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
