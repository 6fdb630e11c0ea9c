"""prism: The Prism Hall."""
from kmap import Map
from levelkit import doorway_wall


def build():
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
