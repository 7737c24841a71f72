#!/usr/bin/env bash
# Installs the build into a fresh prefix, as `cmake --install` does for a
# user, and checks what a desktop user meets: the programs and their
# --version, the manual pages (rendered without a warning), the menu entry,
# the icons, the AppStream metainfo, the bash completion and the documents.
# The validators are used where they are installed; every option the
# programs' --help lists must be in their manual page and completion.
#
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/morvane bin/tapsynth share/man/man1/morvane.1.gz share/man/man1/tapsynth.1.gz \
  share/applications/morvane.desktop share/metainfo/io.github.morvane.morvane.metainfo.xml \
  share/bash-completion/completions/morvane share/bash-completion/completions/tapsynth \
  share/doc/morvane/README.md share/doc/morvane/LICENSE share/doc/morvane/copyright \
  share/doc/morvane/changelog.gz; do
  [[ -s $prefix/$file ]] || fail "$file is not installed"
done
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/morvane.png
  # A PNG's header gives its width and height at bytes 16 to 23.
  [[ $(od -An -tx1 -j16 -N8 "$icon" 2>/dev/null | tr -d ' \n') == $(printf '%08x%08x' "$size" "$size") ]] ||
    fail "the ${size}x${size} icon is missing or not that size"
done

for program in morvane tapsynth; do
  [[ $("$prefix/bin/$program" --version) =~ ^$program\ $version( \(git [0-9a-f]+(-dirty)?\))?$ ]] ||
    fail "$program --version does not name release $version"
done

# The manual pages: rendered without warnings, naming the release, and
# naming every option of --help.
for program in morvane tapsynth; do
  page=$prefix/share/man/man1/$program.1.gz
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man $program warns: $warnings"
  fi
  text=$(zcat "$page")
  grep -q "\"morvane $version\"" <<<"$text" || fail "$program.1 does not name release $version"
  completion=$(<"$prefix/share/bash-completion/completions/$program")
  for option in $("$prefix/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*|(^| )-[a-z]\b' | tr -d ' ' | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$text" || fail "$program.1 does not describe $option"
    grep -qE -- "(^|[ '|])$option([ '|)]|$)" <<<"$completion" || fail "bash completion of $program lacks $option"
  done
done

# The completion itself, as bash runs it.
completed=$(bash -c 'source "$1"; COMP_WORDS=(morvane --ver); COMP_CWORD=1; _morvane; echo "${COMPREPLY[*]}";
  COMP_WORDS=(morvane --channel ri); COMP_CWORD=2; _morvane; echo "${COMPREPLY[*]}"' - \
  "$prefix/share/bash-completion/completions/morvane")
[[ $completed == $'--version\nright' ]] || fail "bash completion of morvane gave: $completed"

desktop=$prefix/share/applications/morvane.desktop
grep -qx 'Exec=morvane %F' "$desktop" || fail "the desktop entry does not start morvane with the files"
grep -q '^MimeType=.*audio/x-wav;.*audio/flac;' "$desktop" || fail "the desktop entry names no audio types"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
else
  echo "desktop-file-validate is not installed: the desktop entry is not validated"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/io.github.morvane.morvane.metainfo.xml" >/dev/null ||
    fail "appstreamcli rejects the metainfo"
else
  echo "appstreamcli is not installed: the metainfo is not validated"
fi

((failures == 0)) || exit 1
echo "install: every file in place and valid"
