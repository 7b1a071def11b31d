#!/usr/bin/env bash
# The installer on a Windows with nothing else installed: a new Wine prefix whose only drive
# is C: (Wine's Z: drive, the whole Linux file system, is removed), the installer run
# silently as an administrator runs it.
#   installer_on_fresh_prefix.sh MODE INSTALLER CA LINUX_CODES WORK_DIR VERSION SCREENSHOT_DIR HOLD_FILE
# (HOLD_FILE: support/hold_file.cpp built for Windows). The uninstaller is run as the
# uninstall entry has it, Desinstalar.exe /S, its status read. MODE is one of:
#   install-sign-uninstall  /S /D=<a folder of its own>: the files in place and signed (CA
#       is the certificate they were signed under), the Start-menu and desktop shortcuts
#       pointing at the program, the uninstall entry with its fields; the command line
#       signs; the window, its folder then closed to new files as Program Files is to a
#       user, signs and writes out.txt into the user's data folder; both codes equal
#       Linux's; the silent uninstall removes the files, the shortcuts and the registry
#       entries, and leaves the user's data folder.
#   running-and-data  /S /D= into folders of its own: Desinstalar.exe alone, without the
#       uninstaller, fails (2); with the window open, the silent uninstaller and installer
#       fail (exit status 3), change nothing and leave nothing in %TEMP%, and so do
#       desinstalador.exe /S _?=FOLDER, unquoted or quoted (as Python or PowerShell pass
#       it), and Desinstalar.exe given a quoted _?=; the
#       interactive uninstaller asks for it to be closed (cancelled: 3); closed, the
#       uninstall (status 0) removes the folders the installer made, Desinstalar.exe
#       included (moved under %TEMP%, removed at restart), and keeps the user's data
#       (out.txt, the window's settings); installed again, /S /REMOVERDADOS leaves nothing
#       of ours; installed into a folder without blanks, desinstalador.exe /S _?=FOLDER
#       (unquoted) removes everything (0).
#   held-file  /S /D=: with a DLL of the install held open by another program (HOLD_FILE),
#       the uninstall removes everything else and leaves that DLL, then its folders, to be
#       removed at restart (Session Manager's PendingFileRenameOperations, in that order);
#       the uninstall entry stays while the folder is there.
#   upgrade  /S into the 64-bit Program Files, that install then laid out as versions
#       before Desinstalar.exe was a launcher left it (the uninstaller itself under that
#       name); again over it, into another folder with /SEMATALHO: the earlier install gone
#       whole, no desktop shortcut; that install laid out as the last release left it (the
#       uninstaller itself as desinstalador.exe, beside the launcher), again with no folder
#       given: it stays where the user put it; it signs, and its uninstall leaves nothing of
#       any of them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
source "$(dirname "${BASH_SOURCE[0]}")/window_signing.sh"

mode="$1"
installer="$2"
ca="$3"
codes="$4"
work="$5"
version="$6"
screenshot_dir="$7"
hold_file="$8"

# Whatever is still there goes, without changing the test's outcome.
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "${install_dir:-}" ] && [ -e "$install_dir" ]; then chattr -i "$install_dir" 2>/dev/null || true; fi
    if [ -n "${WINEPREFIX:-}" ]; then timeout 30 wineserver -k 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$screenshot_dir/installer-failure.png" 2>/dev/null &&
            echo "screen at the failure: $screenshot_dir/installer-failure.png" >&2
    fi
    exit 1
}

# --- a Windows with nothing else on it --------------------------------------------------
[ -s "$installer" ] || fail "no installer at $installer"
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix"
if [ "$mode" = install-sign-uninstall ] || [ "$mode" = running-and-data ]; then
    start_xvfb || fail "no X server"
fi
prepare_wine_prefix || fail "the Wine prefix could not be made"
drive_c="$WINEPREFIX/drive_c"
cp "$installer" "$drive_c/users/Public/Instalador.exe"
mkdir -p "$drive_c/users/Public/Meus Certificados"
for case in legacy legacy-accented-password; do
    cp "$codes/$(cat "$codes/$case/certificate")" "$drive_c/users/Public/Meus Certificados/$case.pfx"
done
cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$drive_c/windows/Fonts/" ||
    fail "Wine's Tahoma (Debian package fonts-wine) is missing"
rm -f "$WINEPREFIX/dosdevices/z:"
[ ! -e "$WINEPREFIX/dosdevices/z:" ] || fail "the Z: drive is still there"

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\gerador-vinculacao'
settings_key='HKLM\Software\ZORVEL'
start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Gerador de Vinculação"
shortcut_name="Gerador de Código de Vinculação.lnk"
desktop_shortcut="$drive_c/users/Public/Desktop/$shortcut_name"
# The user's own folder, named by Wine after the Linux user.
wine_user="$(find "$drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -n 1)"
[ -n "$wine_user" ] || fail "the prefix has no user folder"
data_folder="$drive_c/users/$wine_user/AppData/Roaming/zorvel/gerador-vinculacao"
# What cpack packed, which the install must lay out file for file.
staged="$(find "$(dirname "$installer")/_CPack_Packages" -mindepth 3 -maxdepth 3 -type d -path '*/NSIS/*' \
    -name "$(basename "$installer" .exe)" | head -n 1)"
[ -n "$staged" ] || fail "the files cpack packed are not beside the installer"

# Runs the installer as typed in cmd.exe (where /D= takes the rest of the line, blanks and
# all): INSTALLER-ARGUMENTS.
run_installer() {
    local status=0
    wine_with_limit 180 cmd /c "C:\\users\\Public\\Instalador.exe $*" >"$work/installer.log" 2>&1 || status=$?
    [ "$status" -ne 124 ] || fail "the installer never ended"
    [ "$status" -eq 0 ] || fail "the installer failed ($status): $(cat "$work/installer.log")"
    # Whatever it started is over too.
    timeout 120 wineserver -w || fail "Wine did not settle after the installer"
}

# The values of a registry key, one NAME=VALUE (UTF-8) a line, "@" for the default value;
# fails when the key is not there.
registry_values() {  # KEY
    local export="$work/registry-export.reg"
    rm -f "$export"
    wine_with_limit 60 reg export "$1" 'C:\users\Public\registro.reg' /y >/dev/null 2>&1 || return 1
    iconv -f UTF-16 -t UTF-8 "$drive_c/users/Public/registro.reg" | tr -d '\r' | perl -ne '
        next unless /^("(?:[^"\\]|\\.)*"|@)=(.*)$/;
        my ($name, $value) = ($1, $2);
        $name = $name eq "@" ? "@" : substr($name, 1, -1) =~ s/\\(.)/$1/gr;
        $value = substr($value, 1, -1) =~ s/\\(.)/$1/gr if $value =~ /^"/;
        print "$name=$value\n";'
}
registry_key_exists() {  # KEY
    wine_with_limit 60 reg query "$1" >/dev/null 2>&1
}

# The shortcut at LINK must start PROGRAM (a Windows path), with its icon.
check_shortcut() {  # LINK PROGRAM
    [ -f "$1" ] || fail "no shortcut $1"
    local fields
    fields="$(perl "$(dirname "${BASH_SOURCE[0]}")/read_shortcut.pl" "$1")" || fail "$1 could not be read"
    grep -qxF "target=$2" <<<"$fields" || fail "$1 does not point at $2: $fields"
    grep -qxF "icon=$2" <<<"$fields" || fail "$1 does not take the program's icon: $fields"
}

# An install at WINDOWS_FOLDER (found in the prefix at LINUX_FOLDER), as the installer
# registers it.
check_installed() {  # WINDOWS_FOLDER LINUX_FOLDER
    local windows_folder="$1" folder="$2"
    # The staged files include the launcher, as Desinstalar.exe and desinstalador.exe; the
    # uninstaller it starts is written by the installer.
    diff -r --exclude=desinstalador-nsis.exe "$staged" "$folder" >"$work/diff.log" 2>&1 ||
        fail "$windows_folder differs from what was packed: $(head -n 20 "$work/diff.log")"
    [ -s "$folder/Desinstalar.exe" ] || fail "no Desinstalar.exe in $windows_folder"
    cmp -s "$folder/Desinstalar.exe" "$folder/desinstalador.exe" ||
        fail "desinstalador.exe in $windows_folder is not the launcher Desinstalar.exe is"
    [ -s "$folder/desinstalador-nsis.exe" ] || fail "no uninstaller in $windows_folder"
    check_shortcut "$start_menu/$shortcut_name" "$windows_folder\\gerador-vinculacao.exe"

    local values
    values="$(registry_values "$uninstall_key")" || fail "no uninstall entry $uninstall_key"
    for line in "DisplayName=Gerador de Código de Vinculação" "DisplayVersion=$version" "Publisher=ZORVEL" \
        "DisplayIcon=$windows_folder\\gerador-vinculacao.exe,0" "InstallLocation=$windows_folder" \
        "UninstallString=\"$windows_folder\\Desinstalar.exe\"" \
        "QuietUninstallString=\"$windows_folder\\Desinstalar.exe\" /S"; do
        grep -qxF "$line" <<<"$values" || fail "the uninstall entry lacks $line: $values"
    done
}

# The installed command line signs a legacy export whose password has accents, as Linux.
check_command_line_signs() {  # WINDOWS_FOLDER
    local password status=0
    password="$(cat "$codes/legacy-accented-password/password")"
    printf '%s\n' "$password" |
        wine_with_limit 120 "$1\\gerador-vinculacao-cli.exe" --software-house 12345678000195 \
            --contribuinte 11222333000181 \
            --certificado 'C:\users\Public\Meus Certificados\legacy-accented-password.pfx' \
            --senha-stdin >"$work/cli.out" 2>"$work/cli.err" || status=$?
    [ "$status" -ne 124 ] || fail "the installed command line never answered"
    [ "$status" -eq 0 ] || fail "the installed command line failed ($status): $(cat "$work/cli.err")"
    [ "$(tr -d '\r\n' <"$work/cli.out")" = "$(cat "$codes/legacy-accented-password/code")" ] ||
        fail "the installed command line's code differs from Linux's: $(cat "$work/cli.out")"
    echo "the installed command line signed as Linux does"
}

# Runs the uninstaller silently, as the uninstall entry's QuietUninstallString has it, and
# expects it to have removed everything (status 0).
run_uninstaller() {  # WINDOWS_FOLDER
    local status=0
    wine_with_limit 120 "$1\\Desinstalar.exe" /S >"$work/uninstaller.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "the uninstaller failed ($status): $(cat "$work/uninstaller.log")"
    timeout 120 wineserver -w || fail "the uninstaller never ended"
}

# Nothing of an install left: folder, shortcuts, registry entries.
check_nothing_left() {  # LINUX_FOLDER
    [ ! -e "$1" ] || fail "the uninstall left $1: $(find "$1" | head)"
    [ ! -e "$start_menu" ] || fail "the uninstall left the Start-menu folder"
    [ ! -e "$desktop_shortcut" ] || fail "the uninstall left the desktop shortcut"
    ! registry_key_exists "$uninstall_key" || fail "the uninstall left $uninstall_key"
    ! registry_key_exists "$settings_key" || fail "the uninstall left $settings_key"
}

# Runs the installer or the uninstaller, expecting STATUS: STATUS PROGRAM ARGUMENTS... With
# the window closed, Wine then settles; while it runs, Wine never does.
run_expecting() {
    local expected="$1" status=0
    shift
    wine_with_limit 180 "$@" >"$work/expecting.log" 2>&1 || status=$?
    if [ -z "$app_pid" ]; then
        timeout 120 wineserver -w || fail "Wine did not settle after $*"
    fi
    [ "$status" -eq "$expected" ] || fail "$* ended with $status, not $expected: $(cat "$work/expecting.log")"
}

# The files and folders to be removed at the next restart, one Windows path a line (a
# folder's with a backslash at its end), in the order Windows takes them (Session Manager's
# PendingFileRenameOperations: pairs of a path and its new name, empty for a removal).
pending_removals() {
    local export="$drive_c/users/Public/pendentes.reg"
    rm -f "$export"
    wine_with_limit 60 reg export 'HKLM\System\CurrentControlSet\Control\Session Manager' \
        'C:\users\Public\pendentes.reg' /y >/dev/null 2>&1 || return 1
    iconv -f UTF-16 -t UTF-8 "$export" | tr -d '\r' | perl -0777 -ne '
        use Encode;
        s/\\\n\s*//g;
        exit 0 unless /^"PendingFileRenameOperations"=hex\(7\):([0-9a-f,]*)$/m;
        my $text = decode("UTF-16LE", pack("C*", map { hex } split /,/, $1));
        my @fields = split /\0/, $text, -1;
        for (my $i = 0; $i + 1 < @fields; $i += 2) {
            next if $fields[$i] eq "" || $fields[$i + 1] ne "";
            print encode("UTF-8", $fields[$i] =~ s/^\\\?\?\\//r), "\n";
        }'
}

# Desinstalar.exe's folders under the user's %TEMP%, where it copies the uninstaller.
launcher_temporary_folders() {
    find "$drive_c/users/$wine_user" -maxdepth 4 -type d -name 'gerador-vinculacao-desinstalar-*' 2>/dev/null
}

# The folders under the user's %TEMP% where an NSIS uninstaller started without `_?=` copies
# itself before it ends.
nsis_temporary_folders() {
    find "$drive_c/users/$wine_user" -maxdepth 4 -type d -name '~nsu*.tmp' 2>/dev/null
}

# The user's data, as the window leaves them: out.txt and its settings.
user_settings_key='HKCU\Software\zorvel\gerador-vinculacao'
make_user_data() {
    mkdir -p "$data_folder"
    printf '1234567800019511222333000181' >"$data_folder/out.txt"
    wine_with_limit 60 reg add "$user_settings_key" /v ultimaPasta /d 'C:\users\Public' /f >/dev/null 2>&1 ||
        fail "the window's settings could not be written"
}

case "$mode" in
running-and-data)
    windows_folder='C:\Programas ZORVEL\Gerador de Vinculação'
    install_dir="$drive_c/Programas ZORVEL/Gerador de Vinculação"
    run_installer /S "/D=$windows_folder"
    check_installed "$windows_folder" "$install_dir"

    # Desinstalar.exe without the uninstaller beside it fails, silent as asked.
    mkdir -p "$drive_c/users/Public/Sozinho"
    cp "$install_dir/Desinstalar.exe" "$drive_c/users/Public/Sozinho/"
    run_expecting 2 'C:\users\Public\Sozinho\Desinstalar.exe' /S
    check_installed "$windows_folder" "$install_dir"
    [ -z "$(launcher_temporary_folders)" ] || fail "Desinstalar.exe left a folder: $(launcher_temporary_folders)"
    echo "Desinstalar.exe without the uninstaller beside it failed (2), silently"

    start_window "$windows_folder\\gerador-vinculacao.exe" "$work/app.log"
    # As the uninstall entry's QuietUninstallString runs it, no _?= given: its status is the
    # uninstaller's, which refused.
    run_expecting 3 "$windows_folder\\Desinstalar.exe" /S
    check_installed "$windows_folder" "$install_dir"
    check_shortcut "$desktop_shortcut" "$windows_folder\\gerador-vinculacao.exe"
    [ -z "$(launcher_temporary_folders)" ] ||
        fail "Desinstalar.exe left its copy of the uninstaller: $(launcher_temporary_folders)"
    echo "with the window open, the silent uninstaller failed (3), changed nothing and left nothing in %TEMP%"
    # desinstalador.exe as a script runs it in place, `_?=` last and unquoted, typed in
    # cmd.exe (Wine quotes an argument with blanks): it refuses, leaving no copy of the
    # uninstaller in %TEMP%.
    run_expecting 3 cmd /c "cd /d $windows_folder && desinstalador.exe /S _?=$windows_folder"
    check_installed "$windows_folder" "$install_dir"
    check_shortcut "$desktop_shortcut" "$windows_folder\\gerador-vinculacao.exe"
    [ -z "$(nsis_temporary_folders)" ] ||
        fail "the uninstaller run in place ran a copy of itself instead: $(nsis_temporary_folders)"
    [ -z "$(launcher_temporary_folders)" ] ||
        fail "desinstalador.exe left its copy of the uninstaller: $(launcher_temporary_folders)"
    # `_?=` quoted, as Wine, PowerShell or Python pass a folder with blanks: NSIS takes that
    # for no `_?=` and ends with 0 at once. Desinstalar.exe puts its own `_?=` last, so
    # whatever a script adds, the status is still the uninstaller's.
    run_expecting 3 "$windows_folder\\Desinstalar.exe" /S "_?=$windows_folder"
    check_installed "$windows_folder" "$install_dir"
    check_shortcut "$desktop_shortcut" "$windows_folder\\gerador-vinculacao.exe"
    echo "with the window open, the uninstaller run in place failed (3) and so did Desinstalar.exe given a quoted _?=, changing nothing"
    # desinstalador.exe, the name scripts run, given `_?=` quoted as Python or PowerShell
    # pass a folder with blanks: its status is still the uninstall's, which refused.
    run_expecting 3 "$windows_folder\\desinstalador.exe" /S "_?=$windows_folder"
    check_installed "$windows_folder" "$install_dir"
    check_shortcut "$desktop_shortcut" "$windows_folder\\gerador-vinculacao.exe"
    [ -z "$(nsis_temporary_folders)" ] ||
        fail "desinstalador.exe left a copy of the uninstaller running unseen: $(nsis_temporary_folders)"
    [ -z "$(launcher_temporary_folders)" ] ||
        fail "desinstalador.exe left its copy of the uninstaller: $(launcher_temporary_folders)"
    echo "with the window open, desinstalador.exe given a quoted _?= failed (3), changing nothing"
    # Interactive, as the list of programs starts it: the uninstaller asks for the window to
    # be closed; cancelled, Desinstalar.exe ends with its 3.
    status=0
    wine_with_limit 120 "$windows_folder\\Desinstalar.exe" >"$work/interactive.log" 2>&1 &
    interactive_pid=$!
    question="$(wait_for_window '^Desinstala.+o do Gerador de C.+digo de Vincula.+o$')" ||
        fail "the uninstaller did not ask for the window to be closed"
    [ -n "$question" ] || fail "the uninstaller did not ask for the window to be closed"
    focus_window "$question"
    xdotool key --window "$question" Escape
    wait "$interactive_pid" || status=$?
    [ "$status" -eq 3 ] || fail "the interactive uninstaller, cancelled, ended with $status, not 3"
    check_installed "$windows_folder" "$install_dir"
    echo "with the window open, the interactive uninstaller asked for it to be closed; cancelled, it ended with 3"
    run_expecting 3 'C:\users\Public\Instalador.exe' /S
    check_installed "$windows_folder" "$install_dir"
    echo "with the window open, the silent installer failed and changed nothing"
    wine_with_limit 60 taskkill /F /IM gerador-vinculacao.exe >/dev/null 2>&1 || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    timeout 60 wineserver -w || true

    make_user_data
    run_uninstaller "$windows_folder"
    check_nothing_left "$install_dir"
    [ ! -e "$drive_c/Programas ZORVEL" ] || fail "the folder the installer made for /D= is left"
    [ -s "$data_folder/out.txt" ] || fail "the uninstall took out.txt"
    registry_key_exists "$user_settings_key" || fail "the uninstall took the window's settings"
    # Desinstalar.exe, moved under %TEMP% while it ran (held-file shows the removals then
    # left for the restart), is gone too: Wine takes a new session, after the uninstaller's
    # ended, for a restart.
    [ -z "$(launcher_temporary_folders)" ] || fail "Desinstalar.exe was left under %TEMP%: $(launcher_temporary_folders)"
    pending="$(pending_removals)" || fail "the removals at restart could not be read"
    [ -z "$pending" ] || fail "removals are left for a restart after the restart: $pending"
    echo "uninstalled: the folders it made gone, Desinstalar.exe too, the user's data kept"

    run_installer /S "/D=$windows_folder"
    check_installed "$windows_folder" "$install_dir"
    run_expecting 0 "$windows_folder\\Desinstalar.exe" /S /REMOVERDADOS
    check_nothing_left "$install_dir"
    [ ! -e "$(dirname "$data_folder")" ] || fail "/REMOVERDADOS left $(find "$(dirname "$data_folder")")"
    ! registry_key_exists 'HKCU\Software\zorvel' || fail "/REMOVERDADOS left the window's settings"
    echo "uninstalled with /REMOVERDADOS: nothing of ours left"

    # desinstalador.exe as a script runs it in place, `_?=` unquoted (a folder without
    # blanks, which nobody quotes): the program goes whole, and the status says so.
    plain_folder='C:\Gerador'
    plain_dir="$drive_c/Gerador"
    run_installer /S "/D=$plain_folder"
    check_installed "$plain_folder" "$plain_dir"
    install_dir="$plain_dir"
    run_expecting 0 "$plain_folder\\desinstalador.exe" /S "_?=$plain_folder"
    check_nothing_left "$plain_dir"
    echo "desinstalador.exe given _?= unquoted removed everything (0)"
    ;;
held-file)
    windows_folder='C:\Programas ZORVEL\Gerador de Vinculação'
    install_dir="$drive_c/Programas ZORVEL/Gerador de Vinculação"
    run_installer /S "/D=$windows_folder"
    check_installed "$windows_folder" "$install_dir"

    # A DLL two folders down, held open without sharing its removal; the holder ends when
    # its standard input does.
    held='plugins\platforms\qwindows.dll'
    [ -f "$install_dir/${held//\\//}" ] || fail "no $held installed"
    cp "$hold_file" "$drive_c/users/Public/hold_file.exe"
    hold_dll() {
        rm -f "$work/hold-input"
        mkfifo "$work/hold-input"
        wine_with_limit 170 'C:\users\Public\hold_file.exe' "$windows_folder\\$held" <"$work/hold-input" \
            >"$work/hold.log" 2>&1 &
        app_pid=$!
        exec 8>"$work/hold-input"
        for _ in $(seq 300); do
            grep -q held "$work/hold.log" && break
            kill -0 "$app_pid" 2>/dev/null || break
            sleep 0.1
        done
        grep -q held "$work/hold.log" || fail "the DLL could not be held open: $(cat "$work/hold.log")"
    }
    release_dll() {
        exec 8>&-
        wait "$app_pid" 2>/dev/null || true
        app_pid=""
        timeout 120 wineserver -w || fail "Wine did not settle after the holder"
    }
    hold_dll

    run_expecting 0 "$windows_folder\\Desinstalar.exe" /S
    left="$(cd "$install_dir" && find . -mindepth 1 | sort)"
    [ "$left" = $'./plugins\n./plugins/platforms\n./plugins/platforms/qwindows.dll' ] ||
        fail "the uninstall left other than the held DLL and its folders: $left"
    registry_key_exists "$uninstall_key" || fail "the uninstall entry went while $windows_folder is there"
    [ ! -e "$start_menu" ] || fail "the uninstall left the Start-menu folder"
    [ ! -e "$desktop_shortcut" ] || fail "the uninstall left the desktop shortcut"
    # Desinstalar.exe, running while the folder went, was moved into the folder its copy of
    # the uninstaller ran from under %TEMP%, which it then emptied of that copy.
    temporary="$(launcher_temporary_folders)"
    [ "$(wc -l <<<"$temporary")" -eq 1 ] && [ -n "$temporary" ] ||
        fail "not one folder of Desinstalar.exe under %TEMP%: $temporary"
    [ "$(ls "$temporary")" = Desinstalar.exe ] || fail "$temporary holds $(ls "$temporary"), not Desinstalar.exe alone"
    temporary_windows="C:${temporary#"$drive_c"}"
    temporary_windows="${temporary_windows//\//\\}"
    # Each file before its folder: the held DLL, its folders, Desinstalar.exe and its
    # folder, then the install's folder.
    pending="$(pending_removals)" || fail "the removals at restart could not be read"
    expected_removals="$windows_folder\\$held"$'\n'"$windows_folder\\plugins\\platforms\\"
    expected_removals+=$'\n'"$windows_folder\\plugins\\"
    expected_removals+=$'\n'"$temporary_windows\\Desinstalar.exe"$'\n'"$temporary_windows\\"
    expected_removals+=$'\n'"$windows_folder\\"
    [ "$pending" = "$expected_removals" ] ||
        fail "the removals at restart are not the held DLL and its folders, Desinstalar.exe and its folder, then the install's: $pending"
    echo "uninstalled with a DLL held open: it, its folders, Desinstalar.exe and the install's folder left for the restart, in order; the rest gone; the entry kept"

    # The holder ends, and so does Wine's session: the next one, which Wine takes for a
    # restart, removes them.
    release_dll
    pending="$(pending_removals)" || fail "the removals at restart could not be read"
    [ -z "$pending" ] || fail "removals are left for a restart after the restart: $pending"
    [ ! -e "$install_dir" ] || fail "the restart left $(find "$install_dir")"
    [ ! -e "$temporary" ] || fail "the restart left $(find "$temporary")"
    echo "after the restart, the install's folder and Desinstalar.exe are gone"

    # An installer replacing an install whose DLL is held: that install's uninstaller, run
    # in place, leaves nothing for a restart (which would take the new install's file) and
    # fails, and so does the installer.
    run_installer /S "/D=$windows_folder"
    check_installed "$windows_folder" "$install_dir"
    hold_dll
    run_expecting 2 'C:\users\Public\Instalador.exe' /S
    pending="$(pending_removals)" || fail "the removals at restart could not be read"
    [ -z "$pending" ] || fail "the uninstall of the earlier install left removals for a restart: $pending"
    [ -f "$install_dir/${held//\\//}" ] || fail "the held DLL is gone"
    registry_key_exists "$uninstall_key" || fail "the uninstall entry went while $windows_folder is there"
    echo "the installer over an install whose DLL is held failed (2), leaving nothing for a restart"
    release_dll
    ;;
install-sign-uninstall)
    windows_folder='C:\Programas ZORVEL\Gerador de Vinculação'
    install_dir="$drive_c/Programas ZORVEL/Gerador de Vinculação"
    run_installer /S "/D=$windows_folder"
    check_installed "$windows_folder" "$install_dir"
    check_shortcut "$desktop_shortcut" "$windows_folder\\gerador-vinculacao.exe"
    for file in gerador-vinculacao.exe gerador-vinculacao-cli.exe Desinstalar.exe desinstalador.exe \
        desinstalador-nsis.exe; do
        osslsigncode verify -CAfile "$ca" -in "$install_dir/$file" >"$work/verify.log" 2>&1 ||
            fail "the installed $file bears no signature the CA verifies: $(cat "$work/verify.log")"
    done
    echo "installed in $windows_folder, signed, with its shortcuts and uninstall entry"
    check_command_line_signs "$windows_folder"

    # The program's folder closed to new files, as Program Files is to a user on Windows
    # (where Wine has no access lists): out.txt goes to the user's data folder.
    chattr +i "$install_dir" || fail "the program's folder could not be closed"
    sign_in_window "$windows_folder\\gerador-vinculacao.exe" \
        'C:\users\Public\Meus Certificados\legacy.pfx' "$(cat "$codes/legacy/password")" \
        "$work/app.log" "$screenshot_dir/installed"
    [ "$window_code" = "$(cat "$codes/legacy/code")" ] || fail "the window's code differs from Linux's: $window_code"
    wine_with_limit 60 taskkill /F /IM gerador-vinculacao.exe >/dev/null 2>&1 || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    chattr -i "$install_dir"
    [ ! -e "$install_dir/out.txt" ] || fail "out.txt was written into the closed program folder"
    [ "$(cat "$data_folder/out.txt" 2>/dev/null)" = 1234567800019511222333000181 ] ||
        fail "out.txt is not in the user's data folder $data_folder: $(ls -la "$data_folder" 2>&1)"
    echo "the installed window signed, with out.txt in the user's data folder"

    run_uninstaller "$windows_folder"
    check_nothing_left "$install_dir"
    [ "$(cat "$data_folder/out.txt" 2>/dev/null)" = 1234567800019511222333000181 ] ||
        fail "the uninstall took the user's data folder"
    echo "uninstalled: nothing left but the user's data folder"
    ;;
upgrade)
    windows_folder='C:\Program Files\Gerador de Vinculação'
    install_dir="$drive_c/Program Files/Gerador de Vinculação"
    run_installer /S
    check_installed "$windows_folder" "$install_dir"
    check_shortcut "$desktop_shortcut" "$windows_folder\gerador-vinculacao.exe"
    [ ! -e "$drive_c/Program Files (x86)/Gerador de Vinculação" ] || fail "installed into the 32-bit Program Files"
    # As versions before the launcher left it: the uninstaller itself named Desinstalar.exe.
    mv -f "$install_dir/desinstalador-nsis.exe" "$install_dir/Desinstalar.exe"
    rm -f "$install_dir/desinstalador.exe"

    # Moved elsewhere: the earlier install goes, whole.
    moved_folder='C:\Outra Pasta\Gerador'
    moved_dir="$drive_c/Outra Pasta/Gerador"
    run_installer /S /SEMATALHO "/D=$moved_folder"
    check_installed "$moved_folder" "$moved_dir"
    [ ! -e "$install_dir" ] || fail "the earlier install was left in $windows_folder: $(ls "$install_dir")"
    [ ! -e "$desktop_shortcut" ] || fail "the desktop shortcut is still there after /SEMATALHO"

    # Again, with no folder given: where the user put it. That install laid out as the last
    # release left it: the uninstaller itself named desinstalador.exe, beside the launcher
    # Desinstalar.exe, which the installer must not run instead.
    mv -f "$moved_dir/desinstalador-nsis.exe" "$moved_dir/desinstalador.exe"
    run_installer /S
    check_installed "$moved_folder" "$moved_dir"
    [ ! -e "$install_dir" ] || fail "the install went back to $windows_folder"
    check_shortcut "$desktop_shortcut" "$moved_folder\gerador-vinculacao.exe"
    check_command_line_signs "$moved_folder"
    echo "installed over earlier installs, moved and in place"

    install_dir="$moved_dir"
    run_uninstaller "$moved_folder"
    check_nothing_left "$moved_dir"
    [ ! -e "$drive_c/Program Files/Gerador de Vinculação" ] || fail "the first install's folder is back"
    echo "uninstalled: nothing left of any install"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "1 passed, 0 failed"
