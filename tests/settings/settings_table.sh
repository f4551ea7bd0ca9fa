#!/usr/bin/env bash
# The settings table, by hand (as root: it mounts a small tmpfs as the
# config folder): for 0, 4 KB and 8 KB free, what one saved setting leaves
# of the settings file and what the user is told, then and at the next start.
#     tests/settings/settings_table.sh <build folder> [tmpfs|ext4] [groups]
# The config folder is a 256 KB tmpfs, or a loop-mounted 4 MB ext4 (no
# reserved blocks).
# The store holds the program's keys and 30 groups of tool keys (about
# 36 KB), or as many groups as given (12: about 15 KB).
set -u
build=$1
fs=${2:-tmpfs}
groups=${3:-30}
probe=$build/tests/settings/settingsprobe
for free in 0 4096 8192; do
    home=$(mktemp -d /tmp/settings-table-XXXXXX)
    mkdir -p "$home/.config" "$home/.local/share" "$home/Documents" "$home/.runtime"
    chmod 700 "$home/.runtime"
    if [ "$fs" = ext4 ]; then
        dd if=/dev/zero of="$home/fs.img" bs=1M count=4 2>/dev/null
        mkfs.ext4 -q -F -m 0 "$home/fs.img" && mount -o loop "$home/fs.img" "$home/.config" || exit 1
    else
        mount -t tmpfs -o size=256k tmpfs "$home/.config" || exit 1
    fi
    export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/.runtime QT_QPA_PLATFORM=offscreen \
        KORVEL_PROBE_URL=off
    "$probe" init "$groups" >/dev/null
    file="$home/.config/Brisolan Technologies/Korvel Tarvendel.settings"
    cp "$file" "$home/old.settings"
    avail=$(df -B1 --output=avail "$home/.config" | tail -1)
    head -c $((avail - free)) /dev/zero >"$home/.config/filler" 2>/dev/null
    # The filler's own blocks of metadata may take a little more.
    left=$(df -B1 --output=avail "$home/.config" | tail -1)
    if [ "$left" -lt "$free" ]; then
        truncate -s -$((free - left)) "$home/.config/filler"
    fi
    sync -f "$home/.config/filler"
    left=$(df -B1 --output=avail "$home/.config" | tail -1)
    told=$("$probe" save | tr '\n' ' ')
    if [ ! -e "$file" ]; then after="gone"
    elif cmp -s "$file" "$home/old.settings"; then after="old, byte-identical ($(stat -c %s "$file") bytes)"
    else after="$(stat -c %s "$file") bytes of $(stat -c %s "$home/old.settings"), changed"; fi
    others=$(cd "$home/.config/Brisolan Technologies" && ls -A | grep -v '^Korvel Tarvendel.settings$' | tr '\n' ' ')
    rm -f "$home/.config/filler"
    cp -a "$home/.config/Brisolan Technologies" "$home/saved"
    start=$("$probe" start | tr '\n' ' ')
    echo "on $fs, $left bytes free: file afterwards: $after; beside it: ${others:-nothing}"
    echo "    at the save: ${told:-nothing said}"
    echo "    next start: $start"
    umount "$home/.config"
    rm -rf "$home"
done
