#!/usr/bin/env bash
# The manual pages as the package installs them: each renders without a warning from man or
# groff and has a name line that whatis can read; the command line's page lists the exit
# statuses its --ajuda lists, the same numbers with the same words, and names every option
# the help names.
#   man_pages.sh MAN_DIR CLI_PROGRAM
set -euo pipefail

man_dir="$1"
cli="$2"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

export LC_ALL=C.UTF-8
pages=(gerador-vinculacao gerador-vinculacao-cli)
for page in "${pages[@]}"; do
    file="$man_dir/$page.1.gz"
    [ -f "$file" ] || fail "no $file"
    warnings="$(man --warnings -l "$file" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man warns about $page.1:
$warnings"
    # As lintian renders it.
    warnings="$(MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "groff warns about $page.1:
$warnings"
    whatis="$(lexgrog "$file")" || fail "whatis cannot read the name line of $page.1: $whatis"
    grep -q "\"$page - " <<<"$whatis" || fail "the name line of $page.1 does not name $page: $whatis"
    echo "$page.1: no warnings; $whatis"
done

# "N text" for each status, its lines joined, blanks squeezed.
squeeze() { tr -s ' \t' '  ' | sed 's/^ //; s/ $//'; }

help="$("$cli" --ajuda)" || fail "--ajuda failed"
help_statuses="$(sed -n '/^Situação de saída:/,/^$/p' <<<"$help" | sed '1d; /^$/d' |
    awk '/^  [0-9]+  / { if (entry != "") print entry; entry = $0; next } { entry = entry " " $0 } END { print entry }' |
    squeeze)"
[ -n "$help_statuses" ] || fail "--ajuda lists no exit status"

rendered="$(MANWIDTH=1000 man -l "$man_dir/gerador-vinculacao-cli.1.gz" 2>/dev/null | col -b)"
page_statuses="$(sed -n '/^SITUAÇÃO DE SAÍDA$/,/^[^ ]/p' <<<"$rendered" | sed '1d; $d' | grep -E '^ +[0-9]+ ' | squeeze)"
[ "$page_statuses" = "$help_statuses" ] || fail "the page's exit statuses differ from --ajuda's:
--- --ajuda
$help_statuses
--- page
$page_statuses"
echo "exit statuses: $(wc -l <<<"$page_statuses") entries, as in --ajuda"

options="$(sed -n '/^Opções:/,$p' <<<"$help" | grep -oE -- '--[a-z0-9-]+' | sort -u)"
[ -n "$options" ] || fail "--ajuda names no option"
for option in $options; do
    grep -qF -- "$option" <<<"$rendered" || fail "the page does not name $option"
done
echo "options: every one of --ajuda's is in the page"
echo "1 passed, 0 failed"
