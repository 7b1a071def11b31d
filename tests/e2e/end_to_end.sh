#!/usr/bin/env bash
# Drives the real program in a real X server with real input events, as a user would:
# types both CNPJs, chooses the certificate in the file dialog, types the password,
# presses "Assinar", closes the confirmation, copies the code through the clipboard and
# checks it with openssl, independently of the program.
#   end_to_end.sh PROGRAM SCREENSHOT_DIR [--in-place] [--legacy] [--out-in-data-folder]
#                 [--token=MAKER:MODULE] [--cloud=TEST_PSC]
# The program runs from a copy in a folder of its own, or with --in-place where it is;
# --legacy exports the certificate with RC2-40. --token puts the key and the certificate on
# a SoftHSM token made with MAKER (tests/support/soft_token_maker) for the PKCS #11 MODULE,
# chooses it in the menu that "..." opens and types its PIN; the code must then equal the
# file's. --cloud starts two test PSCs (TEST_PSC, tests/support/test_psc.py) over TLS, one
# holding the key and one that never answers, names them in the user's psc.ini, signs through
# the first, cancels the wait on the second and signs through the first again; the codes must
# be openssl's with the same key, and neither the one-time code nor the client secret may
# reach anything the program wrote. out.txt is looked for beside the program,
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
psc_script=""
shot=e2e  # the screenshots' names start with it
for option in "$@"; do
    case "$option" in
    --token=*:*) token_maker="${option#--token=}"; token_module="${token_maker#*:}"; token_maker="${token_maker%%:*}" ;;
    --cloud=*) psc_script="${option#--cloud=}"; shot=e2e-cloud ;;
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
psc_pids=()
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    for pid in "${psc_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$screenshot_dir/$shot-failure.png" 2>/dev/null &&
            echo "screen at the failure: $screenshot_dir/$shot-failure.png" >&2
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
    # With what lies beside it: openssl.cfg, and the module it loads for a PSC.
    cp "$program" "$program_dir/openssl.cfg" "$program_dir/gerador-vinculacao-psc.so" "$app_dir/"
    program="$app_dir/$(basename "$program")"
fi
certificate="$work/meus certificados/empresa teste.p12"
password='S3nha Forte@2026'
software_house='12345678000195'
message='1234567800019511222333000181'
subject=(-subj "/CN=Software House de Teste")
if [ -n "$psc_script" ]; then
    # A PSC's account holds the software house's e-CNPJ: its CNPJ is in the certificate.
    subject=(-subj "/CN=SOFTWARE HOUSE DE TESTE:$software_house/O=Teste"
        -addext "subjectAltName=otherName:2.16.76.1.3.3;UTF8:$software_house")
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
    "${subject[@]}" -days 365 2>/dev/null
PW="$password" openssl pkcs12 -export "${legacy[@]}" -inkey "$work/key.pem" -in "$work/cert.pem" \
    -out "$certificate" -passout env:PW
# The code the file path makes with the same key: the window's own two openssl steps.
printf '%s' "$message" >"$work/expected-message"
file_code="$(openssl dgst -sha256 -sign "$work/key.pem" "$work/expected-message" | openssl enc -base64 -e -A)"
if [ -n "$token_maker" ]; then
    # A throw-away token; its PINs go to the maker through its environment only.
    mkdir -p "$work/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" \
        >"$work/softhsm2.conf"
    export SOFTHSM2_CONF="$work/softhsm2.conf"
    export GERADOR_VINCULACAO_MODULO_PKCS11="$token_module"
    password='Pin-E2e-7391'
    menu_screenshot="$shot-token-menu.png"
    GV_TEST_SO_PIN="so-$password" GV_TEST_USER_PIN="$password" "$token_maker" "$token_module" init "Token E2E" >/dev/null
    GV_TEST_USER_PIN="$password" "$token_maker" "$token_module" key "Token E2E" "$work/key.pem" 01
    openssl x509 -in "$work/cert.pem" -outform DER -out "$work/cert.der"
    pkcs11-tool --module "$token_module" --token-label "Token E2E" --write-object "$work/cert.der" --type cert \
        --id 01 --label "e-CNPJ" >/dev/null
fi

program_home="$work/home"
mkdir -p "$program_home"
if [ -n "$psc_script" ]; then
    # What the PSC gives the software house (client secret) and its phone app shows (the
    # one-time code): the test PSCs get them in their environment only.
    psc_code='580264'
    psc_client_secret='Segredo-E2E-Qv71'
    password="$psc_code"
    menu_screenshot="$shot-menu.png"
    # The authority of the PSCs' TLS certificate is the test's own, named by the PSC file.
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/psc-ca.key" -out "$work/psc-ca.pem" \
        -subj "/CN=Autoridade E2E PSC" -days 2 -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/psc-tls.key" -out "$work/psc-tls.pem" \
        -subj "/CN=127.0.0.1" -days 2 -addext "subjectAltName=IP:127.0.0.1" -addext "basicConstraints=CA:FALSE" \
        -CA "$work/psc-ca.pem" -CAkey "$work/psc-ca.key" 2>/dev/null
    start_psc() {  # NAME [ARGUMENT...]: a test PSC, which writes its port in $work/psc-NAME.out
        local name="$1"
        shift
        TEST_PSC_CLIENT_SECRET="$psc_client_secret" TEST_PSC_CODE="$psc_code" python3 "$psc_script" \
            --tls-certificate "$work/psc-tls.pem" --tls-key "$work/psc-tls.key" --key "$work/key.pem" \
            --certificate "$work/cert.pem" --client-id gerador-e2e --user "$software_house" \
            --record "$work/psc-$name.jsonl" "$@" >"$work/psc-$name.out" 2>&1 &
        psc_pids+=($!)
    }
    psc_port() {  # NAME: its port once it listens, at most 30 s
        local port=""
        for _ in $(seq 300); do
            port="$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$work/psc-$1.out")"
            [ -n "$port" ] && break
            sleep 0.1
        done
        [ -n "$port" ] || fail "the test PSC $1 did not start: $(cat "$work/psc-$1.out")"
        echo "$port"
    }
    start_psc teste
    start_psc mudo --hostile never  # takes the connection and never answers
    teste_port="$(psc_port teste)"
    mudo_port="$(psc_port mudo)"
    # The user's PSC file, in the program's configuration folder, readable by the user only;
    # the menu lists its sections in its order.
    psc_file="$program_home/.config/zorvel/psc.ini"
    mkdir -p "$(dirname "$psc_file")"
    psc_section() {  # NAME PORT
        printf '[%s]\nendereco = https://127.0.0.1:%s/api/\nclient_id = gerador-e2e\nclient_secret = %s\nac = %s\n\n' \
            "$1" "$2" "$psc_client_secret" "$work/psc-ca.pem"
    }
    (
        umask 077
        psc_section teste "$teste_port" >"$psc_file"
        psc_section mudo "$mudo_port" >>"$psc_file"
    )
    chmod 600 "$psc_file"
    # The menu that "..." opens lists the PSCs alone, whatever tokens this machine has.
    mkdir -p "$work/no-tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/no-tokens" \
        >"$work/softhsm2.conf"
    export SOFTHSM2_CONF="$work/softhsm2.conf"
fi
rm -f "$work/key.pem"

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

# True once COMMAND succeeds, tried every 0.1 s; false after SECONDS.
wait_until() {  # SECONDS COMMAND...
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

# The program's message boxes and its wait bear its name.
own_window='^gerador-vinculacao$'
no_named_window() {
    ! xdotool search --onlyvisible --name "$own_window" >/dev/null 2>&1
}

# A popup menu has no name: it is a shown window of the program's class beside the main one.
popup_shown() {
    xdotool search --onlyvisible --class '^gerador-vinculacao$' 2>/dev/null | grep -qvx "$window"
}
no_popup() {
    ! popup_shown
}

# "..." opens the menu of tokens and PSCs with the first highlighted; the one DOWNS
# places below it is chosen.
choose_in_menu() {  # DOWNS SCREENSHOT-NAME
    click_at 361 88
    wait_until 20 popup_shown || fail "the menu of \"...\" did not open"
    sleep 0.3  # its items drawn
    for ((down = 0; down < $1; ++down)); do
        xdotool key Down
    done
    import -window root "$screenshot_dir/$2"
    echo "screenshot: $screenshot_dir/$2"
    xdotool key Return
    wait_until 5 no_popup || fail "the menu of \"...\" did not close"
    focus_window "$window"
}

type_password() {  # TEXT: in the password field, in place of what it holds
    click_at 440 88
    xdotool key ctrl+a
    xdotool type --delay 30 "$1"
}

if [ -n "$token_maker" ] || [ -n "$psc_script" ]; then
    # The menu opens with the token's certificate highlighted, or the first PSC's
    # ("nuvem:teste (certificado na nuvem, PSC)"); the password field then takes the PIN or
    # the one-time code, masked.
    choose_in_menu 0 "$menu_screenshot"
    type_password "$password"
    click_at 255 117  # "Assinar"
else
click_at 361 88   # "..."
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
type_password "$password"
click_at 255 117  # "Assinar"
fi

close_message_box() {  # SCREENSHOT-NAME
    local box
    box="$(wait_for_window "$own_window")" || fail "no message box after Assinar"
    [ -n "$box" ] || fail "no message box after Assinar"
    import -window "$box" "$screenshot_dir/$1"
    focus_window "$box"
    xdotool key Return
    wait_until 10 no_named_window || fail "the message box did not close in 10 s"
}

# The output area's text, as the user copies it.
copy_output() {  # SCREENSHOT-NAME
    focus_window "$window"
    click_at 200 200  # the output area
    xdotool key ctrl+a ctrl+c
    sleep 0.5
    timeout 10 xclip -o -selection clipboard || fail "nothing on the clipboard"
    import -window "$window" "$screenshot_dir/$1"
    echo "screenshot: $screenshot_dir/$1" >&2
}

check_code() {  # CODE: the certificate's signature of the 28 digits, says openssl
    [ "${#1}" -eq 344 ] || fail "expected 344 characters of Base64, got ${#1}: $1"
    printf '%s' "$1" | openssl base64 -d -A >"$work/signature.bin"
    local verdict
    verdict="$(openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/signature.bin" "$work/expected-message")" ||
        fail "the copied code does not verify: $verdict"
    [ "$verdict" = "Verified OK" ] || fail "unexpected verdict: $verdict"
}

close_message_box "$shot-message-box.png"

# --- the code, as the user copies it -------------------------------------------------
code="$(copy_output "$shot-window.png")"
cmp -s "$work/expected-message" "$message_file" || fail "$message_file does not hold the 28 bytes"
if $out_in_data_folder; then
    [ ! -e "$app_dir/out.txt" ] || fail "out.txt was written beside the program"
fi
openssl x509 -in "$work/cert.pem" -pubkey -noout >"$work/public.pem"
check_code "$code"
if [ -n "$token_maker" ]; then
    [ "$code" = "$file_code" ] || fail "the token's code differs from the file's: $code / $file_code"
    # The PIN stands in no file the run left behind.
    ! grep -rqa -- "$password" "$app_dir" "$program_home" || fail "the PIN was written to a file"
fi

if [ -n "$psc_script" ]; then
    [ "$code" = "$file_code" ] || fail "the PSC's code differs from openssl's: $code / $file_code"

    # --- a PSC that never answers: the wait, "Cancelar", and the window given back ------
    choose_in_menu 1 "$shot-menu-2.png"  # "nuvem:mudo (certificado na nuvem, PSC)"
    type_password "$psc_code"
    click_at 255 117  # "Assinar"
    wait_dialog="$(wait_for_window "$own_window")" || fail "no wait after Assinar with a silent PSC"
    [ -n "$wait_dialog" ] || fail "no wait after Assinar with a silent PSC"
    import -window "$wait_dialog" "$screenshot_dir/$shot-wait.png"
    echo "screenshot: $screenshot_dir/$shot-wait.png"
    ! grep -qaF -e "$psc_code" -e "$psc_client_secret" "/proc/$app_pid/cmdline" ||
        fail "a secret is in the program's command line"
    focus_window "$wait_dialog"
    xdotool key space  # "Cancelar", the wait's one button, has the keyboard
    wait_until 3 no_named_window || fail "the wait was still there 3 s after Cancelar"
    said="$(copy_output "$shot-cancelled.png")"
    [[ "$said" == *"O PSC não respondeu, e a espera foi cancelada"* ]] ||
        fail "the window does not say why no code was made: $said"
    ! grep -Eq '[A-Za-z0-9+/]{64}' <<<"$said" || fail "a code is shown after Cancelar: $said"
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended after Cancelar: $(cat "$work/app.log")"

    # --- the same window signs through the PSC that answers ----------------------------
    choose_in_menu 0 "$shot-menu-3.png"
    type_password "$psc_code"
    click_at 255 117  # "Assinar"
    close_message_box "$shot-message-box-2.png"
    second_code="$(copy_output "$shot-window-2.png")"
    check_code "$second_code"
    [ "$second_code" = "$file_code" ] || fail "the second code differs from openssl's: $second_code"
    authorizations="$(grep -c '"path": "pwd_authorize"' "$work/psc-teste.jsonl")" || true
    [ "$authorizations" = 2 ] || fail "the PSC that answers was asked $authorizations times, not twice"

    # Neither secret reaches what the program wrote: out.txt, its settings, its terminal.
    written=("$work/app.log")
    while IFS= read -r -d '' file; do
        written+=("$file")
    done < <(find "$app_dir" "$program_home" -type f ! -path "$psc_file" ! -path "$program" \
        ! -path "$app_dir/openssl.cfg" -print0)
    [[ " ${written[*]} " == *" $message_file "* ]] || fail "out.txt is not among the files looked in"
    ! grep -qaF -e "$psc_code" -e "$psc_client_secret" "${written[@]}" ||
        fail "a secret was written: $(grep -laF -e "$psc_code" -e "$psc_client_secret" "${written[@]}")"
    ! grep -qaF -e "$psc_code" -e "$psc_client_secret" "/proc/$app_pid/cmdline" ||
        fail "a secret is in the program's command line"
fi
[ ! -e "$app_dir/pout.pem" ] || fail "a key file was left beside the program"
[ ! -e "$(dirname "$message_file")/pout.pem" ] || fail "a key file was left beside out.txt"

kill -0 "$app_pid" 2>/dev/null || fail "the program ended on its own: $(cat "$work/app.log")"
echo "1 passed, 0 failed"
