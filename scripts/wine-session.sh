# A wine session for the Windows build's tests (sourced by windows.sh): a
# private Xvfb display for the window and a persistent wineserver, so that a
# test program starts in a tenth of a second rather than in four.

# start_wine_session PREFIX
start_wine_session() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  mkdir -p "$WINEPREFIX"
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  wine_session_xvfb=$!
  read -r display <"$fifo"
  rm -f "$fifo"
  export DISPLAY=:$display
  wineserver -p
  # The wine services start now, with no pipe of ours attached: started by a
  # test they would hold CTest's output pipe open and CTest would wait.
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1
}

stop_wine_session() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [[ -n ${wine_session_xvfb:-} ]]; then
    kill "$wine_session_xvfb" 2>/dev/null || true
    wait "$wine_session_xvfb" 2>/dev/null || true
    wine_session_xvfb=
  fi
}
