"""start: The Cinder Yard, the hub of the foundry's halls.

The gatehouse holds the skill pads and the stair up to the prism hall. The
way to the works runs out through the yard under the sky: its gate is held
shut by two levers, one in the pump room under the halls, one in the office
above the smelter. Up through the colonnade and the archive, down the stair
well into the flooded cistern (the copper key lies past its channel), through
the pump room and up its lift into the smelter, through the copper door, up
to the office and over the catwalk back into the yard, where the gate stands
open. Past it the loading dock, the iron key up in the weigh house, and the
iron door to the works stair. Secrets: an alcove behind the colonnade, a nook off the archive's
gallery (both doors open to a shot).
"""
from kmap import Map
from levelkit import lights_grid, NOT_APPRENTICE, MASTERS_ONLY, APPRENTICES_ONLY


def frame(m, x0, y0, x1, y1, z0, z1, tex="hall_trim", w=8):
    """Jambs and a lintel of `tex` standing out 4 units round an opening
    (x0, y0)-(x1, y1) from z0 to z1 (thin in the axis one walks through)."""
    if (x1 - x0) >= (y1 - y0):
        m.box(x0 - w, y0 - 4, z0, x0, y1 + 4, z1 + w, tex)
        m.box(x1, y0 - 4, z0, x1 + w, y1 + 4, z1 + w, tex)
        m.box(x0, y0 - 4, z1, x1, y1 + 4, z1 + w, tex)
    else:
        m.box(x0 - 4, y0 - w, z0, x1 + 4, y0, z1 + w, tex)
        m.box(x0 - 4, y1, z0, x1 + 4, y1 + w, z1 + w, tex)
        m.box(x0 - 4, y0, z1, x1 + 4, y1, z1 + w, tex)


def doorway(m, x0, y0, x1, y1, z0, z1, arch=0, tex="hall_wall"):
    """An opening through a shared wall, its upper corners chamfered by `arch`."""
    m.hole(x0, y0, z0, x1, y1, z1)
    if arch:
        m.arch(x0, y0, x1, y1, z1, arch, tex)


def cornice(m, x0, y0, x1, y1, z, tex="hall_trim"):
    """A band of trim standing out 4 units round the walls of the room
    (x0, y0)-(x1, y1), 8 units high from z."""
    for (a, b, c, d) in [(x0, y0, x1, y0 + 4), (x0, y1 - 4, x1, y1), (x0, y0 + 4, x0 + 4, y1 - 4), (x1 - 4, y0 + 4, x1, y1 - 4)]:
        m.box(a, b, z, c, d, z + 8, tex)


def drudge(m, x, y, floor, angle, flags=0):
    return m.ent("monster_drudge", (x, y, floor + 24), angle=angle, **({"spawn_flags": flags} if flags else {}))


def gnat(m, x, y, z, angle, flags=0):
    return m.ent("monster_gnat", (x, y, z), angle=angle, **({"spawn_flags": flags} if flags else {}))


def gatehouse(m):
    """The start: skill pads, columns, and the balcony stair to the prism hall."""
    m.room(0, 128, 0, 640, 640, 288, "hall_wall", "hall_floor", "hall_wood")
    m.area("Gatehouse", (96, 384, 24))
    m.box(256, 128, 0, 640, 256, 128, "hall_wall2")
    m.box(256, 256, 120, 640, 260, 128, "hall_trim")
    m.steps(128, 128, 256, 256, 0, 128, 8, "+x", "step")
    for x in (320, 480):
        m.pillar(x, 512, 32, 0, 288, "hall_column", "hall_trim")
    # skill pads: apprentice, journeyman, master, cinderborn
    for i in range(4):
        x = 96 + 80 * i
        m.brush_ent("trigger_skill", [(x, 560, 0, x + 64, 624, 64, "trigger")], count=i)
        m.box(x + 4, 564, 0, x + 60, 620, 2, "hall_lampblue")
        m.light((x + 32, 592, 96), 120 + 40 * i)
    m.ent("player_start", (96, 384, 24), angle=0)
    m.ent("player_coop", (96, 320, 24), angle=0)
    m.ent("player_coop", (96, 448, 24), angle=0)
    m.ent("player_deathmatch", (560, 384, 24), angle=180)
    m.ent("viewthing", (200, 480, 24), angle=270)
    m.ent("item_health", (600, 200, 152), spawn_flags=APPRENTICES_ONLY)
    # the way east into the yard
    doorway(m, 640, 320, 656, 448, 0, 160)
    m.brush_ent("door", [(640, 320, 0, 656, 448, 160, "hall_door")], angle=-1, wait=4)
    frame(m, 636, 320, 660, 448, 0, 160)
    # lamps on the west and north walls
    m.lamp(0, 368, 160, 4, 400, 192, (32, 384, 176), 260, "hall_lamp")
    m.lamp(0, 176, 160, 4, 208, 192, (32, 192, 176), 200, "hall_lamp")
    for x in (160, 480):
        m.lamp(x - 16, 636, 200, x + 16, 640, 232, (x, 600, 216), 220, "hall_lamp")
    m.light((448, 384, 240), 220)
    # a skylight over the middle of the hall
    m.hole(256, 320, 288, 448, 448, 304)
    m.box(240, 304, 304, 464, 464, 320, "skyhall")
    for (x0, y0, x1, y1) in [(240, 304, 464, 320), (240, 448, 464, 464), (240, 320, 256, 448), (448, 320, 464, 448)]:
        m.box(x0, y0, 280, x1, y1, 288, "hall_trim")
    m.light((600, 384, 200), 200)
    m.light((448, 192, 220), 180)
    m.ent("intermission_camera", (760, 120, 360), angles="25 45 0")
    # up on the balcony, the arch to the prism hall
    doorway(m, 448, 112, 576, 128, 128, 256, 32)
    m.room(256, -160, 128, 640, 112, 352, "hall_wall", "hall_floor", "hall_wood")
    m.area("Prism Stair", (512, 0, 152))
    m.brush_ent("trigger_exit", [(320, -144, 128, 576, -64, 256, "trigger")], map="prism")
    m.lamp(432, -160, 272, 464, -156, 304, (448, -120, 280), 260, "hall_lampblue")
    m.light((512, 48, 300), 200, style=5)


def yard(m):
    """The Cinder Yard under the sky: a pool, the stair up to the colonnade,
    the catwalk stair down from the office, the works gate."""
    m.room(656, 0, 0, 1536, 1024, 512, "hall_wall2", "hall_floor2", "skyhall")
    m.area("Cinder Yard", (800, 384, 24))
    cornice(m, 656, 0, 1536, 1024, 320)
    # the pool in its own basin, with a curb and a lamp column
    m.hole(960, 384, -16, 1232, 640, 0)
    m.room(960, 384, -128, 1232, 640, 0, "hall_wet", "hall_wet", has_ceiling=False)
    m.box(960, 384, -128, 1232, 640, -12, "*hall_water")
    for (x0, y0, x1, y1) in [(944, 368, 1248, 384), (944, 640, 1248, 656), (944, 384, 960, 640), (1232, 384, 1248, 640)]:
        m.box(x0, y0, 0, x1, y1, 8, "hall_trim")
    m.pillar(1096, 512, 48, -128, 96, "hall_column", "hall_trim")
    m.lamp(1080, 496, 96, 1112, 528, 112, (1096, 512, 140), 320, "hall_lamp")
    m.ent("ambient_water", (1000, 420, -20))
    m.ent("ambient_wind", (1096, 512, 300))
    # buttresses along the west wall
    for y in (128, 576, 832):
        m.box(656, y, 0, 688, y + 32, 448, "hall_wall")
        m.lamp(688, y + 8, 176, 692, y + 24, 208, (712, y + 16, 192), 200, "hall_lamp")
    # the stair up to the colonnade and its windows
    m.steps(1040, 896, 1152, 1024, 0, 64, 4, "+y", "step")
    doorway(m, 1040, 1024, 1152, 1040, 64, 224, 32, "hall_wall2")
    frame(m, 1040, 1020, 1152, 1044, 64, 224)
    for x in (752, 1312):
        m.hole(x, 1024, 112, x + 128, 1040, 224)
        m.box(x - 8, 1016, 104, x + 136, 1044, 112, "hall_trim")
    # the catwalk from the office and its long stair down along the south wall
    m.box(1264, 0, 0, 1536, 128, 192, "hall_wall")
    m.box(1264, 128, 184, 1536, 132, 192, "hall_trim")
    m.steps(880, 0, 1264, 128, 0, 192, 12, "+x", "step")
    m.area("Catwalk", (1400, 64, 216))
    # the door to the smelter
    doorway(m, 720, -16, 848, 0, 0, 128)
    m.brush_ent("door", [(720, -16, 0, 848, 0, 128, "hall_door")], angle=-1, wait=4)
    frame(m, 720, -20, 848, 4, 0, 128)
    # the works gate: held by two levers
    doorway(m, 1536, 448, 1552, 576, 0, 160)
    m.brush_ent("door", [(1536, 448, 0, 1552, 576, 160, "hall_door")], angle=-1, wait=-1, target_name="worksgate",
                message="The gate is held shut.\\nA lever below the halls, another above the smelter.")
    frame(m, 1532, 448, 1556, 576, 0, 160)
    m.ent("light_torch", (1520, 424, 120))
    m.ent("light_torch", (1520, 600, 120))
    m.ent("light", (1480, 512, 200), light=300, style=32, target_name="worksgate", spawn_flags=1)
    lights_grid(m, 800, 1440, 160, 900, 300, 256, 260)
    for (x, y) in [(720, 960), (900, 960), (1300, 960), (1480, 960), (720, 480), (1480, 300)]:
        m.light((x, y, 220), 220)
    # the yard's keepers
    drudge(m, 900, 200, 0, 180)
    drudge(m, 1350, 700, 0, 180, NOT_APPRENTICE)
    drudge(m, 850, 850, 0, 270)
    drudge(m, 1400, 300, 0, 180)
    gnat(m, 1100, 300, 200, 180)
    gnat(m, 1200, 800, 220, 180, MASTERS_ONLY)
    m.ent("weapon_twinrivet", (800, 640, 16))
    m.ent("item_rivets", (760, 200, 16))
    m.ent("item_health", (1400, 950, 16))
    m.ent("player_deathmatch", (800, 160, 24), angle=90)


def works_gate(m):
    """Past the gate: the passage down to the works."""
    m.room(1552, 384, 0, 1920, 640, 192, "hall_plate", "hall_floor", "hall_plate")
    m.area("Works Gate", (1700, 512, 24))
    for y in (416, 608):
        m.pillar(1700, y, 32, 0, 192, "hall_column", "hall_trim")
    doorway(m, 1920, 448, 1936, 576, 0, 128, 24, "hall_plate")
    m.light((1640, 512, 170), 200, style=10)
    m.light((1800, 512, 160), 220)
    m.lamp(1836, 636, 120, 1868, 640, 152, (1852, 610, 136), 200, "hall_lamp")
    m.ent("ambient_hum", (1880, 512, 100))
    drudge(m, 1820, 420, 0, 180)
    gnat(m, 1750, 450, 120, 180)


def dock(m):
    """The loading dock under the sky, down a ramp from the gate: crates, a
    canal with eels and a bridge over it to the iron door."""
    m.room(1936, 0, -64, 2704, 1024, 448, "hall_wall2", "hall_floor2", "skyhall")
    m.area("Loading Dock", (2200, 512, -40))
    cornice(m, 1936, 0, 2704, 1024, 288)
    m.slope(1936, 448, 2128, 576, -64, 0, "-x", "hall_grate", base=-64)
    for (x0, y0, x1, y1, h) in [(2000, 96, 2096, 192, 64), (2096, 96, 2160, 160, 32), (2256, 704, 2352, 800, 96),
                                (2032, 800, 2096, 864, 48), (2304, 192, 2400, 256, 64)]:
        m.box(x0, y0, -64, x1, y1, -64 + h, "hall_wood")
    # the canal along the east wall, and the bridge to the iron door
    m.hole(2496, 64, -80, 2688, 960, -64)
    m.room(2496, 64, -256, 2688, 960, -64, "hall_wet", "hall_wet", has_ceiling=False)
    m.box(2496, 64, -256, 2688, 960, -76, "*hall_water")
    m.box(2496, 448, -80, 2688, 576, -64, "hall_wood")
    for y in (444, 576):
        m.box(2496, y, -64, 2688, y + 4, -48, "hall_trim")
    m.ent("ambient_water", (2592, 300, -90))
    m.ent("ambient_wind", (2300, 512, 300))
    lights_grid(m, 2048, 2560, 128, 896, 200, 256, 260)
    for y in (160, 864):
        m.lamp(1936, y - 16, 96, 1940, y + 16, 128, (1960, y, 112), 200, "hall_lamp")
    drudge(m, 2200, 300, -64, 180)
    drudge(m, 2400, 700, -64, 180)
    drudge(m, 2000, 950, -64, 270, NOT_APPRENTICE)
    drudge(m, 2420, 420, -64, 180)
    gnat(m, 2300, 500, 160, 180)
    gnat(m, 2450, 850, 200, 180, MASTERS_ONLY)
    m.ent("monster_eel", (2592, 250, -180), angle=90)
    m.ent("monster_eel", (2592, 760, -180), angle=270)
    m.ent("item_health", (2040, 300, -48))
    m.ent("item_rivets", (2040, 680, -48), spawn_flags=1)
    m.ent("player_deathmatch", (2100, 640, -40), angle=0)
    # the iron door on to the works stair
    doorway(m, 2704, 448, 2720, 576, -64, 64)
    m.brush_ent("door", [(2704, 448, -64, 2720, 576, 64, "iron")], angle=-1, spawn_flags=16)
    frame(m, 2700, 448, 2724, 576, -64, 64)
    # the stair up to the weigh house
    m.steps(2128, 832, 2256, 1024, -64, 64, 8, "+y", "step")
    doorway(m, 2128, 1024, 2256, 1040, 64, 192, 24, "hall_wall2")


def weigh_house(m):
    """Above the dock: the weighing floor, where the iron key was left on the scales."""
    m.room(1936, 1040, 64, 2448, 1424, 288, "hall_wall", "hall_floor", "hall_wood")
    m.area("Weigh House", (2192, 1200, 88))
    m.box(2300, 1300, 64, 2380, 1380, 76, "hall_plate")
    m.box(2296, 1296, 76, 2384, 1384, 80, "hall_trim")
    m.ent("item_key_iron", (2340, 1340, 100))
    for x in (2064, 2320):
        m.pillar(x, 1120, 32, 64, 288, "hall_column", "hall_trim")
    m.lamp(2176, 1420, 200, 2208, 1424, 232, (2192, 1396, 216), 240, "hall_lamp")
    m.light((2340, 1340, 200), 200, style=5)
    m.light((2040, 1300, 240), 180)
    drudge(m, 2050, 1330, 64, 0)
    drudge(m, 2400, 1150, 64, 180, NOT_APPRENTICE)
    gnat(m, 2200, 1350, 220, 270, MASTERS_ONLY)
    m.ent("item_health", (1990, 1100, 80))


def works_stair(m):
    """Past the iron door, the stair down to the works."""
    m.room(2720, 384, -192, 3232, 640, 96, "hall_plate", "hall_floor", "hall_plate")
    m.area("Works Stair", (3100, 512, -168))
    m.steps(2736, 384, 2992, 640, -192, -64, 8, "-x", "step", base=-192)
    m.box(2720, 384, -192, 2736, 640, -64, "step")
    m.brush_ent("trigger_exit", [(3168, 448, -192, 3232, 576, -64, "trigger")], map="works1")
    m.lamp(3228, 496, -120, 3232, 528, -88, (3200, 512, -104), 250, "hall_lamp")
    m.light((2860, 512, 40), 220, style=10)
    m.ent("ambient_hum", (3200, 512, -100))
    drudge(m, 3100, 600, -192, 180)


def colonnade(m):
    """A long hall above the yard, its arches and windows looking down on it."""
    m.room(656, 1040, 64, 1536, 1280, 256, "hall_wall", "hall_floor", "hall_wood")
    m.area("Colonnade", (1096, 1160, 88))
    for x in (816, 976, 1216, 1376):
        m.pillar(x, 1216, 32, 64, 256, "hall_column", "hall_trim")
    for x in (736, 1456):
        m.lamp(x - 16, 1276, 176, x + 16, 1280, 208, (x, 1250, 192), 220, "hall_lamp")
    m.light((1096, 1160, 230), 200)
    drudge(m, 1300, 1200, 64, 180)
    drudge(m, 800, 1100, 64, 0, NOT_APPRENTICE)
    gnat(m, 1100, 1150, 200, 270)
    m.ent("item_armor_light", (1500, 1100, 80))
    m.ent("player_deathmatch", (1100, 1200, 88), angle=270)
    # the secret alcove behind the north wall
    m.hole(720, 1280, 64, 784, 1296, 160)
    m.brush_ent("door_secret", [(720, 1280, 64, 784, 1296, 160, "hall_wall")], angle=90,
                message="This stretch of wall rings hollow.")
    m.room(672, 1296, 64, 832, 1424, 192, "hall_wall2", "hall_floor", "hall_wood")
    m.area("Colonnade Alcove", (752, 1360, 88))
    m.brush_ent("trigger_secret", [(688, 1312, 64, 816, 1408, 160, "trigger")])
    m.ent("item_armor_medium", (752, 1380, 80))
    m.light((752, 1360, 170), 150, style=7)
    # the way west into the archive
    doorway(m, 640, 1088, 656, 1216, 64, 192, 24)


def archive(m):
    """Tall shelves of ledgers and a gallery along the west wall."""
    m.room(0, 768, 64, 640, 1280, 352, "hall_brick", "hall_wood", "hall_plate")
    m.area("Archive", (400, 1000, 88))
    m.box(0, 768, 64, 160, 1280, 192, "hall_wall2")
    m.box(160, 768, 184, 164, 1280, 192, "hall_trim")
    m.steps(160, 768, 288, 1024, 64, 192, 8, "+y", "hall_wood")
    m.box(160, 1024, 64, 288, 1152, 192, "hall_wall2")
    m.area("Archive Gallery", (80, 1000, 216))
    for x in (352, 480):
        m.box(x, 880, 64, x + 32, 1184, 224, "hall_wood")
    for (x, y) in [(320, 1276), (560, 1276)]:
        m.lamp(x - 16, y, 240, x + 16, y + 4, 272, (x, y - 30, 256), 240, "hall_lamp")
    m.light((80, 1000, 300), 200)
    m.light((420, 1000, 300), 180)
    m.ent("weapon_needler", (80, 1180, 208))
    m.ent("item_needles", (80, 820, 208))
    drudge(m, 420, 1000, 64, 0)
    drudge(m, 560, 1200, 64, 180)
    gnat(m, 80, 900, 260, 0)
    gnat(m, 80, 1200, 260, 0)
    m.ent("player_deathmatch", (320, 820, 88), angle=90)
    # the nook off the gallery, behind the west wall
    m.hole(-16, 1168, 192, 0, 1232, 288)
    m.brush_ent("door_secret", [(-16, 1168, 192, 0, 1232, 288, "hall_brick")], angle=180)
    m.room(-176, 1136, 192, -16, 1264, 320, "hall_brick", "hall_wood", "hall_plate")
    m.area("Archive Nook", (-96, 1200, 216))
    m.brush_ent("trigger_secret", [(-160, 1152, 192, -32, 1248, 288, "trigger")],
                message="A ledger of the foundry's last shift.")
    m.ent("item_charges", (-120, 1200, 208))
    m.ent("item_health", (-80, 1200, 208), spawn_flags=1)
    m.light((-96, 1200, 290), 140, style=3)
    # down to the stair well
    doorway(m, 496, 752, 624, 768, 64, 192)


def stair_well(m):
    """A long stair down from the archive to the cistern."""
    m.room(0, 656, -192, 640, 752, 224, "hall_wall2", "hall_floor", "hall_wall2")
    m.area("Stair Well", (300, 704, 0))
    m.steps(128, 656, 480, 752, -192, 64, 16, "+x", "step")
    m.box(480, 656, -192, 640, 752, 64, "hall_wall2")
    m.lamp(312, 748, 120, 344, 752, 152, (328, 720, 136), 200, "hall_lamp")
    m.light((560, 704, 180), 160)
    m.light((48, 704, -100), 150, style=10)
    drudge(m, 600, 720, 64, 180)
    doorway(m, 16, 640, 112, 656, -192, -64)


def cistern(m):
    """The flooded cistern under the gatehouse: a channel with eels, a plank
    bridge, and the copper key beyond."""
    m.room(0, 128, -192, 640, 640, -32, "hall_wet", "hall_wet", "hall_wet")
    m.area("Cistern", (320, 540, -168))
    m.hole(0, 352, -208, 640, 448, -192)
    m.room(0, 352, -320, 640, 448, -192, "hall_wet", "hall_wet", has_ceiling=False)
    m.box(0, 352, -320, 640, 448, -200, "*hall_water")
    m.box(288, 352, -204, 352, 448, -192, "hall_wood")
    for x in (160, 480):
        for y in (240, 560):
            m.pillar(x, y, 32, -192, -32, "hall_wet", "hall_trim")
    m.ent("item_key_copper", (96, 192, -176))
    m.ent("item_shroud", (600, 600, -176))
    m.ent("item_health", (560, 160, -176))
    m.ent("ambient_water", (320, 400, -180))
    for (x, y) in [(64, 500), (576, 300)]:
        m.light((x, y, -60), 180, style=1)
    m.lamp(304, 636, -112, 336, 640, -80, (320, 610, -96), 180, "hall_lampblue")
    m.light((320, 200, -60), 160, style=10)
    # the cistern's keepers stay at its far end, out of earshot of the gatehouse above
    drudge(m, 560, 500, -192, 180)
    drudge(m, 600, 180, -192, 180, NOT_APPRENTICE)
    gnat(m, 580, 280, -90, 180)
    m.ent("monster_eel", (560, 400, -260), angle=180)
    m.ent("monster_eel", (620, 380, -260), angle=180)
    doorway(m, 640, 160, 656, 288, -192, -64)


def pump_room(m):
    """Pumps under the yard and the smelter; a lever, and the lift up."""
    m.room(656, -400, -192, 1024, 352, -32, "hall_plate", "hall_floor2", "hall_plate")
    m.area("Pump Room", (840, 100, -168))
    for (x, y) in [(920, 40), (920, -120), (760, -100)]:
        m.pillar(x, y, 48, -192, -32, "hall_plate", "hall_trim")
    m.box(656, 300, -192, 1024, 352, -160, "hall_plate")
    m.brush_ent("button", [(1016, 100, -168, 1024, 132, -136, "+0button")], angle=0, target="gatecount", wait=-1)
    m.lamp(1020, 60, -120, 1024, 92, -88, (1000, 116, -100), 200, "hall_lamp")
    m.light((760, 100, -60), 180, style=2)
    m.light((840, -150, -60), 180)
    m.ent("ambient_hum", (840, 100, -100))
    drudge(m, 800, 200, -192, 270)
    drudge(m, 980, -60, -192, 180)
    drudge(m, 900, -300, -192, 90, NOT_APPRENTICE)
    m.ent("item_rivets", (700, 0, -176))
    # the lift up into the smelter
    m.hole(720, -352, -32, 848, -224, 0)
    m.brush_ent("lift", [(720, -352, -24, 848, -224, 0, "hall_grate")], height=184)
    m.area("Lift Shaft", (784, -288, -100))
    m.light((784, -288, -120), 160)


def smelter(m):
    """A brick hall with a furnace; the copper door to the office stair."""
    m.room(656, -528, 0, 1264, -16, 320, "hall_brick", "hall_floor2", "hall_plate")
    m.area("Smelter", (960, -250, 24))
    m.box(880, -528, 0, 1088, -432, 160, "hall_plate")
    m.box(912, -436, 16, 1056, -432, 80, "hall_lamp")
    m.light((984, -400, 48), 300, style=6)
    m.box(880, -528, 160, 1088, -472, 320, "hall_brick")
    for x in (720, 1200):
        m.lamp(x - 16, -20, 200, x + 16, -16, 232, (x, -44, 216), 200, "hall_lamp")
    m.light((1100, -250, 260), 200)
    m.ent("ambient_hum", (984, -400, 100))
    drudge(m, 900, -300, 0, 90)
    drudge(m, 1150, -250, 0, 180)
    drudge(m, 760, -450, 0, 0, NOT_APPRENTICE)
    gnat(m, 1000, -200, 200, 180, MASTERS_ONLY)
    m.ent("item_health", (1200, -100, 16))
    m.ent("item_health", (1200, -160, 16), spawn_flags=APPRENTICES_ONLY)
    m.ent("item_charges", (700, -480, 16))
    # the copper door
    doorway(m, 1264, -496, 1280, -400, 0, 128)
    m.brush_ent("door", [(1264, -496, 0, 1280, -400, 128, "copper")], angle=-1, spawn_flags=8)
    frame(m, 1260, -496, 1284, -400, 0, 128)


def office(m):
    """The office stair and the office above the smelter, with the second lever."""
    m.room(1280, -528, 0, 1536, -272, 352, "hall_wall", "hall_floor", "hall_wood")
    m.area("Office Stair", (1350, -450, 24))
    m.steps(1424, -464, 1536, -272, 0, 192, 12, "+y", "hall_wood")
    m.lamp(1280, -344, 200, 1284, -312, 232, (1304, -328, 216), 200, "hall_lamp")
    m.light((1480, -400, 300), 180)
    doorway(m, 1424, -272, 1520, -256, 192, 320, 24)
    m.room(1280, -256, 192, 1536, -16, 352, "hall_wall", "hall_wood", "hall_wood")
    m.area("Foundry Office", (1400, -150, 216))
    m.box(1460, -140, 192, 1520, -100, 224, "hall_wood")
    m.brush_ent("button", [(1280, -150, 216, 1288, -118, 248, "+0button")], angle=180, target="gatecount", wait=-1)
    m.ent("trigger_counter", (1400, -136, 300), target_name="gatecount", target="worksgate", count=2,
          message="Far off, the works gate grinds open.")
    m.lamp(1472, -256, 264, 1504, -252, 296, (1488, -230, 280), 220, "hall_lamp")
    m.light((1340, -60, 300), 160)
    drudge(m, 1340, -220, 192, 0)
    drudge(m, 1480, -60, 192, 270)
    m.ent("item_rivets", (1500, -200, 208), spawn_flags=1)
    doorway(m, 1296, -16, 1424, 0, 192, 320, 24)


def build():
    m = Map("The Cinder Yard", 2, light="12")
    gatehouse(m)
    yard(m)
    works_gate(m)
    dock(m)
    weigh_house(m)
    works_stair(m)
    colonnade(m)
    archive(m)
    stair_well(m)
    cistern(m)
    pump_room(m)
    smelter(m)
    office(m)
    m.carve()
    # the lamps' levels above are relative: the halls want them brighter
    for (e, _) in m.entities:
        if e["class_name"] == "light":
            e["light"] = str(int(float(e["light"]) * 1.5))
    return m
