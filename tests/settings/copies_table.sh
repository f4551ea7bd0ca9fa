#!/usr/bin/env bash
# The copies table, by hand (as root: it mounts the file systems): copies of
# the program saving one store at once, each its own changes and removals,
# and what their saves left in the file.
#     tests/settings/copies_table.sh <build folder> [copies] [rounds] [lacks...]
# lacks: none (a lock on the folder), folder (refused with EBADF, as NFS),
# nolocks (no lock service); default all three. File systems: ext4 with
# 128-byte inodes (one-second time stamps), tmpfs, and exFAT through FUSE
# where mkfs.exfat and mount.exfat-fuse are installed.
set -u
build=$1
copies=${2:-8}
rounds=${3:-200}
shift $(($# < 3 ? $# : 3))
lacks=("$@")
[ ${#lacks[@]} -eq 0 ] && lacks=(none folder nolocks)
copy=$build/tests/settings/settingscopy
root=$(mktemp -d /tmp/copies-table-XXXXXX)
mkdir -p "$root/mnt"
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
device=
for fs in ext4 tmpfs exfat; do
    mount_fs $fs || { echo "$fs: not mounted, left out"; continue; }
    for lack in "${lacks[@]}"; do
        file="$root/mnt/$lack/Korvel Tarvendel.settings"
        mkdir -p "$(dirname "$file")"
        "$copy" "$file" seed "$copies" "$rounds" || { echo "$fs/$lack: the store could not be made"; continue; }
        start=$(date +%s.%N)
        pids=()
        for c in $(seq 0 $((copies - 1))); do
            "$copy" "$file" copy $c "$rounds" $lack >"$root/out.$c" 2>/dev/null &
            pids+=($!)
        done
        failed=0
        for p in "${pids[@]}"; do wait $p || failed=$((failed + 1)); done
        took=$(echo "$(date +%s.%N) - $start" | bc)
        memory=$(cat "$root"/out.* | grep '^memory' | grep -c -v '^memory lost 0 undone 0$')
        printf '%-6s %-8s %d copies x %d saves in %.1f s: %s; %d copies lost some of their own in memory, %d not saved whole at the end; beside the file: %s\n' \
            $fs $lack $copies $rounds "$took" "$("$copy" "$file" count "$copies" "$rounds")" "$memory" $failed \
            "$(ls -A "$(dirname "$file")" | grep -v '^Korvel Tarvendel.settings$' | tr '\n' ' ')"
    done
    umount "$root/mnt"
    [ -n "$device" ] && losetup -d "$device" && device=
    rm -f "$root/fs.img"
done
rm -rf "$root"
