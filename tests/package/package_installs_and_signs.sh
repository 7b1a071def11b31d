#!/usr/bin/env bash
# Builds the Debian package with CPack, has lintian look at it, unpacks it into a temporary
# root as dpkg would install it, validates its desktop entry and AppStream file, and has a
# user without privileges, for whom the program folder is read-only, sign with the
# installed program as a user would: out.txt then lands in that user's data folder.
#   package_installs_and_signs.sh BUILD_DIR END_TO_END_SCRIPT
# The screenshots of the run are left in BUILD_DIR/package-e2e.
set -euo pipefail

build_dir="$(cd "$1" && pwd)"
end_to_end="$2"

work="$(mktemp -d)"
chmod 755 "$work"  # the unprivileged user reaches the unpacked root through it
cleanup() {
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs a command as a user without privileges, in a clean environment: as root, the
# system's "nobody"; otherwise the current user, who has none to drop.
run_as_user() {
    local environment=(env -i PATH="$PATH" LANG=C.UTF-8 HOME="$user_home"
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}")
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups -- "${environment[@]}" "$@"
    else
        "${environment[@]}" "$@"
    fi
}

user_home="$work/user-home"
shots="$work/shots"
mkdir -p "$user_home" "$shots"
[ "$(id -u)" -eq 0 ] && chown nobody: "$user_home" "$shots"

# --- the package -------------------------------------------------------------------
(cd "$build_dir" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, got: ${debs[*]}"
deb="${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"
echo "package: $(basename "$deb")"

lintian_report="$(lintian --fail-on error "$deb" 2>&1)" || fail "lintian reports errors:
$lintian_report"
[ -z "$lintian_report" ] || echo "lintian: $lintian_report"
# Every program on the search path has its manual page, which man reads without a fault.
manual_tags="$(grep -E 'no-manual-page|manpage-' <<<"$lintian_report" || true)"
[ -z "$manual_tags" ] || fail "lintian finds fault with the manual pages:
$manual_tags"

depends="$(dpkg-deb -f "$deb" Depends)"
# libqt6network6 for the PSC module, which the programs load only when a PSC is used.
for needed in openssl qt6-translations-l10n libqt6widgets6 libqt6network6; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

# --- what it installs ----------------------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"
program_dir="$root/usr/lib/gerador-vinculacao"
for file in usr/lib/gerador-vinculacao/gerador-vinculacao usr/lib/gerador-vinculacao/gerador-vinculacao-cli \
    usr/lib/gerador-vinculacao/openssl.cfg usr/lib/gerador-vinculacao/gerador-vinculacao-psc.so \
    usr/share/doc/gerador-vinculacao/copyright usr/share/doc/gerador-vinculacao/changelog.gz; do
    [ -f "$root/$file" ] || fail "not in the package: $file"
done
for program in gerador-vinculacao gerador-vinculacao-cli; do
    [ "$(readlink -f "$root/usr/bin/$program")" = "$program_dir/$program" ] ||
        fail "usr/bin/$program does not lead to the program"
done
for size in 16 32 48 128 256; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/gerador-vinculacao.png"
    [ -f "$icon" ] || fail "no ${size} px icon"
    [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "the ${size} px icon has another size"
done
for program in gerador-vinculacao gerador-vinculacao-cli; do
    [ -f "$root/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done
changelog_version="$(gzip -dc "$root/usr/share/doc/gerador-vinculacao/changelog.gz" |
    dpkg-parsechangelog -l - -S Version)"
[ "$changelog_version" = "$version" ] || fail "the changelog's last entry is $changelog_version, the package $version"

desktop="$root/usr/share/applications/gerador-vinculacao.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
[ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry starts $exec_name, which is not on the search path"
icon_name="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon_name.png" ] || fail "the desktop entry's icon $icon_name is missing"

metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "expected one AppStream file, got: ${metainfo[*]}"
appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli rejects ${metainfo[0]}"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "${metainfo[0]}" ||
    fail "the AppStream file does not name $(basename "$desktop")"
grep -q "<release version=\"$version\"" "${metainfo[0]}" || fail "the AppStream file has no release $version"

# --- the installed programs, as a user without privileges -------------------------------
# Installed by the system, the program folder belongs to root; for a user who runs the
# tests without being root, taking the write permission away does the same.
[ "$(id -u)" -eq 0 ] || chmod a-w "$program_dir"
run_as_user test -w "$program_dir" && fail "the user may write into the program folder"
cp "$end_to_end" "$work/end_to_end.sh"
chmod 755 "$work/end_to_end.sh"

# The window: the certificate is an RC2-40 export, which opens only with the openssl.cfg
# beside the program, found by its full path from the user's data folder.
check_window_signs() {
    run_as_user bash "$work/end_to_end.sh" "$root/usr/bin/gerador-vinculacao" "$shots" \
        --in-place --legacy --out-in-data-folder || fail "the installed window did not sign"
    [ ! -e "$program_dir/out.txt" ] || fail "out.txt was written into the program folder"
}

# The command line: one code for an RC2-40 export, the password from the environment, and
# a list written into the user's own folder.
check_command_line_signs() {
    local files="$user_home/linha-de-comando"
    run_as_user mkdir -p "$files"
    run_as_user openssl req -x509 -newkey rsa:2048 -nodes -keyout "$files/key.pem" -out "$files/cert.pem" \
        -subj "/CN=SOFTWARE HOUSE:12345678000195" -days 365 2>/dev/null || fail "no test certificate"
    run_as_user env PW='Senha Ção' openssl pkcs12 -export -legacy -inkey "$files/key.pem" -in "$files/cert.pem" \
        -out "$files/empresa.pfx" -passout env:PW || fail "no test certificate"
    local code
    code="$(run_as_user env GERADOR_VINCULACAO_SENHA='Senha Ção' "$root/usr/bin/gerador-vinculacao-cli" \
        --software-house 12345678000195 --contribuinte 11222333000181 --certificado "$files/empresa.pfx")" ||
        fail "the installed command line did not sign"
    printf '%s' '1234567800019511222333000181' >"$work/cli-message"
    printf '%s' "$code" | openssl base64 -d -A >"$work/cli-signature"
    openssl x509 -in "$files/cert.pem" -pubkey -noout >"$work/cli-public.pem"
    openssl dgst -sha256 -verify "$work/cli-public.pem" -signature "$work/cli-signature" "$work/cli-message" ||
        fail "the command line's code does not verify"

    printf 'Nome;CNPJ\r\nCliente;11.222.333/0001-81\r\n' >"$work/lista.csv"
    chmod 644 "$work/lista.csv"
    run_as_user env GERADOR_VINCULACAO_SENHA='Senha Ção' "$root/usr/bin/gerador-vinculacao-cli" \
        --software-house 12345678000195 --certificado "$files/empresa.pfx" \
        --entrada "$work/lista.csv" --saida "$files/saida.csv" || fail "the installed command line did not sign a list"
    grep -q ";$code;ok" "$files/saida.csv" || fail "the list does not hold the same code"
}

check_window_signs
check_command_line_signs

mkdir -p "$build_dir/package-e2e"
cp "$shots"/*.png "$build_dir/package-e2e/"
echo "screenshots: $build_dir/package-e2e"
echo "1 passed, 0 failed"
