#!/usr/bin/env python3
"""Writes the demo game's map sources, one script per
level (level_NAME.py; shared helpers in kmap.py and levelkit.py).

  python3 game/maps/make_maps.py [NAME...]   (rewrites the .kmap files in game/maps)

The levels, in order of play:
  start   the hub: the foundry's halls round a yard under the sky, the
          skill pads, a gate to the works held by two levers, the copper
          and iron doors, two secrets, and two exits (the works, the prism hall)
  works1  the flooded works: pump room, slime hall, flooded tanks, a lift to
          the copper key, a gantry, the copper gate, two switches feeding a
          counter and a relay, an open yard with a reservoir, two secrets
  works2  the furnace: a yard under the sky, a ferry over lava, catwalks, a
          chimney with a steam jet up to the iron key, a teleporter, the
          iron-key door, steam vents, a bridge raised from a control booth,
          the great furnace hall; ends in the finale
  prism   a hall of coloured light (map format 30): a nave, galleries,
          coloured alcoves and a crystal; back to the hub
  arena   a deathmatch arena: a ring of rooms on four heights round a pit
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
