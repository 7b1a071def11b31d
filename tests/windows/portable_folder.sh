#!/usr/bin/env bash
# Lays out the portable folder with `cmake --install` and checks what it holds: both
# programs with their icon, manifest and version, unsigned when no certificate is given
# (and said so once), Qt's DLLs and plugins, the MinGW runtime, the
# OpenSSL tool with its DLLs, legacy provider and openssl.cfg, qt.conf, Qt's Portuguese
# texts, the manual pages as text. (The installation itself stops on any DLL that something
# in the folder loads and that was not found.)
#   portable_folder.sh BUILD_DIR FOLDER ICON MANIFEST VERSION
set -euo pipefail

build_dir="$1"
folder="$2"
icon="$3"
manifest="$4"
version="$5"  # the project's, as CMake has it

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$folder"
mkdir -p "$(dirname "$folder")"
# Whatever certificate the run's environment has, none is given here.
env -u GV_CODESIGN_PFX -u GV_CODESIGN_PASSWORD cmake --install "$build_dir" --prefix "$folder" >"$folder.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$folder.log")"
[ "$(grep -c "Not signed: no code-signing certificate given" "$folder.log")" -eq 1 ] ||
    fail "the installation did not say once that it signs nothing: $(cat "$folder.log")"

for file in gerador-vinculacao.exe gerador-vinculacao-cli.exe gerador-vinculacao-psc.dll Qt6Network.dll \
    plugins/tls/qopensslbackend.dll openssl.exe libcrypto-3-x64.dll libssl-3-x64.dll legacy.dll openssl.cfg \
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
    # Windows' words: no path, module, service or stream only Linux has.
    linux_only="$(grep -noE '\.so\b|/dev/|/proc\b|/usr/|/etc/|~/|p11-kit|XDG_|pcscd|FIFO|kill -9' "$folder/$page" || true)"
    [ -z "$linux_only" ] || fail "$page names what only Linux has: $linux_only"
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

# The version resource: the project's version, the maker, each program's own name and a
# description of its own, in Portuguese (Brazil).
numbers="$version"
while [ "$(tr -cd . <<<"$numbers" | wc -c)" -lt 3 ]; do numbers+=".0"; done
descriptions=()
for program in gerador-vinculacao.exe gerador-vinculacao-cli.exe; do
    resource="$(perl "$(dirname "${BASH_SOURCE[0]}")/read_version.pl" "$folder/$program")" ||
        fail "$program has no version resource"
    for line in "file_version=$numbers" "product_version=$numbers" "FileVersion=$version" "ProductVersion=$version" \
        "CompanyName=ZORVEL" "OriginalFilename=$program" "translation=0416 04b0"; do
        grep -qxF "$line" <<<"$resource" || fail "$program's version resource lacks $line: $resource"
    done
    description="$(sed -n 's/^FileDescription=//p' <<<"$resource")"
    [ -n "$description" ] || fail "$program has no description"
    descriptions+=("$description")
    verdict="$(osslsigncode verify -in "$folder/$program" 2>&1 || true)"
    grep -q "No signature found" <<<"$verdict" || fail "$program is signed, though no certificate was given: $verdict"
done
[ "${descriptions[0]}" != "${descriptions[1]}" ] || fail "both programs have the same description"
echo "1 passed, 0 failed"
