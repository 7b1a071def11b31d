#!/usr/bin/env bash
# The portable folder on a Windows with nothing else installed: a new Wine prefix whose
# only drive is C: (Wine's Z: drive, the whole Linux file system, is removed, so neither a
# DLL nor the legacy provider can come from the build machine). Then, as a user would:
#   - the command line signs a legacy RC2-40 export whose password has accents;
#   - the window, in an X server of its own and driven with real input events, signs a
#     legacy export through openssl.exe and cmd.exe; its screenshot is kept.
# Both codes must equal the Linux code byte for byte. A missing DLL makes Windows refuse
# to start a program without a word, which shows here as a program that never answers.
#   portable_on_fresh_prefix.sh PORTABLE_FOLDER LINUX_CODES WORK_DIR SCREENSHOT_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
source "$(dirname "${BASH_SOURCE[0]}")/window_signing.sh"

portable="$1"
codes="$2"
work="$3"
screenshot_dir="$4"

cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "${WINEPREFIX:-}" ] && timeout 30 wineserver -k 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    true
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$screenshot_dir/windows-failure.png" 2>/dev/null &&
            echo "screen at the failure: $screenshot_dir/windows-failure.png" >&2
    fi
    exit 1
}

# --- a Windows with nothing else on it --------------------------------------------------
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix"
start_xvfb || fail "no X server"
prepare_wine_prefix || fail "the Wine prefix could not be made"
rm -f "$WINEPREFIX/dosdevices/z:"
[ ! -e "$WINEPREFIX/dosdevices/z:" ] || fail "the Z: drive is still there"
# Every Windows has Tahoma, the window's font; Debian's Wine keeps its copy where Wine's
# font lookup does not see it, so it goes into the Windows font folder, as on Windows.
cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$WINEPREFIX/drive_c/windows/Fonts/" ||
    fail "Wine's Tahoma (Debian package fonts-wine) is missing"

drive_c="$WINEPREFIX/drive_c"
program_folder='Programas\Gerador de Vinculação'
mkdir -p "$drive_c/Programas"
cp -r "$portable" "$drive_c/Programas/Gerador de Vinculação"
certificates_folder='users\Public\Meus Certificados'
mkdir -p "$drive_c/users/Public/Meus Certificados"
for case in legacy legacy-accented-password; do
    cp "$codes/$(cat "$codes/$case/certificate")" "$drive_c/users/Public/Meus Certificados/$case.pfx"
done

# --- the command line ---------------------------------------------------------------------
# In-process signing: the programs' libcrypto takes the legacy provider from their folder.
password="$(cat "$codes/legacy-accented-password/password")"
status=0
printf '%s\n' "$password" |
    wine_with_limit 120 "C:\\$program_folder\\gerador-vinculacao-cli.exe" --software-house 12345678000195 \
        --contribuinte 11222333000181 --certificado "C:\\$certificates_folder\\legacy-accented-password.pfx" \
        --senha-stdin >"$work/cli.out" 2>"$work/cli.err" || status=$?
[ "$status" -ne 124 ] || fail "the command line never answered (a DLL missing?)"
[ "$status" -eq 0 ] || fail "the command line failed ($status): $(cat "$work/cli.err")"
[ "$(tr -d '\r\n' <"$work/cli.out")" = "$(cat "$codes/legacy-accented-password/code")" ] ||
    fail "the command line's code differs from Linux's: $(cat "$work/cli.out")"
echo "the command line signed as Linux does"

# --- the window -----------------------------------------------------------------------------
sign_in_window "C:\\$program_folder\\gerador-vinculacao.exe" "C:\\$certificates_folder\\legacy.pfx" \
    "$(cat "$codes/legacy/password")" "$work/app.log" "$screenshot_dir/windows"
[ "$window_code" = "$(cat "$codes/legacy/code")" ] || fail "the window's code differs from Linux's: $window_code"
echo "1 passed, 0 failed"
