#!/usr/bin/env bash
# Takes the README's screenshots of the windowed client: starts its own X
# server, runs build/kovra over the demo game with a script of console
# commands, and turns the engine's TGA screenshots into PNG files in
# docs/images/. Run it as `./kovra.sh shots` (or docs/shots.sh BUILD_DIR).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
OUT="$ROOT/docs/images"
WORK="$(mktemp -d)"
XPID=""
KPID=""
cleanup() {
  [ -n "$KPID" ] && kill "$KPID" 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The X server picks a free display and writes its number to a pipe.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XPID=$!
read -r -t 20 number <&3
export DISPLAY=":$number" LIBGL_ALWAYS_SOFTWARE=1

mkdir -p "$WORK/xa1" "$OUT"
ln -s "$BUILD/game/xa1/pak0.pak" "$WORK/xa1/pak0.pak"
cat >"$WORK/xa1/shots.cfg" <<'SCRIPT'
alias w10 "wait;wait;wait;wait;wait;wait;wait;wait;wait;wait"
alias w100 "w10;w10;w10;w10;w10;w10;w10;w10;w10;w10"
w10
screenshot
wait
map start
w100
w100
w100
screenshot
wait
w10
viewsize 50
crosshair 1
echo Kovra's screen with the view at half size
w10
screenshot
wait
viewsize 100
togglemenu
w10
screenshot
wait
echo shots_done
SCRIPT

"$BUILD/kovra" -window -width 640 -height 480 -nomessagebox -nosound -condebug -basedir "$WORK" +exec shots.cfg \
  </dev/null >/dev/null 2>&1 &
KPID=$!
for _ in $(seq 1 600); do
  grep -q shots_done "$WORK/xa1/kconsole.log" 2>/dev/null && break
  sleep 0.1
done
kill "$KPID" 2>/dev/null || true
wait "$KPID" 2>/dev/null || true
KPID=""

# The engine writes rows bottom first, as TGA files are by default.
names=(console game viewsize50 menu)
for i in 0 1 2 3; do
  convert -flip "$WORK/xa1/kovra0$i.tga" "$OUT/${names[$i]}.png"
  echo "wrote docs/images/${names[$i]}.png"
done
