#!/usr/bin/env bash
# The small disk of the write-failure tests: a 256 KiB tmpfs, mapped as a
# drive of the test prefix by a link in its dosdevices folder.
#   small_disk.sh mount|unmount MOUNT_POINT DRIVE_LINK
# `mount` exits with 77, which CTest reports as skipped, where this machine
# does not let us mount (not root, or a container without the right).
set -u
action="$1" mount_point="$2" link="$3"
skip=77

is_mounted() {
  awk -v target="$1" '$5 == target { found = 1 } END { exit !found }' /proc/self/mountinfo
}

remove_disk() {
  if [ -L "$link" ] && [ "$(readlink "$link")" = "$mount_point" ]; then
    rm -f "$link"
  fi
  if is_mounted "$mount_point"; then
    # A program that still holds a file there must not keep the disk alive.
    umount "$mount_point" 2>/dev/null || umount -l "$mount_point"
  fi
  if [ -d "$mount_point" ]; then
    rmdir "$mount_point" 2>/dev/null || true
  fi
}

case "$action" in
  unmount)
    remove_disk
    exit 0
    ;;
  mount)
    # A run that was killed may have left its disk behind.
    remove_disk
    if [ "$(id -u)" != 0 ]; then
      echo "skipped: mounting a tmpfs needs root"
      exit $skip
    fi
    if [ ! -d "$(dirname "$link")" ]; then
      echo "skipped: no Wine prefix at $(dirname "$(dirname "$link")")"
      exit $skip
    fi
    if [ -e "$link" ] || [ -L "$link" ]; then
      echo "skipped: drive $(basename "$link") is already mapped in the prefix"
      exit $skip
    fi
    mkdir -p "$mount_point"
    if ! error="$(mount -t tmpfs -o size=256k,mode=0777 tmpfs "$mount_point" 2>&1)"; then
      rmdir "$mount_point" 2>/dev/null || true
      echo "skipped: cannot mount a tmpfs here: $error"
      exit $skip
    fi
    ln -s "$mount_point" "$link"
    echo "mounted a 256 KiB tmpfs at $mount_point as drive $(basename "$link")"
    ;;
  *)
    echo "usage: small_disk.sh mount|unmount MOUNT_POINT DRIVE_LINK" >&2
    exit 2
    ;;
esac
