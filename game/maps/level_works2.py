"""works2: The Furnace.

The way down to the great furnace: the arrival gallery, the slag yard under
the night sky (a lava channel, a bridge, crates up to a hidden ledge), the
ferry hall (a ferry over a lava basin that starts when stepped on), the
catwalk hall, the gantry, the chimney (a steam jet up to the iron key's
loft, whose teleporter leads back to the yard), the iron door, the steam
corridor, the bridge hall with its control booth (a button raises the
bridge), the great furnace hall with its quench pool and a hidden nook, and
the furnace's heart, whose exit ends the game in the finale.
"""
from kmap import (Map, subtract, hollow_room, stair_run, slope, square_pillar, door_frame,
                  corner_chamfer, arch_top)
from levelkit import NOT_APPRENTICE, MASTERS_ONLY, APPRENTICES_ONLY

BRICK, BLOCK, PLATE, SOOT = "furn_brick", "furn_block", "furn_plate", "furn_soot"
FLOOR, GRATE, TRIM, STEP = "furn_floor", "furn_grate", "furn_trim", "furn_step"
GLOW, LAMP, PIPE, VENT = "furn_glow", "furn_light", "furn_pipe", "furn_vent"
LAVA, SKY, WATER = "*furn_lava", "skyfurn", "*water1"

# Open boxes (x0, y0, z0, x1, y1, z1) of the areas; rooms 16 apart share a wall.
ARRIVAL = (0, 1088, 0, 576, 1408, 224)
YARD = (592, 768, -96, 1536, 1728, 512)
LEDGE_NOOK = (1552, 1552, 96, 1712, 1696, 208)
FERRY = (592, 1744, -128, 1536, 2256, 320)
CATWALKS = (1552, 1744, -64, 2320, 2448, 384)
GANTRY = (2336, 2336, 128, 2736, 2432, 256)
GANTRY_S = (2640, 1840, 128, 2736, 2320, 256)
CHIMNEY = (2528, 1456, 0, 2848, 1824, 896)
LOFT = (2592, 1296, 320, 2784, 1440, 448)
STEAM_N = (1216, 448, 0, 1344, 752, 160)
STEAM_W = (704, 320, 0, 1344, 432, 160)
BRIDGE = (64, -256, -192, 688, 560, 320)
BOOTH = (704, -256, 128, 896, -96, 256)
FURNACE = (-128, -1040, -128, 800, -272, 448)
MOUTH = (160, -1200, 0, 512, -1056, 256)
NOOK = (-304, -752, 0, -144, -592, 128)
HEART = (816, -848, -64, 1136, -528, 320)

# Openings between the areas (each passes through the 16-unit wall between two rooms).
DOOR_AB = (572, 1184, 0, 596, 1312, 128)
DOOR_BC = (656, 1724, 0, 784, 1748, 128)
CRAWL_B = (1532, 1584, 96, 1556, 1664, 176)
DOOR_CD = (1532, 1936, 0, 1556, 2064, 128)
DOOR_DG = (2316, 2336, 128, 2340, 2432, 256)
DOOR_GG = (2640, 2316, 128, 2736, 2340, 256)
DOOR_GE = (2640, 1820, 128, 2736, 1844, 256)
DOOR_EL = (2592, 1436, 320, 2784, 1460, 448)
DOOR_IRON = (1216, 748, 0, 1344, 772, 128)
DOOR_SS = (1216, 428, 0, 1344, 452, 160)
DOOR_SJ = (684, 320, 0, 708, 432, 128)
DOOR_JI = (684, -224, 128, 708, -128, 224)
DOOR_JK = (96, -276, 0, 224, -252, 128)
MOUTH_OPEN = (192, -1060, 32, 480, -1036, 224)
DOOR_KN = (-148, -704, 0, -124, -640, 96)
DOOR_KH = (796, -752, 0, 820, -624, 128)
CUTS = [DOOR_AB, DOOR_BC, CRAWL_B, DOOR_CD, DOOR_DG, DOOR_GG, DOOR_GE, DOOR_EL, DOOR_IRON, DOOR_SS,
        DOOR_SJ, DOOR_JI, DOOR_JK, MOUTH_OPEN, DOOR_KN, DOOR_KH]


def ground(m, room, top, pits=(), tex=FLOOR):
    """Solid ground in `room` from its floor up to `top`, but for the pits
    (x0, y0, x1, y1, liquid, liquid top)."""
    x0, y0, z0, x1, y1, _ = room
    for r in subtract((x0, y0, x1, y1), [p[:4] for p in pits]):
        m.box(r[0], r[1], z0, r[2], r[3], top, tex)
    for p in pits:
        if p[4]:
            m.box(p[0], p[1], z0, p[2], p[3], p[5], p[4])


def lava_light(m, pos, level=260, style=1):
    m.light(pos, level, style=style)


def build():
    m = Map("The Furnace", 4)
    C = CUTS

    # --- the arrival gallery: where the lift from the works came down -----------
    hollow_room(m, ARRIVAL, BRICK, FLOOR, SOOT, C)
    m.area("the arrival gallery", (288, 1248, 64))
    for x in (96, 224, 352, 480):
        square_pillar(m, x, 1112, 32, 0, 224, BLOCK, TRIM)
        square_pillar(m, x, 1384, 32, 0, 224, BLOCK, TRIM)
    m.box(0, 1088, 192, 576, 1120, 224, TRIM)          # a beam along each long wall
    m.box(0, 1376, 192, 576, 1408, 224, TRIM)
    corner_chamfer(m, 0, 1088, 48, 0, 224, "sw", BLOCK)
    corner_chamfer(m, 0, 1408, 48, 0, 224, "nw", BLOCK)
    m.box(0, 1200, 0, 16, 1296, 128, PLATE)             # the shut lift gate behind the start
    m.box(0, 1208, 96, 8, 1288, 112, LAMP)
    door_frame(m, DOOR_AB, "x", TRIM)
    m.ent("player_start", (64, 1248, 24), angle=0)
    m.ent("player_coop", (64, 1184, 24), angle=0)
    m.ent("player_coop", (64, 1312, 24), angle=0)
    m.ent("weapon_lobber", (300, 1248, 16))
    m.ent("item_charges", (480, 1160, 16))
    m.ent("item_health", (480, 1336, 16), spawn_flags=APPRENTICES_ONLY)
    m.ent("light_brazier", (160, 1160, 0))
    m.ent("light_brazier", (160, 1336, 0))
    m.ent("light_brazier", (416, 1160, 0))
    m.ent("light_brazier", (416, 1336, 0))
    m.light((288, 1248, 180), 260)
    m.light((24, 1248, 104), 120, style=9)                   # the lift's lamp, blinking
    m.ent("monster_drudge", (520, 1200, 24), angle=180, spawn_flags=NOT_APPRENTICE)
    m.brush_ent("door", [(576, 1184, 0, 592, 1312, 128, "furn_door")], angle=-1)

    # --- the slag yard: open to the night, a lava channel and a bridge ---------------
    hollow_room(m, YARD, BLOCK, FLOOR, SOOT, C, sky=SKY)
    m.area("the slag yard", (800, 1248, 64))
    m.area("the yard's east side", (1300, 1000, 64))
    ground(m, YARD, 0, [(992, 768, 1120, 1728, LAVA, -40)])
    m.box(992, 1184, -32, 1120, 1312, 0, GRATE)        # the bridge
    m.box(992, 1176, 0, 1120, 1184, 40, PLATE)          # and its rails
    m.box(992, 1312, 0, 1120, 1320, 40, PLATE)
    for y in (1184, 1312):
        square_pillar(m, 976, y + (-8 if y == 1184 else 8), 24, 0, 72, PLATE)
        square_pillar(m, 1136, y + (-8 if y == 1184 else 8), 24, 0, 72, PLATE)
    slope(m, 592, 768, 800, 992, 96, 0, "+x", BLOCK, base=0)   # a slag heap against the wall
    slope(m, 592, 992, 720, 1120, 48, 0, "+y", BLOCK, base=0)
    m.box(592, 768, 0, 656, 992, 96, BLOCK)
    # the east side: a ledge in the far corner, reached only over the crates
    m.box(1280, 1472, 0, 1536, 1728, 96, BLOCK)
    m.box(1280, 1464, 96, 1536, 1472, 104, TRIM)
    m.box(1216, 1344, 0, 1280, 1408, 36, PLATE)
    m.box(1216, 1408, 0, 1280, 1472, 72, PLATE)
    door_frame(m, DOOR_BC, "y", TRIM)
    door_frame(m, DOOR_IRON, "y", TRIM)
    arch_top(m, DOOR_BC, "y", BLOCK, 24)
    for (x, y) in ((640, 1680), (1488, 816), (640, 816)):
        square_pillar(m, x, y, 48, 0, 320, BLOCK, TRIM)
    # the yard's walls: brick above a brass band, buttresses up to it
    x0, y0, _, x1, y1, _ = YARD
    for (a, b, c, d) in ((x0, y0, x1, y0 + 8), (x0, y1 - 8, x1, y1), (x0, y0, x0 + 8, y1), (x1 - 8, y0, x1, y1)):
        m.box(a, b, 240, c, d, 256, TRIM)
        m.box(a, b, 256, c, d, 512, BRICK)
    for (x, y) in ((880, 1712), (1200, 1712), (880, 784), (1440, 784), (1520, 1020), (1520, 1300)):
        square_pillar(m, x, y, 32, 0, 240, BRICK, TRIM)
    m.light((592 + 24, 1248, 300), 200)
    for y in (900, 1120, 1400, 1640):
        lava_light(m, (1056, y, 40), 280, 3)
    for (x, y) in ((800, 1000), (800, 1500), (1320, 1400), (1320, 1000)):
        m.light((x, y, 440), 500)                       # the night glow over the yard
    m.light((800, 1000, 220), 280)
    m.light((800, 1500, 220), 280)
    m.light((1320, 1000, 200), 260)
    m.light((1400, 1560, 200), 220, style=6)
    m.ent("light_torch", (1280, 784, 112))
    m.ent("monster_drudge", (860, 1500, 24), angle=270)
    m.ent("monster_drudge", (860, 900, 24), angle=90, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_drudge", (1300, 1150, 24), angle=180)
    m.ent("monster_drudge", (1400, 900, 24), angle=90, spawn_flags=MASTERS_ONLY)
    m.ent("monster_gnat", (1056, 1000, 160), angle=180)
    m.ent("monster_gnat", (1056, 1560, 200), angle=180, spawn_flags=NOT_APPRENTICE)
    m.ent("item_needles", (720, 1600, 16))
    m.ent("weapon_needler", (780, 1100, 16))
    m.ent("item_health", (1460, 1260, 16))
    for (x, y, a) in [(800, 1300, 0), (1400, 1100, 180)]:
        m.ent("player_deathmatch", (x, y, 24), angle=a)

    # the crawl behind the ledge
    hollow_room(m, LEDGE_NOOK, BRICK, FLOOR, SOOT, C)
    m.area("the ledge nook", (1630, 1624, 140))
    m.brush_ent("trigger_secret", [(1568, 1568, 96, 1696, 1680, 160, "trigger")],
                message="A dry nook above the slag.")
    m.ent("item_armor_medium", (1660, 1624, 112))
    m.ent("item_charges", (1600, 1580, 112))
    m.light((1630, 1624, 190), 160, style=5)

    # --- the ferry hall: a lava basin and the ferry over it ---------------------------
    hollow_room(m, FERRY, BRICK, FLOOR, SOOT, C)
    m.area("the ferry hall", (700, 2000, 64))
    m.area("the ferry landing", (1420, 2000, 64))
    ground(m, FERRY, 0, [(832, 1744, 1296, 2256, LAVA, -56)])
    m.box(816, 1744, -128, 832, 2256, 8, TRIM)         # the basin's lips
    m.box(1296, 1744, -128, 1312, 2256, 8, TRIM)
    for x in (960, 1168):
        for y in (1800, 2200):
            square_pillar(m, x, y, 48, -128, 320, BLOCK, TRIM)
    m.box(592, 1744, 256, 1536, 1776, 320, PLATE)      # girders under the roof
    m.box(592, 2224, 256, 1536, 2256, 320, PLATE)
    for x in (832, 1064, 1296):
        m.box(x - 16, 1744, 272, x + 16, 2256, 320, PLATE)
    door_frame(m, DOOR_CD, "x", TRIM)
    m.brush_ent("train", [(832, 1936, -16, 960, 2064, 0, GRATE)], target="ferry1", target_name="ferry", speed=80)
    m.ent("path_corner", (832, 1936, -16), target_name="ferry1", target="ferry2", wait=3)
    m.ent("path_corner", (1168, 1936, -16), target_name="ferry2", target="ferry1", wait=3)
    m.brush_ent("trigger_once", [(848, 1952, 0, 944, 2048, 64, "trigger")], target="ferry",
                message="The ferry shudders and starts across.")
    for y in (1850, 2150):
        lava_light(m, (1064, y, -20), 300, 1)
    lava_light(m, (1064, 2000, 100), 240, 3)
    m.light((700, 2000, 200), 240)
    m.light((1420, 2000, 200), 240)
    for x in (700, 1420):
        for y in (1744, 2240):
            m.box(x - 16, y, 176, x + 16, y + 16, 208, LAMP)
            m.light((x, y + (40 if y < 2000 else -24), 192), 180)
    m.ent("light_brazier", (640, 1800, 0))
    m.ent("light_brazier", (1490, 2200, 0))
    m.ent("monster_gnat", (1000, 1850, 140), angle=270)
    m.ent("monster_gnat", (1120, 2150, 160), angle=90)
    m.ent("monster_gnat", (1064, 2000, 220), angle=180, spawn_flags=MASTERS_ONLY)
    m.ent("monster_drudge", (1420, 2120, 24), angle=180)
    m.ent("item_rivets", (640, 2200, 16))

    # --- the catwalk hall: a lava pool below, a catwalk along the north wall ----------
    hollow_room(m, CATWALKS, PLATE, FLOOR, SOOT, C)
    m.area("the catwalk hall", (1900, 1850, 64))
    m.area("the catwalk", (2000, 2384, 190))
    ground(m, CATWALKS, 0, [(1808, 1936, 2064, 2256, LAVA, -24)])
    m.box(1800, 1928, 0, 2072, 1936, 16, TRIM)         # the pool's kerb
    m.box(1800, 2256, 0, 2072, 2264, 16, TRIM)
    m.box(1800, 1936, 0, 1808, 2256, 16, TRIM)
    m.box(2064, 1936, 0, 2072, 2256, 16, TRIM)
    stair_run(m, 1552, 2064, 1680, 2320, 0, 128, 8, "+y", STEP)
    m.box(1552, 2320, 112, 2320, 2448, 128, GRATE)     # the catwalk
    m.box(1680, 2320, 128, 2320, 2326, 168, PLATE)      # its rail
    for x in (1808, 2064):
        square_pillar(m, x, 2384, 32, 0, 112, PIPE)
    m.box(1552, 1744, 0, 2320, 1760, 384, PIPE)         # pipes along the south wall
    for x in (1700, 2200):
        square_pillar(m, x, 1900, 48, 0, 384, BLOCK, TRIM)
    door_frame(m, DOOR_DG, "x", TRIM)
    for x in (1880, 2000):
        lava_light(m, (x, 2096, 30), 300, 1)
    m.light((1620, 1880, 200), 220)
    m.light((1900, 2384, 220), 220)
    m.light((2200, 2384, 220), 220, style=10)
    m.light((1620, 2384, 220), 200)
    m.box(1952, 2446, 160, 2016, 2448, 192, LAMP)
    m.ent("monster_drudge", (2200, 2100, 24), angle=180)
    m.ent("monster_drudge", (1700, 2200, 24), angle=270, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_drudge", (2250, 2420, 152), angle=180)
    m.ent("monster_gnat", (1936, 2096, 200), angle=180)
    m.ent("monster_gnat", (2150, 2000, 250), angle=180, spawn_flags=NOT_APPRENTICE)
    m.ent("item_needles", (2250, 1850, 16))
    m.ent("item_health", (1620, 2400, 136))
    m.ent("player_deathmatch", (2200, 1850, 24), angle=90)

    # --- the gantry: a bending corridor out to the chimney ---------------------------
    hollow_room(m, GANTRY, PLATE, GRATE, SOOT, C)
    hollow_room(m, GANTRY_S, PLATE, GRATE, SOOT, C)
    m.area("the gantry", (2500, 2384, 180))
    for x in (2432, 2560):
        m.box(x, 2336, 128, x + 16, 2432, 144, TRIM)
        m.box(x, 2336, 240, x + 16, 2432, 256, TRIM)
    m.box(2640, 2000, 240, 2736, 2016, 256, TRIM)
    m.box(2640, 2160, 240, 2736, 2176, 256, TRIM)
    corner_chamfer(m, 2736, 2432, 40, 128, 256, "ne", PLATE)
    # caged lamps hung from the gantry's roof, one of them failing
    for (x, y, style) in ((2400, 2384, 10), (2560, 2384, 0), (2688, 2384, 0), (2688, 2240, 0), (2688, 2080, 6),
                          (2688, 1920, 0)):
        m.box(x - 12, y - 12, 244, x + 12, y + 12, 256, LAMP)
        m.light((x, y, 228), 220, style=style)
    m.ent("monster_drudge", (2800, 1760, 152), angle=180, spawn_flags=NOT_APPRENTICE)
    m.ent("item_rivets", (2688, 1900, 144))

    # --- the chimney: a tall shaft under the sky, the steam jet up to the loft --------
    hollow_room(m, CHIMNEY, BRICK, FLOOR, SOOT, C, sky=SKY)
    m.area("the chimney", (2688, 1640, 64))
    m.box(2528, 1696, 0, 2848, 1824, 128, BLOCK)       # the balcony
    m.box(2624, 1688, 128, 2848, 1696, 160, TRIM)       # its rail
    stair_run(m, 2528, 1568, 2624, 1696, 0, 128, 8, "+y", STEP)
    m.box(2528, 1456, 0, 2848, 1520, 304, BLOCK)       # the loft's ledge, its face flush
    m.box(2528, 1456, 304, 2848, 1520, 320, TRIM)       # for the rider of the jet
    m.box(2656, 1456, 0, 2752, 1520, 288, PIPE)
    m.box(2656, 1520, 0, 2752, 1584, 2, VENT)          # the jet's grate
    for z in (400, 560, 720):                           # soot rings up the shaft
        m.box(2528, 1456, z, 2848, 1464, z + 16, TRIM)
        m.box(2528, 1816, z, 2848, 1824, z + 16, TRIM)
    m.brush_ent("trigger_push", [(2656, 1520, 2, 2752, 1584, 288, "trigger")], angle=-1, speed=50)
    m.light((2704, 1552, 60), 240, style=2)
    m.light((2688, 1640, 300), 280)
    m.light((2688, 1640, 600), 240)
    m.light((2576, 1760, 220), 200)
    m.ent("monster_gnat", (2688, 1620, 400), angle=90)
    m.ent("monster_gnat", (2760, 1700, 500), angle=180, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_drudge", (2780, 1620, 24), angle=180)
    m.ent("item_health", (2780, 1760, 152), spawn_flags=APPRENTICES_ONLY)
    m.ent("player_deathmatch", (2780, 1620, 24), angle=90)

    # the loft: the iron key, and a teleporter back down to the yard
    hollow_room(m, LOFT, BRICK, FLOOR, SOOT, C)
    m.area("the key loft", (2688, 1380, 360))
    m.ent("item_key_iron", (2740, 1368, 344))
    m.box(2592, 1296, 320, 2648, 1440, 322, GLOW)
    m.brush_ent("trigger_teleport", [(2592, 1296, 322, 2648, 1440, 448, "trigger")], target="tp_yard")
    m.ent("teleport_dest", (1280, 960, 24), target_name="tp_yard", angle=270)
    m.light((2620, 1368, 360), 200, style=11)
    m.light((2688, 1420, 420), 160)
    m.ent("monster_drudge", (2620, 1320, 344), angle=0, spawn_flags=MASTERS_ONLY)

    # --- behind the iron door: the steam corridor ------------------------------------
    m.brush_ent("door", [(1216, 752, 0, 1344, 768, 128, "iron")], angle=-1, spawn_flags=16)
    hollow_room(m, STEAM_N, PIPE, FLOOR, SOOT, C)
    hollow_room(m, STEAM_W, PIPE, FLOOR, SOOT, C)
    m.area("the steam corridor", (1000, 376, 64))
    for (x0, y0, y1) in ((880, 320, 376), (1040, 376, 432), (1200, 320, 376)):
        m.box(x0, y0, 0, x0 + 64, y1, 2, VENT)
        m.brush_ent("trigger_hurt", [(x0, y0, 2, x0 + 64, y1, 96, "trigger")], dmg=10)
        m.light((x0 + 32, (y0 + y1) / 2, 24), 140, style=4)
    for x in (800, 960, 1120, 1280):
        m.box(x, 320, 144, x + 16, 432, 160, TRIM)
    m.light((1280, 600, 130), 200, style=10)
    m.light((760, 376, 130), 180)
    for x in (880, 1040, 1200):
        m.light((x, 376, 130), 160)
    m.light((1280, 700, 130), 160)
    m.ent("monster_drudge", (1320, 600, 24), angle=90)
    m.ent("monster_drudge", (780, 340, 24), angle=0, spawn_flags=NOT_APPRENTICE)
    m.ent("item_charges", (1280, 480, 16))

    # --- the bridge hall: a lava pit, the bridge hidden below, the booth above --------
    hollow_room(m, BRIDGE, BLOCK, FLOOR, SOOT, C)
    m.area("the bridge hall", (600, 376, 64))
    m.area("the far side", (150, 100, 64))
    ground(m, BRIDGE, 0, [(240, -256, 528, 560, LAVA, -120)])
    m.box(224, -256, -192, 240, 560, 8, TRIM)
    m.box(528, -256, -192, 544, 560, 8, TRIM)
    stair_run(m, 560, -96, 688, 160, 0, 128, 8, "-y", STEP)
    m.box(528, -256, 0, 688, -96, 128, BLOCK)          # the booth's ledge
    m.box(528, -96, 128, 560, 160, 168, TRIM)           # a rail beside the stairs
    m.brush_ent("wall", [(240, 320, -16, 528, 432, 0, GRATE)], target_name="bridge", spawn_flags=1)
    for y in (-200, 100, 480):
        lava_light(m, (384, y, -60), 320, 1)
    m.light((600, 460, 200), 220)
    m.light((150, -100, 200), 240)
    m.light((150, 460, 200), 220, style=3)
    m.box(62, 352, 64, 64, 400, 112, LAMP)
    for (x, y) in ((120, 520), (120, -200)):
        square_pillar(m, x, y, 48, 0, 320, BLOCK, TRIM)
    m.ent("monster_gnat", (384, 100, 120), angle=0)
    m.ent("monster_gnat", (384, 400, 200), angle=0, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_drudge", (100, 100, 24), angle=0)
    m.ent("weapon_ram", (150, -120, 16))
    m.ent("player_deathmatch", (150, 300, 24), angle=0)

    # the control booth: the bridge's button
    hollow_room(m, BOOTH, PLATE, FLOOR, SOOT, C)
    m.area("the control booth", (800, -176, 160))
    m.brush_ent("button", [(888, -200, 152, 896, -152, 200, "+0button")], angle=0, target="bridge", wait=-1,
                message="Somewhere below, a bridge rises.")
    m.box(704, -256, 128, 896, -240, 176, PIPE)          # the desk of gauges
    m.box(872, -248, 200, 896, -104, 208, TRIM)
    m.box(880, -120, 200, 896, -104, 240, LAMP)
    m.light((800, -176, 220), 180, style=7)
    m.ent("monster_drudge", (820, -130, 152), angle=180, spawn_flags=NOT_APPRENTICE)
    m.ent("item_cells", (760, -196, 144))

    # --- the great furnace hall: pillars, the furnace mouth, a quench pool -----------
    hollow_room(m, FURNACE, BLOCK, FLOOR, SOOT, C)
    m.area("the great furnace", (330, -600, 64))
    ground(m, FURNACE, 0, [(480, -976, 736, -720, WATER, -16)])
    m.box(472, -984, 0, 744, -976, 16, TRIM)
    m.box(472, -720, 0, 744, -712, 16, TRIM)
    m.box(472, -976, 0, 480, -720, 16, TRIM)
    m.box(736, -976, 0, 744, -720, 16, TRIM)
    for x in (32, 288, 544):
        for y in (-400, -720):
            if (x, y) != (544, -720):
                square_pillar(m, x, y, 64, 0, 448, BRICK, TRIM)
    m.box(-128, -1040, 416, 800, -1008, 448, PLATE)
    m.box(-128, -304, 416, 800, -272, 448, PLATE)
    for x in (160, 416, 672):
        m.box(x - 16, -1040, 400, x + 16, -272, 448, PLATE)
    corner_chamfer(m, -128, -1040, 96, 0, 448, "sw", BRICK)
    corner_chamfer(m, 800, -272, 96, 0, 448, "ne", BRICK)
    door_frame(m, DOOR_JK, "y", TRIM)
    door_frame(m, DOOR_KH, "x", TRIM)
    arch_top(m, DOOR_KH, "x", BLOCK, 24)
    m.box(192, -1040, 0, 480, -1032, 40, TRIM)           # the mouth's sill
    hollow_room(m, MOUTH, GLOW, GLOW, GLOW, C)
    m.area("the furnace mouth", (336, -1120, 64))
    m.box(160, -1200, 0, 512, -1056, 20, LAVA)
    m.light((336, -1120, 120), 400, style=1)
    m.light((336, -1000, 60), 300, style=3)
    m.ent("light_brazier", (100, -330, 0))
    m.ent("light_brazier", (700, -330, 0))
    for (x, y) in ((-40, -480), (160, -860), (420, -700), (680, -420), (40, -760)):
        m.light((x, y, 180), 300)
    m.light((160, -560, 260), 260)
    m.light((416, -560, 260), 240, style=5)
    m.light((608, -850, 200), 220)
    m.light((-60, -900, 200), 200, style=6)
    m.ent("monster_eel", (560, -850, -80), angle=0)
    m.ent("monster_eel", (660, -800, -80), angle=180, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_gnat", (300, -850, 260), angle=90)
    m.ent("monster_gnat", (600, -500, 300), angle=180, spawn_flags=MASTERS_ONLY)
    m.ent("monster_drudge", (-40, -600, 24), angle=0)
    m.ent("monster_drudge", (700, -600, 24), angle=180)
    m.ent("item_armor_light", (160, -900, 16))
    m.ent("item_charges", (416, -340, 16))
    m.ent("item_health", (-60, -340, 16))
    m.ent("player_deathmatch", (416, -900, 24), angle=90)

    # the nook behind the hall's west wall
    hollow_room(m, NOOK, BRICK, FLOOR, SOOT, C)
    m.area("the warm nook", (-224, -672, 64))
    m.brush_ent("door_secret", [(-144, -704, 0, -128, -640, 96, BLOCK)], angle=180, lip=8,
                message="The bricks here are warm to the touch.")
    m.brush_ent("trigger_secret", [(-288, -736, 0, -176, -608, 64, "trigger")], message="A warm nook out of the way.")
    m.ent("item_fury", (-240, -672, 16))
    m.ent("item_health", (-240, -620, 16), spawn_flags=1)
    m.light((-224, -672, 100), 150, style=5)

    # --- the furnace's heart: the core in its lava ring, and the way out -------------
    hollow_room(m, HEART, BRICK, FLOOR, SOOT, C)
    m.area("the furnace's heart", (960, -560, 64))
    ground(m, HEART, 0, [(880, -784, 1040, -592, LAVA, -16)])
    corner_chamfer(m, 816, -848, 48, -64, 320, "sw", BLOCK)
    corner_chamfer(m, 816, -528, 48, -64, 320, "nw", BLOCK)
    corner_chamfer(m, 1136, -848, 48, -64, 320, "se", BLOCK)
    corner_chamfer(m, 1136, -528, 48, -64, 320, "ne", BLOCK)
    m.box(928, -720, -64, 992, -656, 320, GLOW)         # the core
    m.box(920, -728, 288, 1000, -648, 320, TRIM)
    m.ent("item_seal", (1090, -688, 16), count=2)
    m.brush_ent("trigger_exit", [(1072, -752, 0, 1136, -624, 128, "trigger")], map="start", count=1)
    m.ent("intermission_camera", (420, -320, 300), angles="25 -95 0")  # over the great hall
    m.light((1016, -688, 160), 240, style=1)
    m.light((904, -688, 160), 240, style=1)
    m.light((960, -610, 220), 260, style=11)
    m.light((960, -766, 220), 260, style=11)
    m.light((960, -560, 100), 220, style=1)
    m.light((960, -816, 100), 220, style=1)
    m.ent("monster_gnat", (960, -800, 200), angle=90)
    m.ent("monster_drudge", (1090, -800, 24), angle=90)

    # a last guard of the great hall, looking down the hall to the north
    m.ent("monster_drudge", (160, -800, 24), angle=90)
    # The furnace's lamps and glows burn brighter than the works' tubes.
    for (e, _) in m.entities:
        if e["class_name"] == "light":
            e["light"] = str(int(int(e["light"]) * 1.5))
    return m
