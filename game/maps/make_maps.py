#!/usr/bin/env python3
"""Writes the demo game's map sources (start, works1, works2, prism, arena).

  python3 game/maps/make_maps.py      (rewrites the .kmap files in game/maps)

The levels, in order of play:
  start   the hub: a courtyard under the sky, a pool, steps, a slope, the
          skill pads, and two exits (the works, the prism hall)
  works1  the lower works: linked doors, a copper-key door, a secret door,
          a lift, buttons feeding a counter and a relay, slime and water
  works2  the furnace: a train over lava, a push pad, a teleporter, an
          iron-key door, a hidden bridge, steam vents; ends in the finale
  prism   a hall of coloured light (map format 30); back to the hub
  arena   a deathmatch arena
"""
import os

from kmap import Map

HERE = os.path.dirname(os.path.abspath(__file__))

# Spawn flags that keep an entity out of a skill (the engine drops it while
# loading the map); skill 3 keeps everything.
NOT_SKILL0, NOT_SKILL1, NOT_SKILL2 = 256, 512, 1024
NOT_APPRENTICE = NOT_SKILL0                  # from journeyman up
MASTERS_ONLY = NOT_SKILL0 | NOT_SKILL1       # master and cinderborn
APPRENTICES_ONLY = NOT_SKILL1 | NOT_SKILL2   # an easier start (and cinderborn, which keeps all)


def doorway_wall(m, x, y0, y1, h, zhi, gap=(448, 576), tex="stone", top=128):
    """A wall across the level at x..x+16 with a doorway `gap` (y) of height `top`."""
    m.wall(x, y0, x + 16, gap[0], 0, zhi, tex)
    m.wall(x, gap[1], x + 16, y1, 0, zhi, tex)
    m.wall(x, gap[0], x + 16, gap[1], top, zhi, tex)


def lights_grid(m, x0, x1, y0, y1, z, step=256, level=300):
    x = x0
    while x <= x1:
        y = y0
        while y <= y1:
            m.light((x, y, z), level)
            y += step
        x += step


def start():
    m = Map("The Cinder Yard", 2)
    W, H, ZLO, ZHI = 1024, 768, -64, 256
    m.shell(W, H, ZLO, ZHI, sky=[(256, 128, 768, 640)])
    m.ground(W, H, ZLO, pits=[(320, 96, 576, 256, "*water1")])
    # the way on: pillars and an arch around the exit to the works
    m.wall(880, 272, 928, 320, 0, 192, "brick")
    m.wall(880, 448, 928, 496, 0, 192, "brick")
    m.wall(880, 320, 928, 448, 160, 192, "brick")
    m.brush_ent("trigger_exit", [(944, 320, 0, 1008, 448, 128, "trigger")], map="works1")
    # steps, a slope and the balcony with the way to the prism hall
    m.ramp(128, 640, 320, 768, 0, 96)
    m.box(320, 640, 0, 704, 768, 96, "step")
    m.stairs(448, 544, 576, 640, 0, 96, 6, "y")
    m.brush_ent("trigger_exit", [(640, 704, 96, 704, 768, 224, "trigger")], map="prism")
    # skill pads: apprentice, journeyman, master, cinderborn
    for i in range(4):
        x = 96 + 80 * i
        m.brush_ent("trigger_skill", [(x, 560, 0, x + 64, 624, 64, "trigger")], count=i)
        m.light((x + 32, 592, 96), 150)
    m.ent("player_start", (96, 384, 24), angle=0)
    m.ent("player_coop", (96, 320, 24), angle=0)
    m.ent("player_coop", (96, 448, 24), angle=0)
    m.ent("player_deathmatch", (600, 384, 24), angle=180)
    m.ent("player_deathmatch", (800, 160, 24), angle=135)
    m.ent("player_deathmatch", (800, 560, 24), angle=225)
    m.ent("intermission_camera", (512, 384, 180), angles="20 0 0")
    m.ent("viewthing", (200, 200, 24), angle=90)
    m.ent("ambient_water", (448, 176, 32))
    m.ent("ambient_wind", (512, 384, 200))
    m.ent("ambient_hum", (960, 384, 100))
    m.ent("light_torch", (904, 296, 200))
    m.ent("light_torch", (904, 472, 200))
    m.light((976, 384, 150), 350)
    m.light((672, 736, 200), 250)
    lights_grid(m, 128, 896, 128, 640, 200, 256, 280)
    m.light((512, 384, 240), 400, style=2)
    return m


def works1():
    m = Map("The Lower Works", 3)
    W, H, ZLO, ZHI = 2048, 1024, -64, 288
    m.shell(W, H, ZLO, ZHI, wall="brick", ceiling="rust")
    m.ground(W, H, ZLO, pits=[(640, 0, 896, 384, "*slime1"), (640, 640, 896, 1024, "*water1")])
    # room A: the start, with a closet behind a secret door in the north wall
    doorway_wall(m, 512, 0, H, 128, ZHI)
    m.wall(0, 896, 224, 912, 0, ZHI, "brick")
    m.wall(288, 896, 512, 912, 0, ZHI, "brick")
    m.wall(224, 896, 288, 912, 96, ZHI, "brick")
    m.brush_ent("door_secret", [(224, 896, 0, 288, 912, 96, "stone")], angle=90, lip=8,
                message="The stones here sound hollow.")
    m.brush_ent("trigger_secret", [(224, 944, 0, 288, 1008, 64, "trigger")])
    m.ent("item_armor_medium", (256, 976, 16))
    # the linked pair of doors into room B
    m.brush_ent("door", [(512, 448, 0, 528, 512, 128, "door")], angle=270)
    m.brush_ent("door", [(512, 512, 0, 528, 576, 128, "door")], angle=90)
    m.ent("player_start", (64, 512, 24), angle=0)
    m.ent("player_coop", (64, 448, 24), angle=0)
    m.ent("player_coop", (64, 576, 24), angle=0)
    for (x, y, a) in [(256, 300, 0), (800, 512, 180), (1300, 512, 0), (1800, 512, 180)]:
        m.ent("player_deathmatch", (x, y, 24), angle=a)
    m.brush_ent("trigger_once", [(128, 384, 0, 192, 640, 128, "trigger")],
                message="The drudges have taken the lower works.\\nClear them out.")
    m.ent("item_rivets", (300, 200, 16))
    m.ent("item_health", (300, 824, 16))
    m.ent("path_corner", (400, 200, 24), target_name="a1", target="a2")
    m.ent("path_corner", (400, 800, 24), target_name="a2", target="a1")
    m.ent("monster_drudge", (420, 640, 24), angle=180, path="a2")
    # room B: slime, a pool with an eel, a ledge with the copper key and its lift
    doorway_wall(m, 1024, 0, H, 128, ZHI)
    m.box(896, 0, 0, 1024, 192, 128, "plate")
    m.brush_ent("lift", [(896, 192, 112, 1024, 256, 128, "grate")], height=128)
    m.ent("item_key_copper", (960, 96, 144))
    m.ent("weapon_twinrivet", (580, 200, 16))
    m.ent("item_rivets", (580, 800, 16))
    m.ent("monster_drudge", (800, 512, 24), angle=180)
    m.ent("monster_gnat", (700, 200, 160), angle=90)
    m.ent("monster_eel", (768, 832, -40), angle=0)
    m.ent("item_shroud", (600, 900, 16))
    m.brush_ent("trigger_multiple", [(560, 384, 0, 640, 640, 128, "trigger")], wait=10,
                message="Slime to the south. Something swims to the north.")
    # the copper gate into room C
    m.brush_ent("door", [(1024, 448, 0, 1040, 576, 128, "copper")], angle=-1, spawn_flags=8)
    # room C: two buttons, a counter, a relay that opens the gate and its light
    doorway_wall(m, 1536, 0, H, 128, ZHI)
    m.brush_ent("button", [(1200, 0, 48, 1232, 8, 80, "+0button")], angle=270, target="count1")
    m.brush_ent("button", [(1300, 1016, 48, 1332, 1024, 80, "+0button")], angle=90, target="count1")
    m.ent("trigger_counter", (1280, 512, 64), target_name="count1", target="relay1", count=2)
    m.ent("trigger_relay", (1300, 512, 64), target_name="relay1", target="gateC", delay=1,
          message="The gate grinds open.")
    m.brush_ent("door", [(1536, 448, 0, 1552, 576, 128, "iron")], angle=-1, target_name="gateC", wait=-1)
    m.ent("light", (1480, 512, 200), light=300, style=32, target_name="gateC", spawn_flags=1)
    m.brush_ent("trigger_multiple", [(1056, 384, 0, 1120, 640, 128, "trigger")], wait=15,
                message="Two switches hold the gate.")
    m.ent("weapon_needler", (1300, 300, 16))
    m.ent("item_needles", (1300, 720, 16))
    m.ent("monster_drudge", (1400, 800, 24), angle=180)
    m.ent("monster_drudge", (1400, 200, 24), angle=180, spawn_flags=NOT_APPRENTICE)
    # room D: the last of them, a seal and the way down to the furnace
    m.ent("monster_drudge", (1800, 300, 24), angle=180)
    m.ent("monster_drudge", (1800, 720, 24), angle=180)
    m.ent("monster_gnat", (1900, 512, 180), angle=180)
    m.ent("monster_gnat", (1700, 512, 160), angle=180, spawn_flags=MASTERS_ONLY)
    m.ent("item_health", (1650, 200, 16))
    m.ent("item_health", (1650, 300, 16), spawn_flags=APPRENTICES_ONLY)
    m.ent("item_seal", (1650, 820, 16), count=1)
    m.brush_ent("trigger_exit", [(1968, 448, 0, 2048, 576, 128, "trigger")], map="works2")
    m.ent("intermission_camera", (1800, 512, 200), angles="30 180 0")
    m.ent("ambient_hum", (1280, 512, 100))
    lights_grid(m, 128, 1920, 128, 896, 220, 256, 300)
    return m


def works2():
    m = Map("The Furnace", 4)
    W, H, ZLO, ZHI = 2048, 1024, -64, 320
    m.shell(W, H, ZLO, ZHI, wall="brick", ceiling="rust", sky=[(1600, 300, 2000, 724)])
    m.ground(W, H, ZLO, pits=[(640, 0, 896, 1024, "*lava1"), (1200, 0, 1376, 1024, "*lava1"),
                              (1600, 700, 1900, 1000, "*water1")])
    # room A: the start, a teleporter across the lava
    doorway_wall(m, 512, 0, H, 128, ZHI)
    m.ent("player_start", (64, 512, 24), angle=0)
    m.ent("player_coop", (64, 448, 24), angle=0)
    m.ent("player_coop", (64, 576, 24), angle=0)
    for (x, y, a) in [(256, 700, 0), (960, 700, 180), (1450, 200, 90), (1800, 600, 180)]:
        m.ent("player_deathmatch", (x, y, 24), angle=a)
    m.ent("item_needles", (300, 200, 16))
    m.ent("item_charges", (300, 824, 16))
    m.ent("weapon_lobber", (400, 512, 16))
    m.brush_ent("trigger_teleport", [(32, 928, 0, 96, 992, 128, "trigger")], target="tp1")
    m.ent("light", (64, 960, 100), light=200, style=9)
    m.brush_ent("door", [(512, 448, 0, 528, 576, 128, "door")], angle=-1)
    # room B: a train over the lava, a push pad up to the iron key
    doorway_wall(m, 1024, 0, H, 128, ZHI)
    m.brush_ent("train", [(576, 448, 1, 704, 576, 17, "grate")], target="t1", speed=80)
    m.ent("path_corner", (576, 448, 1), target_name="t1", target="t2", wait=2)
    m.ent("path_corner", (832, 448, 1), target_name="t2", target="t1", wait=2)
    m.ent("teleport_dest", (960, 800, 8), target_name="tp1", angle=180)
    m.box(960, 32, 0, 1024, 160, 192, "plate")
    m.brush_ent("trigger_push", [(912, 32, 0, 960, 160, 160, "trigger")], angle=-1, speed=45)
    m.ent("item_key_iron", (992, 96, 208))
    m.ent("monster_gnat", (760, 300, 180), angle=90)
    m.ent("monster_gnat", (760, 720, 180), angle=270)
    m.ent("monster_gnat", (800, 512, 200), angle=180, spawn_flags=MASTERS_ONLY)
    m.ent("item_health", (300, 600, 16), spawn_flags=APPRENTICES_ONLY)
    m.ent("monster_drudge", (960, 600, 24), angle=180)
    m.brush_ent("door", [(1024, 448, 0, 1040, 576, 128, "iron")], angle=-1, spawn_flags=16)
    # room C: a hidden bridge over the second lava pit, raised by a button
    doorway_wall(m, 1536, 0, H, 128, ZHI)
    m.brush_ent("wall", [(1200, 448, -16, 1376, 576, 0, "grate")], target_name="bridge", spawn_flags=1)
    m.brush_ent("button", [(1100, 1016, 48, 1132, 1024, 80, "+0button")], angle=90, target="bridge", wait=-1)
    m.ent("weapon_ram", (1100, 200, 16))
    m.ent("item_charges", (1450, 800, 16))
    m.ent("monster_drudge", (1450, 300, 24), angle=180)
    m.ent("monster_drudge", (1450, 700, 24), angle=180)
    m.ent("monster_drudge", (1450, 512, 24), angle=180, spawn_flags=NOT_APPRENTICE)
    m.brush_ent("door", [(1536, 448, 0, 1552, 576, 128, "door")], angle=-1)
    # room D: steam vents, a pool, the last guards and the furnace's heart
    m.brush_ent("trigger_hurt", [(1700, 100, 0, 1764, 164, 96, "trigger")], dmg=10)
    m.brush_ent("trigger_hurt", [(1800, 100, 0, 1864, 164, 96, "trigger")], dmg=10)
    m.brush_ent("trigger_secret", [(1960, 40, 0, 2040, 120, 96, "trigger")], message="A warm nook out of the way.")
    m.ent("item_fury", (2000, 80, 16))
    m.ent("item_seal", (1650, 512, 16), count=2)
    m.ent("monster_eel", (1750, 850, -40), angle=0)
    m.ent("monster_drudge", (1900, 400, 24), angle=180)
    m.ent("monster_gnat", (1800, 512, 220), angle=180)
    m.brush_ent("trigger_exit", [(1968, 448, 0, 2048, 576, 128, "trigger")], map="start", count=1)
    m.ent("intermission_camera", (1700, 512, 240), angles="40 0 0")
    m.ent("light_brazier", (1950, 420, 24))
    m.ent("light_brazier", (1950, 604, 24))
    lights_grid(m, 128, 1920, 128, 896, 240, 256, 320)
    m.light((760, 512, 40), 300, style=1)
    m.light((1288, 512, 40), 300, style=1)
    return m


def prism():
    m = Map("The Prism Hall", 5)
    W, H, ZLO, ZHI = 1024, 768, -64, 256
    m.shell(W, H, ZLO, ZHI, wall="stone", ceiling="plate", sky=[(640, 256, 896, 512)])
    m.ground(W, H, ZLO, pits=[(128, 96, 384, 224, "*water1")])
    doorway_wall(m, 512, 0, H, 160, ZHI, gap=(320, 448), top=160)
    m.ent("player_start", (64, 384, 24), angle=0)
    m.ent("player_coop", (64, 320, 24), angle=0)
    m.ent("player_coop", (64, 448, 24), angle=0)
    for (x, y, a) in [(256, 600, 0), (800, 200, 90), (800, 600, 270)]:
        m.ent("player_deathmatch", (x, y, 24), angle=a)
    m.ent("item_cells", (200, 600, 16))
    m.ent("weapon_arc", (300, 384, 16))
    m.ent("item_veil", (700, 100, 16))
    m.ent("monster_drudge", (800, 600, 24), angle=180)
    m.ent("monster_gnat", (760, 384, 160), angle=180)
    m.brush_ent("trigger_exit", [(960, 320, 0, 1024, 448, 128, "trigger")], map="start")
    m.ent("intermission_camera", (512, 384, 200), angles="20 0 0")
    # coloured lights: red, green and blue in the west room, amber and violet in the east
    m.light((128, 128, 200), 350, color="1 0.2 0.2")
    m.light((128, 640, 200), 350, color="0.2 1 0.2")
    m.light((400, 384, 200), 350, color="0.3 0.4 1")
    m.light((700, 640, 200), 350, color="1 0.7 0.2")
    m.light((900, 128, 200), 350, color="0.8 0.3 1")
    m.light((768, 384, 120), 300, color="1 1 1", style=5)
    return m


def arena():
    m = Map("The Slag Pit", 6)
    W, H, ZLO, ZHI = 1024, 1024, -64, 320
    m.world_keys["light"] = "40"
    m.shell(W, H, ZLO, ZHI, wall="brick", ceiling="plate", sky=[(256, 256, 768, 768)])
    # the lava lies between the dais and the north and south spawn spots, clear of both
    m.ground(W, H, ZLO, pits=[(448, 256, 576, 352, "*lava1"), (448, 672, 576, 768, "*lava1")])
    # four pillars and a central dais with a jump pad
    for (x, y) in [(224, 224), (736, 224), (224, 736), (736, 736)]:
        m.wall(x, y, x + 64, y + 64, 0, 256, "stone")
    m.box(416, 416, 0, 608, 608, 32, "step")
    m.brush_ent("trigger_push", [(480, 480, 32, 544, 544, 96, "trigger")], angle=-1, speed=60)
    m.brush_ent("trigger_teleport", [(32, 32, 0, 96, 96, 128, "trigger")], target="arena_tp")
    m.ent("teleport_dest", (960, 960, 8), target_name="arena_tp", angle=225)
    m.ent("player_start", (400, 128, 24), angle=90)
    m.ent("player_coop", (336, 128, 24), angle=90)
    m.ent("player_coop", (464, 128, 24), angle=90)
    for (x, y, a) in [(96, 512, 0), (928, 512, 180), (512, 96, 90), (512, 928, 270)]:
        m.ent("player_deathmatch", (x, y, 24), angle=a)
    m.ent("weapon_twinrivet", (128, 128, 16))
    m.ent("weapon_needler", (896, 128, 16))
    m.ent("weapon_storm", (128, 896, 16))
    m.ent("weapon_lobber", (896, 896, 16))
    m.ent("weapon_ram", (512, 512, 48))
    m.ent("weapon_arc", (320, 512, 16))
    m.ent("item_charges", (704, 512, 16))
    m.ent("item_cells", (608, 736, 16))
    m.ent("item_needles", (352, 352, 16))
    m.ent("item_rivets", (672, 672, 16))
    m.ent("item_health", (352, 672, 16))
    m.ent("item_health", (672, 352, 16))
    m.ent("item_health", (512, 620, 48), spawn_flags=1)
    m.ent("item_armor_heavy", (160, 512, 16))
    m.ent("item_armor_light", (864, 512, 16))
    m.ent("item_fury", (512, 160, 16))
    m.ent("item_aegis", (512, 864, 16))
    m.ent("intermission_camera", (512, 512, 280), angles="60 0 0")
    lights_grid(m, 128, 896, 128, 896, 240, 256, 320)
    return m


if __name__ == "__main__":
    for name, make in [("start", start), ("works1", works1), ("works2", works2), ("prism", prism), ("arena", arena)]:
        make().save(os.path.join(HERE, name + ".kmap"))
