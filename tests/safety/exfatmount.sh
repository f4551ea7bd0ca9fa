#!/bin/sh
# A real exFAT file system through FUSE for the tests: an image in <dir>, a
# loop device for it, mounted at <dir>/mnt. Prints "mounted" or "failed:
# <why>", then reads commands from its standard input: "remount" unmounts
# the file system and mounts it again, as a stick pulled and plugged in
# again (everything written reaches the image first), and answers as at the
# start. Once its input ends (the test is over, however it ended) it removes
# the mount, the loop device and <dir>. The test starts it in a session of
# its own, so a test killed on its time limit leaves nothing behind either.
#     exfatmount.sh <dir> <size>
d=$1
PATH=$PATH:/usr/sbin:/sbin
trap '' HUP INT TERM PIPE

# The loop device, read once: each remount is a step of a crash-point row.
device=
mountit() {
  [ -n "$device" ] || device=$(cat "$d/device")
  if ! mount.exfat-fuse "$device" "$d/mnt" </dev/null >"$d/log" 2>&1; then
    echo "failed: mount.exfat-fuse: $(cat "$d/log")"
  else
    echo mounted
  fi
}

# A test that ended while it held the driver stopped (SIGSTOP) leaves it
# stopped, and the unmount would wait on it for ever.
# Only the few processes naming the mount are looked at closely: a process
# started for each of the machine's hundreds took 20 s on a busy one.
wake() {
  for c in $(grep -lsF -- "$d/mnt" /proc/[0-9]*/cmdline); do
    case "$(tr '\0' ' ' 2>/dev/null <"$c")" in
      *mount.exfat-fuse\ *" $d/mnt ") p=${c%/cmdline}; kill -CONT "${p#/proc/}" 2>/dev/null ;;
    esac
  done
}

if ! mkdir -p "$d/mnt" || ! truncate -s "$2" "$d/image"; then
  echo "failed: no image in $d"
elif ! mkfs.exfat "$d/image" >"$d/log" 2>&1; then
  echo "failed: mkfs.exfat: $(cat "$d/log")"
elif ! losetup -f --show "$d/image" >"$d/device" 2>"$d/log"; then
  echo "failed: losetup: $(cat "$d/log")"
else
  mountit
fi

while read -r command; do
  case $command in
    remount)
      # A block-device FUSE mount is unmounted only once its driver has
      # written everything out.
      if ! fusermount -u "$d/mnt" 2>"$d/log" && ! umount "$d/mnt" 2>>"$d/log"; then
        echo "failed: unmount: $(cat "$d/log")"
      else
        mountit
      fi ;;
  esac
done
wake
# A mount whose driver died fails mountpoint's stat (ENOTCONN): the kernel's
# table still lists it.
if mountpoint -q "$d/mnt" || grep -qsF " $d/mnt " /proc/mounts; then
  fusermount -u "$d/mnt" 2>/dev/null || umount "$d/mnt" 2>/dev/null || umount -l "$d/mnt"
fi
# A device still held by the exiting FUSE process goes when it lets go.
if [ -s "$d/device" ]; then
  losetup -d "$(cat "$d/device")"
fi
rm -rf "$d"
