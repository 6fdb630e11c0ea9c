"""works1: The Lower Works."""
from kmap import Map
from levelkit import doorway_wall, lights_grid, NOT_APPRENTICE, MASTERS_ONLY, APPRENTICES_ONLY


def build():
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
