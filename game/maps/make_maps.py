#!/usr/bin/env python3
"""Writes the demo game's map sources, one script per
level (level_NAME.py; shared helpers in kmap.py and levelkit.py).

  python3 game/maps/make_maps.py [NAME...]   (rewrites the .kmap files in game/maps)

The levels, in order of play:
  start   the hub: a courtyard under the sky, a pool, steps, a slope, the
          skill pads, and two exits (the works, the prism hall)
  works1  the flooded works: pump room, slime hall, flooded tanks, a lift to
          the copper key, a gantry, the copper gate, two switches feeding a
          counter and a relay, an open yard with a reservoir, two secrets
  works2  the furnace: a train over lava, a push pad, a teleporter, an
          iron-key door, a hidden bridge, steam vents; ends in the finale
  prism   a hall of coloured light (map format 30); back to the hub
  arena   a deathmatch arena
"""
import importlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

LEVELS = ["start", "works1", "works2", "prism", "arena"]

if __name__ == "__main__":
    sys.path.insert(0, HERE)
    for name in sys.argv[1:] or LEVELS:
        importlib.import_module("level_" + name).build().save(os.path.join(HERE, name + ".kmap"))
