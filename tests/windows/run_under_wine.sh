#!/usr/bin/env bash
# Runs a QTest program built for Windows under Wine, as ctest's emulator:
#   run_under_wine.sh PREFIX DLL_FOLDERS PROGRAM [ARGUMENTS...]
# PREFIX is the Wine prefix (made on first use); DLL_FOLDERS, Linux folders separated by
# colons, are where the program's DLLs are found. Wine passes no QT_ variable on, so a
# program that makes a QApplication or QGuiApplication is given the platform that
# QT_QPA_PLATFORM names as an argument (a QCoreApplication would refuse it). A program's
# redirected standard output stays empty under Wine, so the results go to a file that is
# then printed. The exit status is the program's, or 124 when it ran out of time.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

export WINEPREFIX="$1"
dll_folders="$2"
program="$3"
shift 3

WINEPATH=""
IFS=: read -ra folders <<<"$dll_folders"
for folder in "${folders[@]}"; do
    WINEPATH+="$(windows_path "$folder");"
done
export WINEPATH

prepare_wine_prefix || { echo "the Wine prefix $WINEPREFIX could not be made" >&2; exit 1; }
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -f "$results"
}
results="$(mktemp --suffix=.txt)"
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || start_xvfb

platform=()
# The constructors' names stand in the program's import table.
if grep -qaE '_ZN(12QApplication|15QGuiApplication)C1ERiPPci' "$program"; then
    platform=(-platform "${QT_QPA_PLATFORM:-windows}")
fi

status=0
wine_with_limit "${GV_WINE_TIME_LIMIT:-280}" "$program" "$@" "${platform[@]}" \
    -o "$(windows_path "$results"),txt" || status=$?
cat "$results"
[ "$status" -ne 124 ] || echo "ran out of time under Wine" >&2
exit "$status"
