"""prism: The Prism Hall.

A hall of coloured light, built in map format 30: a vestibule, the nave with
its two rows of pillars and windows of coloured glass, side aisles under
galleries, four alcoves each lit by a colour of its own, the crystal on its
dais at the crossing, a pool, and the east chamber whose exit leads back to
the hub.
"""
from kmap import Map, hollow_room, stair_run, square_pillar, door_frame, corner_chamfer, arch_top
from levelkit import NOT_APPRENTICE

MARBLE, TRIM, FLOOR, PLATE = "furn_marble", "furn_trim", "furn_floor", "furn_soot"
STEP, GRATE, CRYSTAL, WATER = "furn_step", "furn_grate", "furn_crystal", "*water1"
GLASS = {"red": "furn_glassr", "green": "furn_glassg", "blue": "furn_glassb", "amber": "furn_glassa"}
COLOUR = {"red": "1 0.25 0.2", "green": "0.3 1 0.35", "blue": "0.35 0.45 1", "amber": "1 0.75 0.3",
          "violet": "0.8 0.35 1", "white": "1 1 1"}

VESTIBULE = (0, 256, 0, 384, 512, 192)
NAVE = (400, 0, -64, 1424, 768, 448)
EAST = (1440, 256, 0, 1664, 512, 224)
ALCOVES = {  # the open box of each, its colour, and its opening through the nave's wall
    "red": ((656, -112, 0, 784, -16, 128), (672, -20, 0, 768, 4, 112)),
    "green": ((1040, -112, 0, 1168, -16, 128), (1056, -20, 0, 1152, 4, 112)),
    "blue": ((656, 784, 0, 784, 880, 128), (672, 764, 0, 768, 788, 112)),
    "amber": ((1040, 784, 0, 1168, 880, 128), (1056, 764, 0, 1152, 788, 112)),
}
DOOR_VN = (380, 320, 0, 404, 448, 144)
DOOR_NE = (1420, 320, 0, 1444, 448, 160)


def build():
    m = Map("The Prism Hall", 5)
    cuts = [DOOR_VN, DOOR_NE] + [a[1] for a in ALCOVES.values()]

    # --- the vestibule -----------------------------------------------------------
    hollow_room(m, VESTIBULE, MARBLE, FLOOR, PLATE, cuts)
    m.area("the vestibule", (192, 384, 64))
    for y in (272, 496):
        for x in (96, 288):
            square_pillar(m, x, y, 32, 0, 192, MARBLE, TRIM)
    m.box(0, 256, 176, 384, 272, 192, TRIM)
    m.box(0, 496, 176, 384, 512, 192, TRIM)
    door_frame(m, DOOR_VN, "x", TRIM)
    arch_top(m, DOOR_VN, "x", MARBLE, 32)
    m.ent("player_start", (64, 384, 24), angle=0)
    m.ent("player_coop", (64, 320, 24), angle=0)
    m.ent("player_coop", (64, 448, 24), angle=0)
    m.ent("player_deathmatch", (256, 440, 24), angle=0)
    m.ent("item_cells", (200, 300, 16))
    m.light((192, 384, 150), 260, color=COLOUR["amber"])
    m.light((40, 384, 100), 160, color=COLOUR["white"], style=5)

    # --- the nave: pillars, galleries over the aisles, the crystal on its dais ------
    hollow_room(m, NAVE, MARBLE, FLOOR, PLATE, cuts)
    m.area("the nave", (600, 384, 64))
    m.area("the crossing", (780, 384, 96))
    # tall windows of coloured glass in frames along both side walls, each lit by its colour
    for (i, x) in enumerate((528, 912, 1296)):
        for (side, y0, y1) in ((0, 0, 4), (1, 764, 768)):
            colour = ("red", "green", "blue", "amber")[(i + 2 * side) % 4]
            fy0, fy1 = (0, 8) if side == 0 else (760, 768)
            m.box(x - 40, fy0, 240, x + 40, fy1, 256, TRIM)
            m.box(x - 40, fy0, 384, x + 40, fy1, 400, TRIM)
            m.box(x - 40, fy0, 256, x - 32, fy1, 384, TRIM)
            m.box(x + 32, fy0, 256, x + 40, fy1, 384, TRIM)
            m.box(x - 32, y0, 256, x + 32, y1, 384, GLASS[colour])
            m.light((x, 64 if side == 0 else 704, 320), 300, color=COLOUR[colour], style=2)
    # the floor, and the pool sunk into it at the west end of the crossing
    for (x0, y0, x1, y1) in ((400, 0, 1424, 288), (400, 480, 1424, 768), (400, 288, 560, 480), (720, 288, 1424, 480)):
        m.box(x0, y0, -64, x1, y1, 0, FLOOR)
    m.box(560, 288, -64, 720, 480, -12, WATER)
    m.box(552, 280, 0, 728, 288, 12, TRIM)
    m.box(552, 480, 0, 728, 488, 12, TRIM)
    # pillars in two rows, and galleries over the aisles
    for x in (528, 720, 912, 1104, 1296):
        for y in (192, 576):
            square_pillar(m, x, y, 48, 0, 448, MARBLE, TRIM)
    for (y0, y1, ry) in ((0, 128, 128), (640, 768, 632)):
        m.box(624, y0, 176, 1424, y1, 192, GRATE)
        m.box(624, ry, 192, 1424, ry + 8, 224, TRIM)       # the gallery's rail
        stair_run(m, 432, y0, 624, y1, 0, 192, 12, "+x", STEP)
    # the dais: three steps up to the crystal
    for (i, r) in enumerate((144, 112, 80)):
        m.box(912 - r, 384 - r, 0, 912 + r, 384 + r, 16 * (i + 1), MARBLE if i < 2 else TRIM)
    m.box(880, 352, 48, 944, 416, 288, CRYSTAL)
    m.box(864, 336, 288, 960, 432, 304, TRIM)
    corner_chamfer(m, 400, 0, 64, 0, 448, "sw", MARBLE)
    corner_chamfer(m, 1424, 0, 64, 0, 448, "se", MARBLE)
    corner_chamfer(m, 400, 768, 64, 0, 448, "nw", MARBLE)
    corner_chamfer(m, 1424, 768, 64, 0, 448, "ne", MARBLE)
    for x in (528, 912, 1296):
        m.box(x - 24, 0, 416, x + 24, 768, 448, PLATE)       # the roof's beams
    # the crystal's light: colours turning about it, each with a rhythm of its own
    m.light((800, 384, 120), 360, color=COLOUR["red"], style=5)
    m.light((1024, 384, 120), 360, color=COLOUR["blue"], style=11)
    m.light((912, 272, 120), 320, color=COLOUR["green"], style=2)
    m.light((912, 496, 120), 320, color=COLOUR["violet"], style=3)
    m.light((912, 384, 340), 300, color=COLOUR["white"], style=1)
    m.light((640, 384, 60), 220, color=COLOUR["blue"], style=3)     # off the water
    m.light((500, 96, 260), 240, color=COLOUR["amber"])
    m.light((500, 672, 260), 240, color=COLOUR["amber"])
    m.light((1300, 384, 200), 260, color=COLOUR["violet"], style=6)
    m.ent("monster_drudge", (1300, 300, 24), angle=180)
    m.ent("monster_drudge", (1000, 700, 216), angle=180, spawn_flags=NOT_APPRENTICE)
    m.ent("monster_gnat", (912, 384, 360), angle=180)
    m.ent("monster_gnat", (700, 100, 300), angle=0, spawn_flags=NOT_APPRENTICE)
    m.ent("weapon_arc", (912, 296, 48))
    m.ent("item_cells", (1300, 700, 208))
    for (x, y, a) in [(800, 100, 90), (800, 680, 270)]:
        m.ent("player_deathmatch", (x, y, 24), angle=a)

    # --- the alcoves, one colour each ----------------------------------------------
    for (name, (box, cut)) in ALCOVES.items():
        hollow_room(m, box, MARBLE, FLOOR, PLATE, cuts)
        cx, cy = (box[0] + box[3]) / 2, (box[1] + box[4]) / 2
        m.area("the %s alcove" % name, (cx, cy, 64))
        back = box[1] if box[1] < 0 else box[4] - 8
        m.box(box[0] + 32, back, 32, box[3] - 32, back + 8, 112, GLASS[name])
        m.light((cx, cy, 96), 240, color=COLOUR[name], style=(1 if name in ("red", "amber") else 5))
        door_frame(m, cut, "y", TRIM)
    m.ent("item_veil", (720, -64, 16))
    m.ent("item_health", (1104, 832, 16))
    m.brush_ent("trigger_secret", [(1056, -104, 0, 1152, -32, 64, "trigger")],
                message="The green light hides a little store.")
    m.ent("item_armor_light", (1104, -64, 16))

    # --- the east chamber and the way back to the yard --------------------------------
    hollow_room(m, EAST, MARBLE, FLOOR, PLATE, cuts)
    m.area("the east chamber", (1552, 384, 64))
    door_frame(m, DOOR_NE, "x", TRIM)
    arch_top(m, DOOR_NE, "x", MARBLE, 32)
    m.box(1648, 320, 0, 1664, 448, 160, GLASS["amber"])
    m.brush_ent("trigger_exit", [(1584, 320, 0, 1648, 448, 128, "trigger")], map="start")
    m.ent("intermission_camera", (560, 100, 260), angles="20 20 0")
    m.light((1552, 384, 180), 280, color=COLOUR["amber"], style=5)
    return m
