#!/usr/bin/env bash
# Lays out the portable folder with `cmake --install` and checks what it holds: both
# programs with their icon and manifest, Qt's DLLs and plugins, the MinGW runtime, the
# OpenSSL tool with its DLLs, legacy provider and openssl.cfg, qt.conf, Qt's Portuguese
# texts, the manual pages as text. (The installation itself stops on any DLL that something
# in the folder loads and that was not found.)
#   portable_folder.sh BUILD_DIR FOLDER ICON MANIFEST
set -euo pipefail

build_dir="$1"
folder="$2"
icon="$3"
manifest="$4"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$folder"
cmake --install "$build_dir" --prefix "$folder" >/dev/null || fail "cmake --install failed"

for file in gerador-vinculacao.exe gerador-vinculacao-cli.exe \
    openssl.exe libcrypto-3-x64.dll libssl-3-x64.dll legacy.dll openssl.cfg \
    Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
    qt.conf plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll \
    translations/qtbase_pt_BR.qm; do
    [ -s "$folder/$file" ] || fail "$file is missing from the portable folder"
done
# The manual pages, rendered as text, each beside its program.
for page in gerador-vinculacao.txt gerador-vinculacao-cli.txt; do
    [ -s "$folder/$page" ] || fail "$page is missing from the portable folder"
    # Plain text: a bold or underlined word would come out overstruck, with backspaces.
    grep -q "DESCRIÇÃO" "$folder/$page" || fail "$page is not the manual page as plain text"
done
# Nothing that only the tests use.
for file in Qt6Test.dll tst_binding_code.exe signing_probe.exe; do
    [ ! -e "$folder/$file" ] || fail "$file does not belong in the portable folder"
done

# The resources within each program: the icon's first image and the manifest, byte for byte.
for program in gerador-vinculacao.exe gerador-vinculacao-cli.exe; do
    perl -e '
        sub slurp { local $/; open my $f, "<:raw", $_[0] or die "$_[0]: $!"; <$f> }
        my ($icon, $manifest, $program) = map { slurp($_) } @ARGV;
        my ($size, $offset) = unpack("V V", substr($icon, 6 + 8, 8));
        exit 2 if index($program, substr($icon, $offset, $size)) < 0;
        exit 3 if index($program, $manifest) < 0;
    ' "$icon" "$manifest" "$folder/$program" || case $? in
        2) fail "$program lacks its icon" ;;
        3) fail "$program lacks its manifest" ;;
        *) fail "$program could not be read" ;;
    esac
done
echo "1 passed, 0 failed"
