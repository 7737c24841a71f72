#!/usr/bin/env bash
# Copies Morvane's own source into DEST (created when missing), as the
# Windows sources zip offers it: from a git checkout of its own, the committed
# tree (`git archive` of HEAD); from sources without git (a tarball, or git
# not installed), the files as they are, without what a build or a script
# writes there: the build folders (build*, or any folder holding a
# CMakeCache.txt), out/, dist/, editor swap files and .git.
#
#   scripts/own-sources.sh DEST
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
(($# == 1)) || { echo "usage: own-sources.sh DEST" >&2; exit 2; }
dest=$1
mkdir -p "$dest"

# A checkout of its own: git's top level is this folder, not a repository
# the sources were unpacked into.
is_own_checkout() {
  command -v git >/dev/null || return 1
  local top
  top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) || return 1
  [[ $(cd "$top" && pwd -P) == "$root" ]]
}

if is_own_checkout; then
  git -C "$root" archive --format=tar HEAD | tar -x -C "$dest"
  exit 0
fi

entries=()
for path in "$root"/* "$root"/.[!.]*; do
  [[ -e $path ]] || continue
  name=${path##*/}
  case $name in
    .git | out | dist | build*) continue ;;
  esac
  [[ -d $path && -f $path/CMakeCache.txt ]] && continue
  entries+=("$name")
done
((${#entries[@]})) || { echo "own-sources: no sources in $root" >&2; exit 1; }
tar -C "$root" --exclude='*.swp' -cf - -- "${entries[@]}" | tar -x -C "$dest"
