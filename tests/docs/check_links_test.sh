#!/bin/sh
# The link check, shown a small manual with a sound link and with each kind
# of broken one: it must pass the first and name every fault of the second.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_manual() { # <folder> <chapter text> <readme text>
  mkdir -p "$1/docs"
  printf 'site_name: t\ndocs_dir: docs\nuse_directory_urls: false\nplugins: []\nnav:\n  - index.md\n  - one.md\n' >"$1/mkdocs.yml"
  printf '# Contents\n\n- [One](one.md)\n    - [Alpha](one.md#alpha)\n' >"$1/docs/index.md"
  printf '%s\n' "$2" >"$1/docs/one.md"
  printf '%s\n' "$3" >"$1/README.md"
  (cd "$1" && mkdocs build --quiet --site-dir site)
}

make_manual "$work/sound" '# One

## Alpha

See [the contents](index.md#contents) and [alpha](#alpha).' '[Alpha](docs/one.md#alpha)'
python3 "$here/check_links.py" "$work/sound/site" "$work/sound/README.md" 2>"$work/sound.err" || {
  cat "$work/sound.err"; echo "FAILED: a sound manual was refused"; exit 1; }

make_manual "$work/broken" '# One

## Alpha

## Beta

See [nothing](index.md#nowhere) and [here](#gone).' '[Gamma](docs/one.md#gamma) [Missing](docs/missing.md)'
status=0
python3 "$here/check_links.py" "$work/broken/site" "$work/broken/README.md" 2>"$work/broken.err" || status=$?
[ "$status" = 1 ] || { cat "$work/broken.err"; echo "FAILED: a broken manual gave status $status"; exit 1; }
for fault in 'index.html#nowhere: no element #nowhere' '#gone: no element of that id' \
  'no link to one.html#beta' 'README.md:1: docs/one.md#gamma: no section #gamma' \
  'README.md:1: docs/missing.md: no such file'; do
  grep -F -e "$fault" "$work/broken.err" >/dev/null || {
    cat "$work/broken.err"; echo "FAILED: the check did not name: $fault"; exit 1; }
done
echo "ok: the link check passes a sound manual and names each broken link"
