#!/bin/sh
# Records the title demos by playing the game: each demoN.cfg drives a client
# (console commands and waits) that records itself, in a small window on a
# private X server, so that the build needs no display of its own.
#
#   record.sh KOVRA STAGE_DIR WORK_DIR OUT_DIR SCRIPT...
#
# The client reads the game's files loose from the stage folder; what it
# writes (the demo, its console log, its configuration) goes to a game folder
# of its own under WORK_DIR. Finished demos are copied into OUT_DIR.
set -eu
kovra=$1 stage=$(cd "$2" && pwd) work=$3 out=$4
shift 4

command -v Xvfb >/dev/null 2>&1 || { echo "record.sh: Xvfb is needed to record the demos" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/base" "$out"
ln -s "$stage" "$work/base/xa1"

# Xvfb picks a free display itself and writes its number to the file.
Xvfb -displayfd 5 -screen 0 640x480x24 -nolisten tcp -noreset 5>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
tries=0
while [ ! -s "$work/display" ]; do
  tries=$((tries + 1))
  [ $tries -le 200 ] || { echo "record.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
display=:$(head -n 1 "$work/display")

# All demos at once, each in its own game folder.
pids=""
for script in "$@"; do
  name=$(basename "$script" .cfg)
  mkdir -p "$work/base/$name"
  cp "$script" "$work/base/$name/record.cfg"
  DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy timeout 300 \
    "$kovra" -basedir "$work/base" -game "$name" -window -width 320 -height 240 -nosound -nocdaudio \
    -noudp -noipx -nomessagebox -condebug +exec record.cfg >"$work/$name.out" 2>&1 &
  pids="$pids $!"
done
failed=0
for pid in $pids; do wait "$pid" || failed=1; done
for script in "$@"; do
  name=$(basename "$script" .cfg)
  demo="$work/base/$name/$name.dem"
  if [ $failed -ne 0 ] || [ ! -s "$demo" ] || ! grep -q "Completed demo" "$work/base/$name/kconsole.log"; then
    echo "record.sh: $name was not recorded; the client said:" >&2
    cat "$work/$name.out" "$work/base/$name/kconsole.log" >&2 2>/dev/null || true
    exit 1
  fi
  cp "$demo" "$out/$name.dem"
done
