#!/bin/sh
# Removes what the last `make install` put under a prefix, as its install
# manifest lists it, and then the folders that this leaves empty below the
# prefix; what else lies there stays.
#   uninstall.sh <install_manifest.txt> <prefix, with DESTDIR before it>
# Nothing is removed when a listed path lies outside the prefix (the last
# install went elsewhere): it says so and exits 1.
set -eu
manifest=$1
prefix=${2%/}
if [ ! -f "$manifest" ]; then
  echo "uninstall: no install manifest at $manifest, so nothing is known to be installed" >&2
  exit 1
fi
case $prefix in /*) ;; *) echo "uninstall: the prefix must be an absolute path: $prefix" >&2; exit 1 ;; esac

outside=$(awk -v inside="$prefix/" 'index($0, inside) != 1' "$manifest")
if [ -n "$outside" ]; then
  echo "uninstall: the last install was not under $prefix (it put $(printf '%s' "$outside" | head -n 1 | tr -d '[:cntrl:]') there); give its PREFIX and DESTDIR" >&2
  exit 1
fi

removed=0
while IFS= read -r path || [ -n "$path" ]; do  # the manifest ends without a line end
  if [ -f "$path" ] || [ -L "$path" ]; then
    rm -f -- "$path"
    removed=$((removed + 1))
  fi
  folder=$(dirname -- "$path")
  while [ "$folder" != "$prefix" ] && [ "${folder#"$prefix"/}" != "$folder" ] &&
    rmdir -- "$folder" 2>/dev/null; do
    folder=$(dirname -- "$folder")
  done
done <"$manifest"
echo "uninstall: $removed files removed from $prefix"
