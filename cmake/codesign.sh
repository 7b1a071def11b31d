#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (SHA-256), with Debian's osslsigncode:
#   codesign.sh FILE...
# The certificate and its key come from the environment, never from a command line that
# `ps` shows: GV_CODESIGN_PFX names a PKCS #12 file, GV_CODESIGN_PASSWORD is its password
# (set, even if empty). The password reaches osslsigncode through a pipe (-readpass), and
# not through its environment. A file is replaced only by a whole signed copy of it.
set -euo pipefail

fail() {
    echo "codesign: $*" >&2
    exit 1
}

[ -n "${GV_CODESIGN_PFX:-}" ] || fail "GV_CODESIGN_PFX names no certificate"
[ -f "$GV_CODESIGN_PFX" ] || fail "the certificate $GV_CODESIGN_PFX is not a file"
[ -n "${GV_CODESIGN_PASSWORD+set}" ] || fail "GV_CODESIGN_PASSWORD is not set (the certificate's password)"
password="$GV_CODESIGN_PASSWORD"
unset GV_CODESIGN_PASSWORD
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (Debian package osslsigncode)"

for file in "$@"; do
    [ -f "$file" ] || fail "$file is not a file"
    signed="$file.assinando"
    rm -f "$signed"
    if ! osslsigncode sign -pkcs12 "$GV_CODESIGN_PFX" -readpass /dev/fd/3 -h sha256 \
        -n "Gerador de Código de Vinculação" -i "https://www.zorvel.com.br" \
        -in "$file" -out "$signed" >/dev/null 3< <(printf '%s' "$password"); then
        rm -f "$signed"
        fail "osslsigncode could not sign $file"
    fi
    # A signature only adds to the file; it is on the disk before it takes the file's place.
    if [ "$(stat -c %s "$signed")" -le "$(stat -c %s "$file")" ] || ! sync -- "$signed"; then
        rm -f "$signed"
        fail "the signed copy of $file is incomplete"
    fi
    mv -f "$signed" "$file" || fail "could not put the signed $file in place"
    echo "codesign: signed $file"
done
