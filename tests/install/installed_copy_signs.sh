#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install`, checks what lands
# where, and has the installed program, started through its link on the search path,
# sign with an RC2-40 certificate as a user would.
#   installed_copy_signs.sh BUILD_DIR END_TO_END_SCRIPT
set -euo pipefail

build_dir="$1"
end_to_end="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

for file in lib/gerador-vinculacao/gerador-vinculacao lib/gerador-vinculacao/openssl.cfg \
    lib/gerador-vinculacao/gerador-vinculacao-psc.so \
    bin/gerador-vinculacao share/icons/hicolor/48x48/apps/gerador-vinculacao.png; do
    [ -e "$prefix/$file" ] || { echo "FAIL: not installed: $file" >&2; exit 1; }
done

# The link on the search path, not the program folder: the program must find openssl.cfg
# through its own real path.
mkdir -p "$build_dir/installed-copy"
bash "$end_to_end" "$prefix/bin/gerador-vinculacao" "$build_dir/installed-copy" --in-place --legacy
