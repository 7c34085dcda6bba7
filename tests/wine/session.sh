#!/usr/bin/env bash
# Source this file to get a Windows session for tests and demos: a private
# Wine prefix in the build tree, an X display (Xvfb unless one is given) and
# a persistent wine server. `wine_session_end` stops what it started.
#   wine_session_begin BUILD_DIR [--use-display]

wine_session_begin() {
  local build_dir="$1" use_display="${2:-}"
  export WINEPREFIX="$build_dir/wine-prefix"
  export WINEDEBUG=-all
  # Windows takes the user's language from these: the tests expect English
  # unless they name another locale themselves.
  export LANG=C.UTF-8
  unset LC_ALL LC_MESSAGES LANGUAGE
  WINE_SESSION_XVFB_PID=""
  if [ "$use_display" != "--use-display" ] || [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 91 140); do
      # A lock and socket whose server is gone (a session that was killed)
      # are stale: the display is free again.
      local holder=""
      [ -f "/tmp/.X$n-lock" ] && holder="$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock" || true)"
      if [ -n "$holder" ] && [ ! -d "/proc/$holder" ]; then
        rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n" 2>/dev/null || true
      fi
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      WINE_SESSION_XVFB_PID=$!
      export DISPLAY=":$n"
      break
    done
    local deadline=$((SECONDS + 20))
    until xdpyinfo >/dev/null 2>&1; do
      if [ $SECONDS -ge $deadline ]; then echo "session: Xvfb did not start" >&2; return 1; fi
      sleep 0.1
    done
  fi
  # Boot the prefix with the display set and every stream detached: a first
  # wine that inherits CTest's pipe would keep it open for ever.
  if [ ! -f "$WINEPREFIX/.prepared" ]; then
    mkdir -p "$WINEPREFIX"
    wine wineboot -i </dev/null >/dev/null 2>&1
    # Without a window manager a managed window takes 2 s to be destroyed.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    # A crash must end the process, not wait in a dialog nobody answers.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    # Let the short-lived server write the registry to disk before the
    # persistent one takes over.
    wineserver -w
    touch "$WINEPREFIX/.prepared"
  fi
  wineserver -p </dev/null >/dev/null 2>&1 &
  wine wineboot </dev/null >/dev/null 2>&1
}

wine_session_end() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${WINE_SESSION_XVFB_PID:-}" ]; then
    kill "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
    wait "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
  fi
}
