"""arena: The Slag Pit."""
from kmap import Map
from levelkit import lights_grid


def build():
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
