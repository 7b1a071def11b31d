#!/usr/bin/env bash
# A folder in which no file can be made, for the tests of where out.txt goes, even for root
# (whom permission bits do not stop) and under Wine (whose permission checks look at the
# bits only):
#   refusing_folder.sh make FOLDER    made empty, then closed: immutable (chattr +i) where the
#                                     file system has the flag, else a read-only tmpfs mount
#                                     over it; a user other than root gets mode 0555
#   refusing_folder.sh remove FOLDER  opened again and removed, whichever way it was closed
# "make" fails unless a file really cannot be made there.
set -euo pipefail

action="$1"
folder="$2"

open_folder() {
    [ -e "$folder" ] || return 0
    if mountpoint -q "$folder"; then
        umount "$folder"
    fi
    chattr -i "$folder" 2>/dev/null || true
    chmod u+w "$folder"
    rm -rf "$folder"
}

case "$action" in
make)
    open_folder  # what a run that was stopped left
    mkdir -p "$folder"
    if [ "$(id -u)" -ne 0 ]; then
        chmod 0555 "$folder"
    elif ! chattr +i "$folder" 2>/dev/null; then
        mount -t tmpfs -o ro,size=16k,mode=0755 gv-refusing "$folder"
    fi
    if (: >"$folder/probe") 2>/dev/null; then
        rm -f "$folder/probe"
        echo "FAIL: $folder still takes new files" >&2
        exit 1
    fi
    ;;
remove)
    open_folder
    ;;
*)
    echo "usage: $0 make|remove FOLDER" >&2
    exit 2
    ;;
esac
