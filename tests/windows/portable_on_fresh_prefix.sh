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

portable="$1"
codes="$2"
work="$3"
screenshot_dir="$4"

app_pid=""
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
wine_with_limit 170 "C:\\$program_folder\\gerador-vinculacao.exe" >"$work/app.log" 2>&1 &
app_pid=$!

wait_for_window() {  # NAME-REGEX
    timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}
# ASCII-only pattern: xdotool matches bytes as its locale reads them.
window="$(wait_for_window '^Gerador de C.+digo de Vincula.+o \(Vers.+o 1\.00\)$')" ||
    fail "the main window did not appear (a DLL missing?): $(cat "$work/app.log")"
[ -n "$window" ] || fail "the main window did not appear"
sleep 1

# With no window manager, Wine draws the frame and the caption inside the X window: the
# client area, 509 by 343, sits at the bottom, centred.
eval "$(xdotool getwindowgeometry --shell "$window")"
if [ "$WIDTH" -lt 509 ] || [ "$HEIGHT" -lt 343 ]; then
    fail "the window is ${WIDTH}x$HEIGHT, smaller than 509x343"
fi
border=$(((WIDTH - 509) / 2))
caption=$((HEIGHT - 343 - border))

focus_window() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    sleep 0.5
}
click_at() {  # X Y, in the window's client area
    xdotool mousemove --window "$window" $((border + $1)) $((caption + $2)) click 1
    sleep 0.3
}

focus_window "$window"
click_at 180 20  # the software house's field
xdotool type --delay 40 '12345678000195'
click_at 180 47  # the taxpayer's field
xdotool type --delay 40 '11222333000181'

click_at 361 88  # "..."
dialog="$(wait_for_window '^Abrir Arquivo$')" || fail "the file dialog did not appear"
[ -n "$dialog" ] || fail "the file dialog did not appear"
sleep 1
import -window root "$screenshot_dir/windows-file-dialog.png"
xdotool type --delay 30 "C:\\$certificates_folder\\legacy.pfx"
xdotool key Return
for _ in $(seq 30); do
    xdotool search --onlyvisible --name '^Abrir Arquivo$' >/dev/null 2>&1 || break
    sleep 0.2
done
xdotool search --onlyvisible --name '^Abrir Arquivo$' >/dev/null 2>&1 && fail "the file dialog did not close"

focus_window "$window"
click_at 440 88  # the password
xdotool type --delay 40 "$(cat "$codes/legacy/password")"
click_at 255 117  # "Assinar"

box="$(wait_for_window '^gerador-vinculacao$')" || fail "no message box after Assinar"
[ -n "$box" ] || fail "no message box after Assinar"
sleep 0.5
import -window root "$screenshot_dir/windows-message-box.png"
focus_window "$box"
xdotool key Return
sleep 1

# The code, as the user copies it.
focus_window "$window"
click_at 200 200  # the output area
xdotool key ctrl+a ctrl+c
sleep 1
code="$(timeout 10 xclip -o -selection clipboard | tr -d '\r\n')" || fail "nothing on the clipboard"
import -window "$window" "$screenshot_dir/windows-window.png"
echo "screenshot: $screenshot_dir/windows-window.png"
[ "$code" = "$(cat "$codes/legacy/code")" ] || fail "the window's code differs from Linux's: $code"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended on its own: $(cat "$work/app.log")"
echo "1 passed, 0 failed"
