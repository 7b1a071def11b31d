# shellcheck shell=bash
# Wine for the Windows tests, sourced by the scripts beside it: a prefix of the tests' own,
# no installer dialogs (a dialog nobody answers would hang the run), no debug noise, and
# every run under a time limit.

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# Wine turns Linux paths and variables into Windows text in the locale's character set: the
# tests' paths with accents need UTF-8, whatever locale the run was started in (under the C
# locale they fail, and the tools now and then cannot even be started).
export LC_ALL=C.UTF-8

if command -v wine64 >/dev/null 2>&1; then
    wine_program="$(command -v wine64)"
elif [ -x /usr/lib/wine/wine64 ]; then
    wine_program=/usr/lib/wine/wine64
else
    wine_program="$(command -v wine)"
fi

# Runs Wine with a time limit: SECONDS PROGRAM ARGUMENTS...
wine_with_limit() {
    local limit="$1"
    shift
    timeout --kill-after=10 "$limit" "$wine_program" "$@"
}

# Makes the prefix at WINEPREFIX once; runs that share it wait for each other here.
prepare_wine_prefix() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -e "$WINEPREFIX/system.reg" ]; then
            wine_with_limit 300 wineboot -i >/dev/null 2>&1 || true
            timeout 60 wineserver -w || true
        fi
        [ -e "$WINEPREFIX/system.reg" ]
    ) 9>"$WINEPREFIX.lock"
}

# A Linux path as Wine's Z: drive shows it.
windows_path() {
    local path="$1"
    printf 'Z:%s' "${path//\//\\}"
}

# An X server of our own when there is none: Qt's windows platform and Wine's windows need one.
# Sets DISPLAY and xvfb_pid.
xvfb_pid=""
start_xvfb() {
    local number display=""
    for number in $(seq 150 250); do
        if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then
            display=":$number"
            break
        fi
    done
    [ -n "$display" ] || { echo "no free X display number" >&2; return 1; }
    Xvfb "$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY="$display"
    local _
    for _ in $(seq 100); do
        xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    return 1
}
