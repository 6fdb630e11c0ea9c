#!/usr/bin/env bash
# Seeds for the map reader, built from the repository's sources: a test room
# compiled by kovmap in both formats, and a small file of the third format.
# Usage: bsp.sh BUILD_DIR OUT_DIR
set -euo pipefail
build="$1" out="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
"$build/kovmap" -o "$out/room.bsp" "$root/tests/maps/room.kmap" >/dev/null 2>&1
"$build/kovmap" --format 30 -o "$out/room30.bsp" "$root/tests/maps/room.kmap" >/dev/null 2>&1
python3 - "$out/xbsp46.bsp" <<'PY'
import struct, sys
# Magic, version 46, a directory of 17 lumps (offset, length), then the lumps:
# vertices (10), two faces of 104 bytes (13), five texture names of 72 (1),
# and 12 bytes for lump 8.
lumps = {10: b"\0" * 44,
         13: b"".join(b"\0" * 28 + struct.pack("<i", 7 + i) + b"\0" * 72 for i in range(2)),
         1: b"".join(("textures/t%d" % i).encode().ljust(72, b"\0") for i in range(5)),
         8: b"\0" * 12}
at, directory, body = 8 + 17 * 8, [(0, 0)] * 17, b""
for i, data in lumps.items():
    directory[i] = (at, len(data))
    at += len(data)
    body += data
with open(sys.argv[1], "wb") as f:
    f.write(b"XBSP" + struct.pack("<i", 46) + b"".join(struct.pack("<ii", *d) for d in directory) + body)
PY
