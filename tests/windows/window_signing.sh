# shellcheck shell=bash
# The window program signing as a user signs, driven with real input events in the X
# server that DISPLAY names, for the Wine tests beside it (sourced after wine.sh):
#   sign_in_window PROGRAM CERTIFICATE PASSWORD LOG SCREENSHOT_PREFIX
# PROGRAM and CERTIFICATE are Windows paths. Types both CNPJs (12345678000195, then
# 11222333000181), picks CERTIFICATE in the file dialog, types PASSWORD, presses "Assinar",
# acknowledges the message and copies the code out of the window into window_code. The
# program keeps running (its process is app_pid); its output goes to LOG. Screenshots are
# kept as SCREENSHOT_PREFIX-file-dialog.png, -message-box.png and -window.png. Stops the
# test through the caller's fail() when anything does not come as a user would see it.
# Its steps (start_window, type_cnpjs, click_at, sign_and_copy_code) serve other ways of
# choosing the certificate.

app_pid=""
window_code=""
window=""
border=0
caption=0

wait_for_window() {  # NAME-REGEX
    timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

# Starts PROGRAM (its output to LOG), finds its window and focuses it. Sets app_pid, window,
# border and caption (where the 509 by 343 client area sits in the X window).
start_window() {
    local program="$1" log="$2"
    wine_with_limit 170 "$program" >"$log" 2>&1 &
    app_pid=$!

    # ASCII-only pattern: xdotool matches bytes as its locale reads them.
    window="$(wait_for_window '^Gerador de C.+digo de Vincula.+o \(Vers.+o 1\.00\)$')" ||
        fail "the main window did not appear (a DLL missing?): $(cat "$log")"
    [ -n "$window" ] || fail "the main window did not appear"
    sleep 1

    # With no window manager, Wine draws the frame and the caption inside the X window: the
    # client area, 509 by 343, sits at the bottom, centred.
    local WINDOW WIDTH HEIGHT X Y SCREEN
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [ "$WIDTH" -lt 509 ] || [ "$HEIGHT" -lt 343 ]; then
        fail "the window is ${WIDTH}x$HEIGHT, smaller than 509x343"
    fi
    border=$(((WIDTH - 509) / 2))
    caption=$((HEIGHT - 343 - border))
    focus_window "$window"
}

focus_window() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    sleep 0.5
}

click_at() {  # X Y, in the window's client area
    xdotool mousemove --window "$window" $((border + $1)) $((caption + $2)) click 1
    sleep 0.3
}

type_cnpjs() {  # SOFTWARE_HOUSE TAXPAYER
    click_at 180 20  # the software house's field
    xdotool type --delay 40 "$1"
    click_at 180 47  # the taxpayer's field
    xdotool type --delay 40 "$2"
}

# Presses "Assinar", acknowledges the message and copies the code out of the window into
# window_code; screenshots as SCREENSHOT_PREFIX-message-box.png and -window.png.
sign_and_copy_code() {
    local screenshots="$1" log="$2"
    click_at 255 117  # "Assinar"

    local box
    box="$(wait_for_window '^gerador-vinculacao$')" || fail "no message box after Assinar"
    [ -n "$box" ] || fail "no message box after Assinar"
    sleep 0.5
    import -window root "$screenshots-message-box.png"
    focus_window "$box"
    xdotool key Return
    sleep 1

    # The code, as the user copies it.
    focus_window "$window"
    click_at 200 200  # the output area
    xdotool key ctrl+a ctrl+c
    sleep 1
    window_code="$(timeout 10 xclip -o -selection clipboard | tr -d '\r\n')" || fail "nothing on the clipboard"
    import -window "$window" "$screenshots-window.png"
    echo "screenshot: $screenshots-window.png"
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended on its own: $(cat "$log")"
}

sign_in_window() {
    local program="$1" certificate="$2" password="$3" log="$4" screenshots="$5"
    start_window "$program" "$log"
    type_cnpjs 12345678000195 11222333000181

    click_at 361 88  # "..."
    local dialog
    dialog="$(wait_for_window '^Abrir Arquivo$')" || fail "the file dialog did not appear"
    [ -n "$dialog" ] || fail "the file dialog did not appear"
    sleep 1
    import -window root "$screenshots-file-dialog.png"
    xdotool type --delay 30 "$certificate"
    xdotool key Return
    local _
    for _ in $(seq 30); do
        xdotool search --onlyvisible --name '^Abrir Arquivo$' >/dev/null 2>&1 || break
        sleep 0.2
    done
    xdotool search --onlyvisible --name '^Abrir Arquivo$' >/dev/null 2>&1 && fail "the file dialog did not close"

    focus_window "$window"
    click_at 440 88  # the password
    xdotool type --delay 40 "$password"
    sign_and_copy_code "$screenshots" "$log"
}
