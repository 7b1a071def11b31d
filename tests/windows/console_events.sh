#!/usr/bin/env bash
# The console's control events end a list of the Windows command line with status 130, the
# interruption said, and nothing left beside the output: neither the output nor its temporary
# file with its lock. One row per event: Ctrl+C, Ctrl+Break, the console closed, log-off,
# shutdown. Each list, big enough to be still running, is signed with a store certificate,
# started by support/console_event.cpp in a console of its own, which sends the event once the
# list's temporary file holds codes (the log says how the event was delivered).
# Wine gives a console only to a program whose standard files are a terminal: each row runs
# under a pseudo-terminal of `script`.
#   console_events.sh CLI STORE_CERTIFICATES WORK_DIR STORE_IMPORT CONSOLE_EVENT DLL_FOLDERS
# DLL_FOLDERS, Linux folders separated by colons, are where the programs' DLLs are found.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

cli_program="$1"
certificates="$2"
work="$3"
store_import="$4"
console_event="$5"
dll_folders="$6"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

command -v script >/dev/null || fail "script (util-linux) is missing: no pseudo-terminal for Wine's console"

case_dir="$certificates/modern"
reference="repositorio:$(cat "$case_dir/thumbprint")"
software_house=16716114000172

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix"
trap 'timeout 30 wineserver -k 2>/dev/null || true' EXIT
prepare_wine_prefix || fail "the Wine prefix could not be made"
WINEPATH=""
IFS=: read -ra folders <<<"$dll_folders"
for folder in "${folders[@]}"; do WINEPATH+="$(windows_path "$folder");"; done
export WINEPATH
wine_with_limit 120 "$store_import" import "$(windows_path "$case_dir/certificate.pfx")" "$(cat "$case_dir/password")" ||
    fail "the certificate could not be imported into the store"
drive_c="$WINEPREFIX/drive_c"
{
    printf 'Nome;CNPJ\r\n'
    for _ in $(seq 40000); do printf 'Loja;99888777000100\r\n'; done
} >"$drive_c/lista-grande.csv"
cli="$(windows_path "$cli_program")"

passed=0
failures=0
for event in ctrl-c ctrl-break close logoff shutdown; do
    folder="$drive_c/$event"
    mkdir -p "$folder"
    log="$work/$event.log"
    command_line="$(printf '%q ' timeout --kill-after=10 240 "$wine_program" \
        "$(windows_path "$console_event")" "$event" "C:\\$event\\saida.csv" "$(windows_path "$log")" \
        "$cli" --software-house "$software_house" --certificado "$reference" \
        --entrada 'C:\lista-grande.csv' --saida "C:\\$event\\saida.csv")"
    status=0
    script -qefc "$command_line" /dev/null </dev/null >"$work/$event.terminal" 2>&1 || status=$?
    delivery="$(grep -h '^delivered: ' "$log" 2>/dev/null || true)"
    problems=()
    [ "$status" -eq 130 ] || problems+=("status $status, not 130")
    [ -z "$(ls -A "$folder")" ] || problems+=("left beside the output: $(ls -A "$folder" | tr '\n' ' ')")
    grep -q 'Interrompido: nada foi gravado em C:\\'"$event"'\\saida.csv\.' "$log.err" 2>/dev/null ||
        problems+=("the interruption was not said")
    if [ "${#problems[@]}" -eq 0 ]; then
        passed=$((passed + 1))
        echo "PASS: $event: status 130, nothing left beside the output (${delivery:-no delivery logged})"
    else
        failures=$((failures + 1))
        echo "FAIL: $event: $(printf "%s; " "${problems[@]}")" >&2
        echo "  harness: $(tr '\n' '|' <"$log" 2>/dev/null)" >&2
        echo "  standard error: $(tr '\r\n' '  ' <"$log.err" 2>/dev/null)" >&2
    fi
done
[ "$failures" -eq 0 ] || fail "$failures event(s) did not end the list as they should"
echo "$passed passed, 0 failed"
