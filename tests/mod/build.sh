#!/bin/bash
# Builds this mod with the tools, in the folder it is run in (a copy of this
# one): S is the source tree, B the build folder, G the built base game.
set -e
G=${G:-$B/game}
mkdir -p base/mygame pack/maps pack/sound/mygame pack/gfx
ln -sfn "$G/xa1" base/xa1

# The program: the base game's sources in their order, then the mod's.
progs=""
for f in defs subs combat world player weapons items movers triggers ai monsters rules viewthing; do
  progs="$progs $S/game/progs/$f.ks"
done
"$B/kovc" -o pack/progs.dat $progs src/*.ks

"$B/kovsnd" --rate 11025 src/hum.wav pack/sound/mygame/hum.wav
# The pause plaque of the base game, replaced.
"$B/kovimg" pic src/plaque.png pack/gfx/pause.lmp

"$B/kovmap" --program pack/progs.dat --textures "$G/art/demo/textures" \
  -o pack/maps/blobworks.bsp src/maps/blobworks.kmap

"$B/kovpak" build base/mygame/pak0.pak pack
