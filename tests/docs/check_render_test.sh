#!/bin/sh
# The render check, shown a sound page and each way a page renders other
# than it reads: it must pass the first and name every fault of the others.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fence='```'

cat >"$work/sound.md" <<PAGE
# Title

$fence sh
# a comment in a shell block
make test
$fence

## Section

    # an indented block
PAGE
python3 "$here/check_render.py" "$work/sound.md" 2>"$work/sound.err" || {
  cat "$work/sound.err"; echo "FAILED: a sound page was refused"; exit 1; }

# The sample block opened by an empty pair: the text between becomes
# paragraphs and the heading after it lands inside a code block.
cat >"$work/swallowed.md" <<PAGE
# Title

$fence
$fence
sample output

$fence

## Cluster

[link](x.md)
$fence
PAGE
cat >"$work/open.md" <<PAGE
# Title

$fence
never closed
PAGE
status=0
python3 "$here/check_render.py" "$work/swallowed.md" "$work/open.md" 2>"$work/broken.err" || status=$?
[ "$status" = 1 ] || { cat "$work/broken.err"; echo "FAILED: broken pages gave status $status"; exit 1; }
for fault in 'swallowed.md:3: an empty code block' \
  'swallowed.md:9: written as a heading, not rendered as one: ## Cluster' \
  'open.md:3: this code fence is never closed'; do
  grep -F -e "$fault" "$work/broken.err" >/dev/null || {
    cat "$work/broken.err"; echo "FAILED: the check did not name: $fault"; exit 1; }
done
echo "ok: the render check passes a sound page and names each fault"
