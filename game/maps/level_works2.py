"""works2: The Furnace."""
from kmap import Map
from levelkit import doorway_wall, lights_grid, NOT_APPRENTICE, MASTERS_ONLY, APPRENTICES_ONLY


def build():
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
