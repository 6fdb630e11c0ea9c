#!/usr/bin/env python3
"""Writes docs/entities.md from the demo game's program sources.

Every entity class is a spawn function of the game program: a function
without parameters named like a class the maps use, or with a class prefix
(monster_, item_, weapon_, trigger_, ...). The keys a map may set are those
the program's sources declare in `// map keys: NAME ...` comment lines; each
must be a field of the program or the engine. For each class the reference
lists the declared keys it reads from its entity (in the function, the
helpers it calls and the functions it leaves to run later), the
default a key gets when the map leaves it out (`if (!self.KEY) self.KEY = V;`),
its spawn flags (`self.spawn_flags & NAME`, with NAME's value), the special
angle values when it takes a move direction, and whether it is a brush
entity. Run by `./kovra.sh docs`; tests/entities_doc_test checks the file in
docs/ is what this writes.

usage: entdoc.py GAME_DIR OUT.md
"""
import glob
import os
import re
import sys

PROGS_ORDER_FILE = "progs/CMakeLists.txt"
CLASS_PREFIXES = ("monster_", "item_", "weapon_", "trigger_", "ambient_", "info_", "light_", "player_", "path_",
                  "teleport_", "intermission_")
ENGINE_DECLARATIONS = "../tools/kovc/include/engine.ks"
# Fields whose map key has another name.
KEY_NAMES = {"light_lev": "light"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def functions(text):
    """name -> body of every function defined at the top level."""
    out = {}
    for m in re.finditer(r"^[a-z.]+\s+([A-Za-z_][A-Za-z_0-9]*)\s*\(([^)]*)\)\s*\{", text, flags=re.M):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        out[m.group(1)] = (m.group(2).strip(), text[m.end():i - 1])
    return out


def main():
    game, out_path = sys.argv[1], sys.argv[2]
    order = re.search(r"set\(progs_sources ([^)]*)\)", open(os.path.join(game, PROGS_ORDER_FILE)).read())
    names = order.group(1).split()
    raw = {n: open(os.path.join(game, "progs", n + ".ks")).read() for n in names}
    sources = {n: strip_comments(raw[n]) for n in names}
    map_keys = []
    for n in names:
        for m in re.finditer(r"^\s*//\s*map keys:([^\n]*)", raw[n], flags=re.M):
            map_keys += [k for k in m.group(1).split() if k not in map_keys]
    fields = set()
    for text in list(raw.values()) + [open(os.path.join(game, ENGINE_DECLARATIONS)).read()]:
        fields.update(re.findall(r"^\.[a-z]+\s+([A-Za-z_][A-Za-z_0-9]*)\s*;", text, flags=re.M))
    unknown = [k for k in map_keys if k not in fields]
    if unknown:
        sys.exit("entdoc: declared map keys that are no fields: " + " ".join(unknown))
    funcs, where = {}, {}
    for n in names:
        for f, v in functions(sources[n]).items():
            funcs[f] = v
            where[f] = n + ".ks"
    consts = {}
    for n in names:
        for m in re.finditer(r"const float ([A-Z_0-9]+) = ([-0-9.]+);", sources[n]):
            consts[m.group(1)] = m.group(2)
    used = set()
    for path in glob.glob(os.path.join(game, "maps", "*.kmap")):
        used.update(re.findall(r'"class_name" "([a-z_0-9]+)"', open(path).read()))

    def closure(name, later=False):
        """The function and those it calls; with `later`, also those it leaves
        behind on its entity (`self.fn_think = NAME`, a touch or use function)."""
        pattern = r"\b([A-Za-z_][A-Za-z_0-9]*)\s*\("
        if later:
            pattern = r"(?:\bself\.fn_[a-z_]+\s*=\s*([A-Za-z_][A-Za-z_0-9]*)\s*;|\b([A-Za-z_][A-Za-z_0-9]*)\s*\()"
        seen, todo = set(), [name]
        while todo:
            f = todo.pop()
            if f in seen or f not in funcs:
                continue
            seen.add(f)
            for m in re.finditer(pattern, funcs[f][1]):
                n = next(g for g in m.groups() if g)
                if n in funcs:
                    todo.append(n)
        return seen

    classes = sorted(f for f, (params, _) in funcs.items()
                     if params in ("", "void") and (f in used or f.startswith(CLASS_PREFIXES)))
    doc = ["# Entity classes of the demo game", "",
           "Every class a map may place, as the game program (`game/progs/`) spawns it. This file is generated",
           "from the program's sources by `tools/entdoc/entdoc.py` (run `./kovra.sh docs`); a test fails while it",
           "is out of date. Keys are the map keys the program declares (`// map keys:` lines) that the class's",
           "spawn function, its helpers or the functions it leaves to run later read; the map's `\"position\"`",
           "is always read, and `\"angle\"` sets the facing. Check a map against the program with",
           "`kovmap --program progs.dat`.", ""]
    for c in classes:
        body = "\n".join(funcs[f][1] for f in sorted(closure(c)))
        own = funcs[c][1]
        reads = []
        for f in [c] + sorted(closure(c) - {c}) + sorted(closure(c, later=True) - closure(c)):
            for m in re.finditer(r"\bself\.([a-z_0-9]+)\b(\s*=(?!=))?", funcs[f][1]):
                key = m.group(1)
                if key in map_keys and not m.group(2) and key not in reads:
                    reads.append(key)
        # A key the class itself gives a value before reading it is no key.
        assigned_first = set()
        for m in re.finditer(r"\bself\.([a-z_0-9]+)\b(\s*=(?!=))?", own):
            if m.group(2) and m.group(1) not in assigned_first and not re.search(
                    r"\bself\." + m.group(1) + r"\b(?!\s*=(?!=))", own[:m.start()]):
                assigned_first.add(m.group(1))
        defaults = dict(re.findall(r"if \(!self\.([a-z_0-9]+)\) self\.\1 = ([^;]+);", body))
        # What the class or its helpers work out for themselves is no key either.
        assigned = set(m.group(1) for m in re.finditer(r"\bself\.([a-z_0-9]+)\s*[-+*/]?=(?!=)", body))
        keys = [k for k in reads if k not in assigned_first and (k not in assigned or k in defaults)]
        flags = []
        for name in re.findall(r"self\.spawn_flags & ([A-Z_0-9]+)", body):
            if name not in [f for f, _ in flags]:
                flags.append((name, consts.get(name, "?")))
        brush = "SetModel(self, self.model_name)" in body
        direction = "SetMoveDir" in closure(c)
        doc.append("## " + c)
        doc.append("")
        kind = "Brush entity" if brush else "Point entity"
        doc.append(kind + "; spawned by `" + c + "()` in `" + where[c] + "`." +
                   ("" if c in used else " No map of the demo game uses it."))
        doc.append("")
        if direction:
            doc.append("`\"angle\"` is the direction it moves in: a yaw in degrees, `-1` up, `-2` down.")
            doc.append("")
        if keys:
            doc.append("| Key | When left out |")
            doc.append("|---|---|")
            for k in keys:
                d = defaults.get(k, "").strip()
                literal = re.fullmatch(r"-?[0-9.]+|\"[^\"]*\"|'[-0-9. ]+'", d)
                shown = ("`" + d + "`") if literal else ("set by the class" if d else "0 or empty")
                doc.append("| `\"" + KEY_NAMES.get(k, k) + "\"` | " + shown + " |")
            doc.append("")
        if flags:
            doc.append("| Spawn flag | Name |")
            doc.append("|---|---|")
            for name, value in sorted(flags, key=lambda f: float(f[1]) if f[1] != "?" else 0):
                doc.append("| " + value + " | `" + name + "` |")
            doc.append("")
    text = "\n".join(doc).rstrip("\n") + "\n"
    with open(out_path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
