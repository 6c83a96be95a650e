#!/usr/bin/python3
"""Makes static instances of the Archivo variable font, one file per (weight, width) pair.

Qt cannot set variation axes, so the application registers these files instead. Each instance
gets a family name of its own ("Archivo <weight> <width>"); the instancer keeps the source's
names, which would make every instance the same family.

usage: make_instances.py <output folder> <weight:width>... -- <variable font>...
The variable fonts are unicode-range subsets of one design; each instance merges them.
"""
import os
import sys
import tempfile

from fontTools.merge import Merger
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer


def rename(font, family):
    name = font["name"]
    # Drop every name that carries the source's family or style; keep copyright and licence.
    name.names = [n for n in name.names if n.nameID not in (1, 2, 3, 4, 6, 16, 17, 21, 22, 25)]
    postscript = family.replace(" ", "-")
    for name_id, text in ((1, family), (2, "Regular"), (3, postscript), (4, family), (6, postscript)):
        name.setName(text, name_id, 3, 1, 0x409)
        name.setName(text, name_id, 1, 0, 0)


def make(out_dir, weight, width, sources):
    family = f"Archivo {weight} {width}"
    with tempfile.TemporaryDirectory() as tmp:
        parts = []
        for i, source in enumerate(sources):
            static = instancer.instantiateVariableFont(
                TTFont(source), {"wght": weight, "wdth": width})
            static.flavor = None
            path = os.path.join(tmp, f"{i}.ttf")
            static.save(path)
            parts.append(path)
        font = Merger().merge(parts) if len(parts) > 1 else TTFont(parts[0])
    rename(font, family)
    # Only the weight class: Qt reads it as the face's weight, and the factories ask for exactly
    # that weight, so nothing is emboldened. The width stays as the instancer set it.
    font["OS/2"].usWeightClass = weight
    font.save(os.path.join(out_dir, f"Archivo-{weight}-{width}.ttf"))


def main(argv):
    if "--" not in argv:
        sys.exit(__doc__)
    split = argv.index("--")
    out_dir, pairs, sources = argv[1], argv[2:split], argv[split + 1:]
    if not sources:
        sys.exit("make_instances.py: no variable font given")
    os.makedirs(out_dir, exist_ok=True)
    for pair in pairs:
        weight, width = (int(v) for v in pair.split(":"))
        make(out_dir, weight, width, sources)


if __name__ == "__main__":
    main(sys.argv)
