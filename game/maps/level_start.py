"""start: The Cinder Yard."""
from kmap import Map
from levelkit import lights_grid


def build():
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
