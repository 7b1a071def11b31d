#!/usr/bin/env bash
# Drives the real program in a real X server with real input events, as a user would:
# types both CNPJs, chooses the certificate in the file dialog, types the password,
# presses "Assinar", closes the confirmation, copies the code through the clipboard and
# checks it with openssl, independently of the program.
#   end_to_end.sh PROGRAM SCREENSHOT_DIR [--in-place] [--legacy] [--out-in-data-folder]
#                 [--token=MAKER:MODULE]
# The program runs from a copy in a folder of its own, or with --in-place where it is;
# --legacy exports the certificate with RC2-40. --token puts the key and the certificate on
# a SoftHSM token made with MAKER (tests/support/soft_token_maker) for the PKCS #11 MODULE,
# chooses it in the menu that "..." opens and types its PIN; the code must then equal the
# file's. out.txt is looked for beside the program,
# or with --out-in-data-folder in the user's data folder for the program (and must then not
# be beside it). The program gets a home folder of its own, so its settings stay there.
set -euo pipefail

program="$1"
screenshot_dir="$2"
shift 2
in_place=false
legacy=()
out_in_data_folder=false
token_maker=""
token_module=""
for option in "$@"; do
    case "$option" in
    --token=*:*) token_maker="${option#--token=}"; token_module="${token_maker#*:}"; token_maker="${token_maker%%:*}" ;;
    --in-place) in_place=true ;;
    --legacy) legacy=(-legacy) ;;
    --out-in-data-folder) out_in_data_folder=true ;;
    *) echo "unknown option: $option" >&2; exit 2 ;;
    esac
done
program_dir="$(dirname "$(readlink -f "$program")")"

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$screenshot_dir/e2e-failure.png" 2>/dev/null &&
            echo "screen at the failure: $screenshot_dir/e2e-failure.png" >&2
    fi
    exit 1
}

# --- a display of our own -----------------------------------------------------------
for number in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then
        display=":$number"
        break
    fi
done
[ -n "${display:-}" ] || fail "no free X display number"
Xvfb "$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# --- the program, from a copy in a folder of its own ---------------------------------
mkdir -p "$work/meus certificados"
if $in_place; then
    app_dir="$program_dir"
    $out_in_data_folder || rm -f "$app_dir/out.txt"
else
    app_dir="$work/app"
    mkdir -p "$app_dir"
    cp "$program" "$program_dir/openssl.cfg" "$app_dir/"
    program="$app_dir/$(basename "$program")"
fi
certificate="$work/meus certificados/empresa teste.p12"
password='S3nha Forte@2026'
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
    -subj "/CN=Software House de Teste" -days 365 2>/dev/null
PW="$password" openssl pkcs12 -export "${legacy[@]}" -inkey "$work/key.pem" -in "$work/cert.pem" \
    -out "$certificate" -passout env:PW
if [ -n "$token_maker" ]; then
    # A throw-away token; its PINs go to the maker through its environment only.
    mkdir -p "$work/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" \
        >"$work/softhsm2.conf"
    export SOFTHSM2_CONF="$work/softhsm2.conf"
    export GERADOR_VINCULACAO_MODULO_PKCS11="$token_module"
    password='Pin-E2e-7391'
    GV_TEST_SO_PIN="so-$password" GV_TEST_USER_PIN="$password" "$token_maker" "$token_module" init "Token E2E" >/dev/null
    GV_TEST_USER_PIN="$password" "$token_maker" "$token_module" key "Token E2E" "$work/key.pem" 01
    openssl x509 -in "$work/cert.pem" -outform DER -out "$work/cert.der"
    pkcs11-tool --module "$token_module" --token-label "Token E2E" --write-object "$work/cert.der" --type cert \
        --id 01 --label "e-CNPJ" >/dev/null
    # The code the file path makes with the same key: the window's own two openssl steps.
    printf '%s' '1234567800019511222333000181' >"$work/file-message"
    file_code="$(openssl dgst -sha256 -sign "$work/key.pem" "$work/file-message" | openssl enc -base64 -e -A)"
fi
rm -f "$work/key.pem"

program_home="$work/home"
mkdir -p "$program_home"
if $out_in_data_folder; then
    message_file="$program_home/.local/share/zorvel/gerador-vinculacao/out.txt"
else
    message_file="$app_dir/out.txt"
fi
(cd "$work" && unset QT_QPA_PLATFORM XDG_CONFIG_HOME XDG_DATA_HOME && HOME="$program_home" exec "$program") \
    >"$work/app.log" 2>&1 &
app_pid=$!

wait_for_window() {  # NAME-REGEX
    timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

# ASCII-only pattern: xdotool matches bytes as its locale reads them, and CI's may be C.
window="$(wait_for_window '^Gerador de C.+digo de Vincula.+o \(Vers.+o 1\.00\)$')" ||
    fail "the main window did not appear: $(cat "$work/app.log")"
[ -n "$window" ] || fail "the main window did not appear"
sleep 0.5

# There is no window manager: the test hands the keyboard to a window itself, and gives
# the program a moment to take the focus before it types.
focus_window() {
    xdotool windowfocus --sync "$1"
    sleep 0.5
}

click_at() {  # X Y, in the window's client area
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.2
}

# --- what the user does -------------------------------------------------------------
# The focus starts in the software house's field; the CNPJ is typed in its usual form,
# and the field keeps its digits only.
xdotool type --delay 30 '12.345.678/0001-95'
xdotool key Tab
xdotool type --delay 30 '11222333000181'

click_at 361 88   # "..."
if [ -n "$token_maker" ]; then
    # The menu of token certificates opens with the one on the token highlighted.
    sleep 1
    import -window root "$screenshot_dir/e2e-token-menu.png"
    echo "screenshot: $screenshot_dir/e2e-token-menu.png"
    xdotool key Return
    sleep 0.5
    focus_window "$window"
    click_at 440 88   # the PIN
    xdotool type --delay 30 "$password"
    click_at 255 117  # "Assinar"
else
dialog="$(wait_for_window '^Abrir Arquivo$')" || fail "the file dialog did not appear"
[ -n "$dialog" ] || fail "the file dialog did not appear"
focus_window "$dialog"
import -window "$dialog" "$screenshot_dir/e2e-file-dialog.png"
echo "screenshot: $screenshot_dir/e2e-file-dialog.png"
xdotool type --delay 20 "$certificate"
sleep 0.3
xdotool key Return
for _ in $(seq 20); do
    xdotool search --onlyvisible --name '^Abrir Arquivo$' >/dev/null 2>&1 || break
    sleep 0.2
    xdotool key Return  # the first Return may only close the completer's list
done
xdotool search --onlyvisible --name '^Abrir Arquivo$' >/dev/null 2>&1 && fail "the file dialog did not close"

focus_window "$window"
click_at 440 88   # password
xdotool type --delay 30 "$password"
click_at 255 117  # "Assinar"
fi

box="$(wait_for_window '^gerador-vinculacao$')" || fail "no message box after Assinar"
[ -n "$box" ] || fail "no message box after Assinar"
import -window "$box" "$screenshot_dir/e2e-message-box.png"
focus_window "$box"
xdotool key Return
# Gone once no visible window has its title any more; at most 10 s.
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^gerador-vinculacao$' >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^gerador-vinculacao$' >/dev/null 2>&1 && fail "the message box did not close in 10 s"

# --- the code, as the user copies it -------------------------------------------------
focus_window "$window"
click_at 200 200  # the output area
xdotool key ctrl+a ctrl+c
sleep 0.5
code="$(timeout 10 xclip -o -selection clipboard)" || fail "nothing on the clipboard"
import -window "$window" "$screenshot_dir/e2e-window.png"
echo "screenshot: $screenshot_dir/e2e-window.png"

[ "${#code}" -eq 344 ] || fail "expected 344 characters of Base64, got ${#code}: $code"
printf '%s' '1234567800019511222333000181' >"$work/expected-message"
cmp -s "$work/expected-message" "$message_file" || fail "$message_file does not hold the 28 bytes"
if $out_in_data_folder; then
    [ ! -e "$app_dir/out.txt" ] || fail "out.txt was written beside the program"
fi
printf '%s' "$code" | openssl base64 -d -A >"$work/signature.bin"
openssl x509 -in "$work/cert.pem" -pubkey -noout >"$work/public.pem"
verdict="$(openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/signature.bin" "$work/expected-message")" ||
    fail "the copied code does not verify: $verdict"
[ "$verdict" = "Verified OK" ] || fail "unexpected verdict: $verdict"
if [ -n "$token_maker" ]; then
    [ "$code" = "$file_code" ] || fail "the token's code differs from the file's: $code / $file_code"
    # The PIN stands in no file the run left behind.
    ! grep -rqa -- "$password" "$app_dir" "$program_home" || fail "the PIN was written to a file"
fi
[ ! -e "$app_dir/pout.pem" ] || fail "a key file was left beside the program"
[ ! -e "$(dirname "$message_file")/pout.pem" ] || fail "a key file was left beside out.txt"

kill -0 "$app_pid" 2>/dev/null || fail "the program ended on its own: $(cat "$work/app.log")"
echo "1 passed, 0 failed"
