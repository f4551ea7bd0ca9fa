#!/usr/bin/env bash
# The copies table, by hand (as root: it mounts the file systems): copies of
# the program saving one store at once, each its own changes and removals,
# and what their saves left in the file.
#     tests/settings/copies_table.sh <build folder> [copies] [rounds] [lacks...]
# lacks: none (locks on files), nolocks (every lock refused: no lock
# service), share (locks each machine's own, as on a network share);
# default all three. Each runs with all copies in one PID namespace, and
# with every other copy in a namespace of its own (unshare --pid --fork
# where it may be used, else the store's simulation of an unseen process
# id). File systems: ext4 with 128-byte inodes (one-second time stamps),
# tmpfs, and exFAT through FUSE where mkfs.exfat and mount.exfat-fuse are
# installed.
set -u
build=$1
copies=${2:-8}
rounds=${3:-200}
shift $(($# < 3 ? $# : 3))
lacks=("$@")
[ ${#lacks[@]} -eq 0 ] && lacks=(none nolocks share)
copy=$build/tests/settings/settingscopy
root=$(mktemp -d /tmp/copies-table-XXXXXX)
mkdir -p "$root/mnt"
if unshare --pid --fork true 2>/dev/null; then apart=unshare; else apart=simulated; fi
mount_fs() {
    case $1 in
    ext4) dd if=/dev/zero of="$root/fs.img" bs=1M count=64 2>/dev/null
          mkfs.ext4 -q -F -I 128 "$root/fs.img" 2>/dev/null && mount -o loop "$root/fs.img" "$root/mnt" ;;
    tmpfs) mount -t tmpfs -o size=64m tmpfs "$root/mnt" ;;
    exfat) command -v mkfs.exfat >/dev/null && command -v mount.exfat-fuse >/dev/null || return 1
           dd if=/dev/zero of="$root/fs.img" bs=1M count=64 2>/dev/null
           mkfs.exfat "$root/fs.img" >/dev/null && device=$(losetup -f --show "$root/fs.img") &&
               mount.exfat-fuse "$device" "$root/mnt" >/dev/null ;;
    esac
}
printf '%-6s %-8s %-22s %s\n' "fs" "locks" "PID namespaces" "result"
device=
for fs in ext4 tmpfs exfat; do
    mount_fs $fs || { echo "$fs: not mounted, left out"; continue; }
    for lack in "${lacks[@]}"; do
        for spaces in one two; do
            file="$root/mnt/$lack-$spaces/Korvel Tarvendel.settings"
            mkdir -p "$(dirname "$file")"
            "$copy" "$file" seed "$copies" "$rounds" || { echo "$fs/$lack: the store could not be made"; continue; }
            start=$(date +%s.%N)
            pids=()
            for c in $(seq 0 $((copies - 1))); do
                if [ $spaces = two ] && [ $((c % 2)) = 1 ]; then
                    if [ $apart = unshare ]; then
                        unshare --pid --fork "$copy" "$file" copy $c "$rounds" $lack >"$root/out.$c" 2>&1 &
                    else
                        "$copy" "$file" copy $c "$rounds" "$lack,pidns" >"$root/out.$c" 2>&1 &
                    fi
                else
                    "$copy" "$file" copy $c "$rounds" $lack >"$root/out.$c" 2>&1 &
                fi
                pids+=($!)
            done
            failed=0
            for p in "${pids[@]}"; do wait $p || failed=$((failed + 1)); done
            took=$(echo "$(date +%s.%N) - $start" | bc)
            memory=$(cat "$root"/out.* | grep '^memory' | grep -c -v '^memory lost 0 undone 0$')
            takeovers=$(cat "$root"/out.* | grep -c 'took over')
            [ $spaces = two ] && where="two ($apart)" || where="one"
            printf '%-6s %-8s %-22s %d copies x %d saves in %.1f s: %s; %d copies lost some of their own in memory, %d not saved whole at the end; %d lock files taken over; beside the file: %s\n' \
                $fs $lack "$where" $copies $rounds "$took" "$("$copy" "$file" count "$copies" "$rounds")" "$memory" \
                $failed $takeovers "$(ls -A "$(dirname "$file")" | grep -v '^Korvel Tarvendel.settings$' | tr '\n' ' ')"
        done
    done
    umount "$root/mnt"
    [ -n "$device" ] && losetup -d "$device" && device=
    rm -f "$root/fs.img"
done
rm -rf "$root"
