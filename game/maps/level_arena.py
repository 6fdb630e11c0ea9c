"""arena: The Slag Pit, for two to eight players.

Eight rooms in a ring around a sunken pit under the sky, on four floor
heights: the corners south-west and north-east low, the south-east and
north-west corners high, the sides between. Stairs join each room to the
next all the way round (one loop); ramps lead down from the four sides into
the pit (the loops through the middle), where slag lies in the pit's corners
and a jump pad stands on the dais with the ram launcher. A teleporter in the
low south-west corner leads to the north-east. Every room has a deathmatch
spot of its own, out of sight of all the others (game_play_test checks it).
"""
from kmap import Map

CELL = 512
ROOM = 496
# floor height of each cell (i east, j north); the pit is the middle
FLOORS = {(0, 0): 0, (1, 0): 64, (2, 0): 128, (0, 1): 64, (1, 1): -64, (2, 1): 64,
          (0, 2): 128, (1, 2): 64, (2, 2): 0}
NAMES = {(0, 0): "Furnace Mouth", (1, 0): "South Hall", (2, 0): "Ash Loft", (0, 1): "West Gallery",
         (1, 1): "Slag Pit", (2, 1): "East Gallery", (0, 2): "Crane Loft", (1, 2): "North Hall",
         (2, 2): "Tipping Floor"}
WALLS = {0: "hall_brick", 64: "hall_wall", 128: "hall_plate"}


def cell(i, j):
    x0, y0 = CELL * i, CELL * j
    return x0, y0, x0 + ROOM, y0 + ROOM


def ring_rooms(m):
    for (i, j), z in FLOORS.items():
        if (i, j) == (1, 1):
            continue
        x0, y0, x1, y1 = cell(i, j)
        m.room(x0, y0, z, x1, y1, z + 256, WALLS[z], "hall_floor2" if z == 0 else "hall_floor",
               "hall_wood" if z == 128 else "hall_plate")
        m.area(NAMES[(i, j)], ((x0 + x1) / 2 - 150, (y0 + y1) / 2 + 150, z + 24))
        # lamps in the middle of two walls, and a light in the middle
        # lamps on two walls clear of the openings, and a light over the room
        cx, cy, lx = (x0 + x1) / 2, (y0 + y1) / 2, x0 + 420
        m.lamp(lx - 16, y0, z + 160, lx + 16, y0 + 4, z + 192, (lx, y0 + 30, z + 176), 260, "hall_lamp")
        m.lamp(lx - 16, y1 - 4, z + 160, lx + 16, y1, z + 192, (lx, y1 - 30, z + 176), 260, "hall_lamp")
        for (dx, dy) in [(120, 120), (-120, -120), (120, -120), (-120, 120)]:
            m.light((cx + dx, cy + dy, z + 180), 260)


def ring_links(m):
    """Openings round the ring, each with its stair up from the lower room."""
    links = [
        # opening box, its bottom, the stair (x0, y0, x1, y1, from, to, rising)
        ((496, 176, 512, 320), 64, (368, 176, 496, 320, 0, 64, "+x")),        # SW - S
        ((1008, 176, 1024, 320), 128, (880, 176, 1008, 320, 64, 128, "+x")),  # S - SE
        ((1200, 496, 1344, 512), 128, (1200, 512, 1344, 640, 64, 128, "-y")),  # SE - E
        ((1200, 1008, 1344, 1024), 64, (1200, 1024, 1344, 1152, 0, 64, "-y")),  # E - NE
        ((1008, 1200, 1024, 1344), 64, (1024, 1200, 1152, 1344, 0, 64, "-x")),  # NE - N
        ((496, 1200, 512, 1344), 128, (512, 1200, 640, 1344, 64, 128, "-x")),  # N - NW
        ((176, 1008, 320, 1024), 128, (176, 880, 320, 1008, 64, 128, "+y")),  # NW - W
        ((176, 496, 320, 512), 64, (176, 368, 320, 496, 0, 64, "+y")),        # W - SW
    ]
    for ((x0, y0, x1, y1), z, (sx0, sy0, sx1, sy1, za, zb, rising)) in links:
        m.hole(x0, y0, z, x1, y1, z + 128)
        m.arch(x0, y0, x1, y1, z + 128, 24, "hall_trim")
        m.steps(sx0, sy0, sx1, sy1, za, zb, 4, rising, "step")


def pit(m):
    """The sunken middle under the sky: ramps down from the four sides, slag
    in the corners, and a dais with a jump pad."""
    x0, y0, x1, y1 = cell(1, 1)
    m.room(x0, y0, -64, x1, y1, 448, "hall_wall2", "hall_floor2", "skyhall")
    m.area(NAMES[(1, 1)], (760, 760, 0))
    ramps = [((688, 496, 832, 512), (688, 512, 832, 704, "-y")), ((688, 1008, 832, 1024), (688, 816, 832, 1008, "+y")),
             ((496, 688, 512, 832), (512, 688, 704, 832, "-x")), ((1008, 688, 1024, 832), (816, 688, 1008, 832, "+x"))]
    for ((hx0, hy0, hx1, hy1), (rx0, ry0, rx1, ry1, rising)) in ramps:
        m.hole(hx0, hy0, 64, hx1, hy1, 192)
        m.arch(hx0, hy0, hx1, hy1, 192, 24, "hall_trim")
        m.slope(rx0, ry0, rx1, ry1, -64, 64, rising, "hall_grate", base=-64)
    # slag in the four corners, each in its own basin
    for (cx0, cx1) in [(512, 672), (848, 1008)]:
        for (cy0, cy1) in [(512, 672), (848, 1008)]:
            m.hole(cx0, cy0, -80, cx1, cy1, -64)
            m.room(cx0, cy0, -192, cx1, cy1, -64, "hall_brick", "hall_brick", has_ceiling=False)
            m.box(cx0, cy0, -192, cx1, cy1, -80, "*lava1")
            m.light(((cx0 + cx1) / 2, (cy0 + cy1) / 2, -20), 220, style=2)
    m.box(704, 704, -64, 816, 816, -32, "hall_trim")
    m.brush_ent("trigger_push", [(736, 736, -32, 784, 784, 32, "trigger")], angle=-1, speed=60)
    m.ent("weapon_ram", (760, 720, -16))
    m.light((760, 760, 300), 350)
    for (x, y) in [(620, 620), (900, 620), (620, 900), (900, 900)]:
        m.light((x, y, 160), 220)
    m.ent("intermission_camera", (760, 560, 380), angles="50 90 0")


def rooms_cover(m):
    """What stands in each ring room, as cover and between the spots: a
    furnace in the low corners, a pair of columns in the side halls, a column
    under the beams of the high lofts."""
    for (i, j), z in FLOORS.items():
        if (i, j) == (1, 1):
            continue
        x0, y0, x1, y1 = cell(i, j)
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        if z == 0:
            m.box(cx - 64, cy - 64, z, cx + 64, cy + 64, z + 96, "hall_brick")
            m.box(cx - 68, cy - 68, z + 96, cx + 68, cy + 68, z + 108, "hall_trim")
            m.box(cx - 32, cy - 32, z + 108, cx + 32, cy + 32, z + 256, "hall_brick")
            for (a, b, c, d) in [(cx - 40, cy - 68, cx + 40, cy - 64), (cx - 40, cy + 64, cx + 40, cy + 68)]:
                m.box(a, b, z + 16, c, d, z + 64, "hall_lamp")
            m.light((cx, cy - 100, z + 48), 260, style=6)
            m.light((cx, cy + 100, z + 48), 260, style=6)
        elif z == 64:
            along_x = j != 1  # the columns stand across the way between the stairs
            for d in (-80, 80):
                px, py = (cx + d, cy) if along_x else (cx, cy + d)
                m.pillar(px, py, 32, z, z + 256, "hall_column", "hall_trim")
        else:
            m.pillar(cx, cy, 64, z, z + 256, "hall_column", "hall_trim")
            for k in (-1, 0, 1):
                m.box(x0, cy + 128 * k - 8, z + 232, x1, cy + 128 * k + 8, z + 256, "hall_wood")


def spawns_and_items(m):
    spots = [(64, 64, 0, 45), (944, 64, 64, 135), (1456, 64, 128, 135), (1456, 944, 64, 225),
             (1456, 1456, 0, 225), (944, 1456, 64, 225), (64, 1456, 128, 315), (64, 560, 64, 45)]
    for (x, y, z, a) in spots:
        m.ent("player_deathmatch", (x, y, z + 24), angle=a)
    m.ent("player_start", (400, 64, 24), angle=90)
    m.ent("player_coop", (336, 64, 24), angle=90)
    m.ent("player_coop", (400, 128, 24), angle=90)
    items = [
        ("item_health", (140, 420, 16)),
        ("weapon_twinrivet", (120, 248, 16)), ("item_rivets", (248, 120, 16)),
        ("weapon_needler", (760, 120, 80)), ("item_needles", (640, 400, 80)),
        ("weapon_storm", (1272, 400, 144)), ("item_armor_heavy", (1400, 248, 144)),
        ("item_health", (1272, 900, 80)), ("item_cells", (1400, 760, 80)), ("item_health", (1100, 560, 80)),
        ("weapon_lobber", (1150, 1150, 16)), ("item_charges", (1400, 1100, 16)), ("item_aegis", (1150, 1420, 16)),
        ("item_armor_light", (760, 1400, 80)), ("item_health", (900, 1100, 80)),
        ("weapon_arc", (248, 1420, 144)), ("item_fury", (120, 1100, 144)), ("item_cells", (400, 1420, 144)),
        ("item_health", (120, 760, 80)), ("item_rivets", (400, 900, 80)),
    ]
    for (cls, pos) in items:
        m.ent(cls, pos)
    m.ent("item_health", (760, 800, -16), spawn_flags=1)  # the overcharge on the dais
    # the teleporter in the low south-west corner leads to the north-east
    m.brush_ent("trigger_teleport", [(16, 416, 0, 80, 480, 128, "trigger")], target="arena_tp")
    m.box(16, 416, 0, 80, 480, 2, "hall_lampblue")
    m.light((48, 448, 64), 200, style=9)
    m.ent("teleport_dest", (1400, 1400, 8), target_name="arena_tp", angle=225)


def build():
    m = Map("The Slag Pit", 6, light="40")
    ring_rooms(m)
    ring_links(m)
    pit(m)
    rooms_cover(m)
    spawns_and_items(m)
    m.carve()
    return m
