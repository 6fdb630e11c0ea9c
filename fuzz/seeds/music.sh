#!/usr/bin/env bash
# Seeds for the sound-file decoder: the demo game's shortest music track (Ogg
# Vorbis, made by kovart) and the engine's own WAV files from the stage.
# Usage: music.sh BUILD_DIR OUT_DIR
set -euo pipefail
build="$1" out="$2"
stage="$build/game/stage"
[ -f "$stage/music/track04.ogg" ] && cp "$stage/music/track04.ogg" "$out/"
[ -f "$stage/sound/misc/talk.wav" ] && cp "$stage/sound/misc/talk.wav" "$out/"
[ -f "$stage/sound/ambience/water1.wav" ] && cp "$stage/sound/ambience/water1.wav" "$out/"
exit 0
