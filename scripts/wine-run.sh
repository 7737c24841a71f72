#!/usr/bin/env bash
# Runs a Windows program under wine in Morvane's own wine prefix (made on
# first use, without the Mono and Gecko prompts); the Windows build's CTest
# runs every test program through it.
export WINEPREFIX=${WINEPREFIX:-${MORVANE_WINDOWS_CACHE:-/var/cache/morvane-windows}/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
