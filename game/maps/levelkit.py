"""levelkit.py: spawn-flag names and small helpers shared by the level scripts."""

# Spawn flags that keep an entity out of a skill (the engine drops it while
# loading the map); skill 3 keeps everything.
NOT_SKILL0, NOT_SKILL1, NOT_SKILL2 = 256, 512, 1024
NOT_APPRENTICE = NOT_SKILL0                  # from journeyman up
MASTERS_ONLY = NOT_SKILL0 | NOT_SKILL1       # master and cinderborn
APPRENTICES_ONLY = NOT_SKILL1 | NOT_SKILL2   # an easier start (and cinderborn, which keeps all)


def doorway_wall(m, x, y0, y1, h, zhi, gap=(448, 576), tex="stone", top=128):
    """A wall across the level at x..x+16 with a doorway `gap` (y) of height `top`."""
    m.wall(x, y0, x + 16, gap[0], 0, zhi, tex)
    m.wall(x, gap[1], x + 16, y1, 0, zhi, tex)
    m.wall(x, gap[0], x + 16, gap[1], top, zhi, tex)


def lights_grid(m, x0, x1, y0, y1, z, step=256, level=300):
    x = x0
    while x <= x1:
        y = y0
        while y <= y1:
            m.light((x, y, z), level)
            y += step
        x += step
