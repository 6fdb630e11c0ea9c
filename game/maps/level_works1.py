"""works1: The Lower Works, the flooded half of the foundry.

The way through: the intake hall, the pump room over its basin, the slime
hall, down into the flooded settling tanks for the copper key (a lift to the
ledge), the gantry above the slime to the valve hall, the copper gate, the
filter house's two switches that open the iron gate, the outflow yard under
the sky with its reservoir, and the sluice down to the way to the furnace.
Secrets: a hollow wall in the intake hall, and a grotto reached by swimming
under the reservoir.
"""
from kmap import Map, subtract, Space, carve_spaces, pillar, prism, pipe, arch, corner_wedge, walkway, lamp, steps, ramp_toward
from levelkit import lights_grid, NOT_APPRENTICE, MASTERS_ONLY, APPRENTICES_ONLY

BRICK, FLOOR, CEIL = "works_brick", "works_floor", "works_ceil"
CONC, TILE, SILT = "works_conc", "works_tile", "works_silt"
PLATE, RUST, GRATE = "works_plate", "works_rust", "works_grate"
TRIM, PUMP, LAMP, STEP = "works_trim", "works_pump", "works_lamp", "works_step"
WATER, SLIME, SKY = "*works_water", "*works_slime", "skyworks"


def hall(x0, y0, z0, x1, y1, z1, wall=BRICK, floor=FLOOR, ceiling=CEIL, sky=None):
    return Space(x0, y0, z0, x1, y1, z1, wall, floor, ceiling, sky)


def basin(x0, y0, z0, x1, y1, z1):
    return Space(x0, y0, z0, x1, y1, z1, TILE, SILT, TILE)


def build():
    m = Map("The Lower Works", 3)
    spaces = []
    add = spaces.append

    # --- the intake hall: the start, pillars, the drudges' first watch ------------
    add(hall(0, 256, 0, 512, 768, 256))
    m.area("the intake hall", (256, 512, 64))
    for y in (352, 672):
        for x in (160, 352):
            pillar(m, x, y, 0, 256, 20, CONC, TRIM)
    for (x, y, dx, dy) in ((0, 256, 1, 1), (512, 256, -1, 1), (0, 768, 1, -1), (512, 768, -1, -1)):
        corner_wedge(m, x, y, dx, dy, 64, 0, 256, BRICK)
    m.box(0, 256, 200, 512, 264, 208, TRIM)
    m.box(0, 760, 200, 512, 768, 208, TRIM)
    m.ent("player_start", (64, 512, 24), angle=0)
    m.ent("player_coop", (64, 448, 24), angle=0)
    m.ent("player_coop", (64, 576, 24), angle=0)
    m.brush_ent("trigger_once", [(128, 384, 0, 192, 640, 128, "trigger")],
                message="The drudges have taken the lower works.\\nClear them out.")
    m.ent("item_rivets", (300, 320, 16))
    m.ent("item_health", (300, 704, 16))
    m.ent("path_corner", (420, 320, 24), target_name="a1", target="a2")
    m.ent("path_corner", (420, 704, 24), target_name="a2", target="a1")
    m.ent("monster_drudge", (420, 640, 24), angle=180, path="a2")
    lamp(m, (256, 512, 240), 320, LAMP)
    lamp(m, (96, 320, 180), 200, LAMP, style=1)
    lamp(m, (96, 704, 180), 200, LAMP)
    # the hollow wall and the closet behind it
    add(hall(224, 768, 0, 288, 784, 96))
    add(hall(176, 784, 0, 336, 912, 112, wall=CONC))
    m.area("the hidden closet", (256, 848, 48))
    m.brush_ent("door_secret", [(224, 768, 0, 288, 784, 96, BRICK)], angle=90, lip=8,
                message="The stones here sound hollow.")
    m.brush_ent("trigger_secret", [(192, 832, 0, 320, 896, 64, "trigger")])
    m.ent("item_armor_medium", (256, 864, 16))
    m.light((256, 848, 96), 150, style=6)
    # the linked doors into the pump room
    add(hall(512, 448, 0, 576, 576, 128, wall=TRIM))
    m.brush_ent("door", [(512, 448, 0, 528, 512, 128, "works_door")], angle=270)
    m.brush_ent("door", [(512, 512, 0, 528, 576, 128, "works_door")], angle=90)

    # --- the pump room: a basin with an eel, a bridge, four pumps -------------------
    add(hall(576, 128, 0, 1216, 896, 320, wall=CONC, ceiling=PLATE))
    add(basin(704, 256, -128, 1088, 768, 0))
    m.area("the pump room", (896, 512, 96))
    m.box(704, 256, -128, 1088, 768, -16, WATER)
    walkway(m, 704, 480, 1088, 544, 0, GRATE, TRIM, "ns")
    for (x, y) in ((640, 192), (1152, 192), (640, 832), (1152, 832)):
        prism(m, x, y, 0, 192, 40, PUMP)
        prism(m, x, y, 192, 208, 28, TRIM)
        m.box(x - 44, y - 44, 0, x + 44, y + 44, 16, TRIM)
    for y in (192, 832):
        pipe(m, "x", 576, 1216, y, 272, 14, PUMP)
    m.box(576, 128, 248, 1216, 136, 256, TRIM)
    m.box(576, 888, 248, 1216, 896, 256, TRIM)
    m.ent("monster_gnat", (1000, 300, 160), angle=180)
    m.ent("monster_eel", (896, 384, -80), angle=0)
    m.ent("monster_eel", (800, 680, -80), angle=90, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_drudge", (760, 840, 24), angle=0)
    m.ent("monster_drudge", (1120, 320, 24), angle=180, spawn_flags=NOT_APPRENTICE)
    m.ent("weapon_twinrivet", (640, 320, 16))
    m.ent("item_rivets", (640, 700, 16))
    m.ent("ambient_water", (896, 512, -8))
    m.brush_ent("trigger_multiple", [(576, 448, 0, 640, 576, 128, "trigger")], wait=10,
                message="The pumps are dead. The works are flooding.")
    lamp(m, (896, 320, 304), 360, LAMP)
    lamp(m, (896, 704, 304), 360, LAMP, style=10)
    m.light((896, 512, -100), 200)

    # --- north to the slime hall ------------------------------------------------------
    add(hall(832, 896, 0, 960, 976, 128, wall=TRIM))
    arch(m, "y", 896, 976, 832, 960, 128, 24, TRIM)
    add(hall(576, 976, 0, 1216, 1344, 288, wall=RUST, ceiling=PLATE))
    add(basin(576, 1072, -64, 1216, 1248, 0))
    m.area("the slime hall", (896, 1160, 96))
    m.box(576, 1072, -64, 1216, 1248, -24, SLIME)
    steps(m, 1120, 1072, 1216, 1248, -64, 0, 4, "e", STEP)
    walkway(m, 864, 1072, 928, 1248, 0, GRATE, TRIM, "ew")
    for x in (704, 1088):
        pipe(m, "y", 976, 1344, x, 240, 16, PUMP)
    m.ent("monster_gnat", (700, 1160, 120), angle=0)
    m.ent("monster_gnat", (1100, 1160, 140), angle=180)
    m.ent("monster_gnat", (1000, 1300, 160), angle=180, spawn_flags=MASTERS_ONLY)
    m.ent("monster_drudge", (1100, 1300, 24), angle=180)
    m.ent("item_shroud", (640, 1020, 16))
    m.ent("item_health", (1160, 1020, 16), spawn_flags=APPRENTICES_ONLY)
    m.brush_ent("trigger_multiple", [(832, 976, 0, 960, 1040, 128, "trigger")], wait=15,
                message="Slime fills the old channel.")
    lamp(m, (896, 1160, 272), 360, LAMP)
    lamp(m, (640, 1300, 272), 250, LAMP, style=3)
    m.light((896, 1160, -8), 160)

    # --- the settling tanks: a flooded floor, a sump with eels, the key's ledge -----
    add(hall(560, 1264, 0, 576, 1344, 128, wall=TRIM))
    add(hall(64, 976, -128, 560, 1536, 320, wall=TILE, floor=SILT))
    add(basin(224, 1024, -256, 416, 1216, -128))
    m.area("the settling tanks", (320, 1264, 0))
    m.area("the sump", (320, 1120, -200))
    # the flood stands round the stairs and the ledge (liquid kept out of solids)
    for r in subtract((64, 976, 560, 1408), [(432, 1264, 560, 1344), (224, 1024, 416, 1216), (64, 976, 192, 1104), (432, 976, 560, 1104), (64, 1232, 192, 1408)]):
        m.box(r[0], r[1], -128, r[2], r[3], -96, WATER)
    m.box(224, 1024, -256, 416, 1216, -96, WATER)
    steps(m, 432, 1264, 560, 1344, -128, 0, 8, "e", STEP)
    m.box(64, 1408, -128, 560, 1536, 128, CONC)
    m.box(64, 1400, 120, 560, 1408, 128, TRIM)
    # the lift stands dry on a landing two steps up out of the flood
    steps(m, 64, 1232, 192, 1280, -128, -96, 2, "n", STEP)
    m.box(64, 1280, -128, 192, 1408, -96, CONC)
    m.brush_ent("lift", [(64, 1280, 112, 192, 1408, 128, GRATE)], height=208)
    for (x, y) in ((128, 1040), (496, 1040)):
        m.box(x - 64, y - 64, -128, x + 64, y + 64, -80, CONC)
        prism(m, x, y, -80, 64, 48, RUST)
        prism(m, x, y, 64, 72, 40, TRIM)
    m.ent("item_key_copper", (128, 1472, 144))
    m.ent("monster_drudge", (496, 1040, 96), angle=270)
    m.ent("monster_drudge", (128, 1040, 96), angle=0, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_eel", (320, 1120, -200), angle=0)
    m.ent("monster_eel", (280, 1160, -180), angle=180)
    m.ent("item_health", (480, 1470, 144))
    m.brush_ent("trigger_once", [(432, 1264, -128, 560, 1344, 0, "trigger")],
                message="The settling tanks have flooded.")
    lamp(m, (320, 1264, 304), 420, LAMP, style=5)
    m.light((128, 1460, 240), 260)
    m.light((320, 1120, -180), 180)

    # --- the gantry over the slime hall, with windows down into it ------------------
    add(hall(560, 1408, 128, 1472, 1536, 288, wall=RUST, floor=GRATE, ceiling=PLATE))
    m.area("the gantry", (1000, 1472, 160))
    for x in (704, 992):
        add(hall(x, 1344, 176, x + 128, 1408, 256, wall=TRIM))
        m.box(x, 1344, 176, x + 128, 1352, 184, TRIM)
        m.box(x + 60, 1344, 184, x + 68, 1352, 256, TRIM)
    m.ent("monster_drudge", (900, 1424, 152), angle=180)
    m.ent("monster_drudge", (1300, 1512, 152), angle=180)
    m.ent("item_rivets", (1400, 1440, 144))
    lamp(m, (800, 1472, 272), 220, LAMP)
    lamp(m, (1200, 1472, 272), 220, LAMP, style=10)

    # --- the valve hall: a balcony, stairs down, the copper gate -------------------
    add(hall(1472, 960, 0, 1984, 1536, 352, wall=CONC, ceiling=PLATE))
    m.area("the valve hall", (1728, 1200, 96))
    m.box(1472, 1408, 0, 1984, 1536, 128, CONC)
    m.box(1472, 1400, 120, 1792, 1408, 128, TRIM)
    m.box(1920, 1400, 120, 1984, 1408, 128, TRIM)
    walkway(m, 1472, 1408, 1792, 1416, 128, TRIM, TRIM, "s", thick=4)
    steps(m, 1792, 1280, 1920, 1408, 0, 128, 8, "n", STEP)
    for x in (1600, 1856):
        pillar(m, x, 1088, 0, 352, 24, CONC, TRIM)
    for y in (1160, 1240):
        pipe(m, "x", 1472, 1984, y, 288, 18, PUMP)
    prism(m, 1660, 1250, 0, 40, 40, TRIM)
    prism(m, 1660, 1250, 40, 72, 16, PUMP)
    m.ent("monster_drudge", (1700, 1200, 24), angle=90)
    m.ent("monster_drudge", (1850, 1000, 24), angle=90, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_gnat", (1728, 1300, 220), angle=90)
    m.ent("weapon_needler", (1540, 1040, 16))
    m.ent("item_needles", (1920, 1040, 16))
    lamp(m, (1728, 1100, 336), 380, LAMP)
    lamp(m, (1600, 1472, 272), 240, LAMP)
    m.light((1900, 1216, 80), 200, style=2)
    # the copper gate
    add(hall(1984, 1152, 0, 2048, 1280, 128, wall=TRIM))
    m.brush_ent("door", [(2000, 1152, 0, 2016, 1280, 128, "copper")], angle=-1, spawn_flags=8)
    arch(m, "x", 1984, 2048, 1152, 1280, 128, 16, TRIM)

    # --- the drain corridor: the pump room's east door round to the valve hall -----
    add(hall(1216, 448, 0, 1600, 576, 128, wall=BRICK))
    add(hall(1472, 576, 0, 1600, 960, 128, wall=BRICK))
    m.area("the drain corridor", (1536, 700, 64))
    corner_wedge(m, 1600, 448, -1, 1, 64, 0, 128, BRICK)
    arch(m, "x", 1216, 1280, 448, 576, 128, 24, TRIM)
    arch(m, "y", 896, 960, 1472, 1600, 128, 24, TRIM)
    m.box(1216, 496, -16, 1536, 528, 0, GRATE)
    m.ent("monster_drudge", (1536, 800, 24), angle=270)
    m.ent("item_health", (1380, 520, 16))
    m.brush_ent("trigger_multiple", [(1472, 880, 0, 1600, 960, 128, "trigger")], wait=20,
                message="A copper gate bars the way east.")
    m.light((1300, 512, 100), 220, style=10)
    m.light((1480, 512, 100), 220)
    m.light((1536, 700, 100), 220)
    m.light((1536, 880, 100), 200)

    # --- the filter house: slime beds, two switches that open the iron gate ----------
    add(hall(2048, 896, 0, 2560, 1536, 288, wall=TILE, ceiling=PLATE))
    m.area("the filter house", (2304, 1216, 96))
    for (x0, x1) in ((2112, 2280), (2328, 2496)):
        add(basin(x0, 1024, -64, x1, 1408, 0))
        m.box(x0, 1024, -64, x1, 1408, -24, SLIME)
    m.box(2280, 1024, -8, 2328, 1408, 0, GRATE)
    m.box(2304, 896, 0, 2560, 976, 96, CONC)
    m.box(2304, 968, 88, 2560, 976, 96, TRIM)
    steps(m, 2176, 896, 2304, 976, 0, 96, 6, "e", STEP)
    m.brush_ent("button", [(2288, 1528, 48, 2320, 1536, 80, "+0button")], angle=90, target="count1")
    m.brush_ent("button", [(2552, 920, 144, 2560, 952, 176, "+0button")], angle=0, target="count1")
    m.ent("trigger_counter", (2304, 1216, 64), target_name="count1", target="relay1", count=2)
    m.ent("trigger_relay", (2320, 1216, 64), target_name="relay1", target="gateC", delay=1,
          message="The gate grinds open.")
    m.brush_ent("trigger_multiple", [(2048, 1152, 0, 2112, 1280, 128, "trigger")], wait=15,
                message="Two switches hold the gate.")
    m.ent("monster_drudge", (2200, 1460, 24), angle=270)
    m.ent("monster_drudge", (2450, 1460, 24), angle=270)
    m.ent("monster_drudge", (2520, 1300, 24), angle=180, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_gnat", (2300, 1200, 160), angle=180)
    m.ent("monster_gnat", (2200, 1000, 180), angle=90, spawn_flags=MASTERS_ONLY)
    m.ent("item_charges", (2500, 940, 112))
    m.ent("item_health", (2100, 1480, 16))
    lamp(m, (2196, 1216, 272), 300, LAMP)
    lamp(m, (2412, 1216, 272), 300, LAMP, style=1)
    m.light((2304, 1500, 100), 200)
    m.light((2480, 936, 200), 200)
    # the iron gate into the yard, and its lamp
    add(hall(2560, 1152, 0, 2624, 1280, 128, wall=TRIM))
    m.brush_ent("door", [(2584, 1152, 0, 2600, 1280, 128, "iron")], angle=-1, target_name="gateC", wait=-1)
    m.ent("light", (2530, 1216, 200), light=300, style=32, target_name="gateC", spawn_flags=1)

    # --- the outflow yard under the sky: the reservoir and its walkway ---------------
    add(hall(2624, 640, 0, 3328, 1536, 512, wall=BRICK, floor=CONC, sky=SKY))
    add(basin(2752, 768, -192, 3200, 1408, 0))
    m.area("the outflow yard", (2976, 1184, 128))
    m.box(2752, 768, -192, 3200, 1408, -16, WATER)
    walkway(m, 2752, 1152, 3200, 1216, 0, GRATE, TRIM, "ns")
    for x in (2880, 3008, 3136):
        m.box(x - 12, 1172, -192, x + 12, 1196, -8, CONC)
    for (x, y) in ((2688, 704), (3264, 704), (2688, 1472), (3264, 1472)):
        prism(m, x, y, 0, 160, 32, RUST)
        prism(m, x, y, 160, 176, 40, TRIM)
    m.box(2624, 640, 384, 3328, 656, 400, TRIM)
    m.box(2624, 1520, 384, 3328, 1536, 400, TRIM)
    m.ent("monster_drudge", (2700, 820, 24), angle=0)
    m.ent("monster_drudge", (3260, 820, 24), angle=180)
    m.ent("monster_drudge", (3180, 1450, 24), angle=180, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_gnat", (2900, 1000, 260), angle=180)
    m.ent("monster_gnat", (3100, 1300, 300), angle=180)
    m.ent("monster_eel", (2900, 900, -120), angle=0)
    m.ent("monster_eel", (3100, 1300, -120), angle=180)
    m.ent("monster_eel", (2950, 1320, -100), angle=90, spawn_flags=NOT_APPRENTICE)
    m.ent("item_rivets", (3280, 1184, 16))
    m.ent("ambient_wind", (2976, 1184, 300))
    m.ent("ambient_water", (2976, 1000, -8))
    m.light((2976, 1184, 420), 600)
    m.light((2700, 1000, 300), 400)
    m.light((3250, 1000, 300), 400)
    m.light((2976, 1184, -120), 260)
    # the grotto under the reservoir's south end (the second secret)
    add(basin(2880, 560, -192, 2944, 784, -96))
    add(hall(2816, 400, -192, 3008, 560, -32, wall=TILE, floor=SILT, ceiling=TILE))
    m.area("the grotto", (2912, 480, -100))
    m.box(2880, 560, -192, 2944, 784, -96, WATER)
    m.box(2816, 480, -192, 3008, 560, -144, WATER)
    m.box(2816, 400, -192, 3008, 480, -128, CONC)
    m.brush_ent("trigger_secret", [(2816, 400, -128, 3008, 480, -64, "trigger")],
                message="A dry pocket under the water.")
    m.ent("item_armor_heavy", (2912, 440, -112))
    m.ent("item_cells", (2860, 440, -112))
    lamp(m, (2912, 480, -56), 200, LAMP, style=5)
    m.light((2912, 760, -150), 160)

    # --- the sluice: a slope down to the gate to the furnace -------------------------
    add(hall(3328, 1120, -96, 3584, 1248, 160, wall=BRICK))
    ramp_toward(m, 3328, 1120, 3584, 1248, -96, 0, "w", STEP, base=-112)
    m.area("the sluice", (3456, 1184, 48))
    arch(m, "x", 3328, 3344, 1120, 1248, 160, 32, TRIM)
    m.light((3456, 1184, 140), 240, style=10)
    add(hall(3584, 448, -96, 3904, 1344, 224, wall=CONC, floor=FLOOR, ceiling=PLATE))
    m.area("the sluice gate", (3744, 1184, 0))
    m.box(3584, 448, 112, 3904, 464, 128, TRIM)
    m.box(3888, 448, -96, 3904, 1344, 224, RUST)
    for y in (576, 832, 1080, 1288):
        pillar(m, 3680, y, -96, 224, 20, CONC, TRIM)
    m.ent("monster_drudge", (3750, 1100, -72), angle=180)
    m.ent("monster_gnat", (3750, 1270, 100), angle=180)
    m.ent("monster_drudge", (3780, 640, -72), angle=90, spawn_flags=NOT_APPRENTICE)
    m.ent("item_rivets", (3620, 520, -80))
    m.ent("item_health", (3650, 1184, -80), spawn_flags=APPRENTICES_ONLY)
    m.ent("item_seal", (3700, 1184, -80), count=1)
    m.brush_ent("trigger_exit", [(3840, 448, -96, 3888, 1344, 32, "trigger")], map="works2")
    m.ent("intermission_camera", (2700, 760, 320), angles="25 40 0")
    m.ent("ambient_hum", (3744, 1184, 50))
    lamp(m, (3744, 1184, 208), 350, LAMP, style=2)

    for (x, y, a) in [(256, 320, 0), (800, 400, 180), (1728, 1200, 0), (2976, 1184, 180)]:
        m.ent("player_deathmatch", (x, y, 24), angle=a)
    # fill light: each hall lit through, the lamps above add the accents
    lights_grid(m, 96, 416, 352, 672, 160, 160, 260)              # intake hall
    lights_grid(m, 704, 1088, 192, 832, 240, 192, 340)          # pump room
    lights_grid(m, 640, 1152, 1040, 1296, 180, 256, 300)          # slime hall
    lights_grid(m, 128, 512, 1040, 1360, 80, 192, 260)            # settling tanks
    lights_grid(m, 640, 1408, 1472, 1472, 220, 192, 240)          # gantry
    lights_grid(m, 1536, 1920, 1024, 1344, 220, 192, 330)         # valve hall
    lights_grid(m, 2112, 2496, 960, 1472, 200, 192, 300)          # filter house
    lights_grid(m, 3648, 3840, 512, 1280, 120, 192, 280)         # sluice gate
    lights_grid(m, 2688, 3264, 704, 1472, 280, 288, 420)          # outflow yard
    carve_spaces(m, spaces)
    return m
