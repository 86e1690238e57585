#!/usr/bin/env python3
"""Writes seed corpora for every harness: make_seeds.py <dir> makes one folder per harness,
named after it without "fuzz_" (<dir>/settings for fuzz_settings, and res, box, link, lbm,
part, font, regfile, digini, template, anim, mapdesc, record, playback, cam, animdesc,
recscript, worldsrc, modelimport), each holding a few valid files of its format. Stored maps for fuzz_map
come from the map tests: MAP_SEED_DIR=<dir>/map test_render3d --gtest_also_run_disabled_tests
--gtest_filter=*WriteFuzzSeeds."""
import os
import struct
import sys


def le(*words):
    return b"".join(struct.pack("<I", w & 0xFFFFFFFF) for w in words)


def link_file(image, refs, tag):
    out = image + le(0x07041972, len(refs))
    for name, offsets in refs:
        n = name.encode() + b"\0"
        out += bytes([len(n)]) + n + le(len(offsets), *offsets)
    return out + le(len(image), tag)


def box_file(items):
    data, dir_ = b"", le(len(items) + 1)
    for name, payload in items:
        dir_ += le(4 + len(data), len(payload)) + name.encode().ljust(4, b"\0")
        data += payload
    return le(4 + len(data)) + data + dir_


def chunk(cid, data):
    out = cid + struct.pack(">I", len(data)) + data
    return out + (b"\0" if len(data) & 1 else b"")


def bmhd(w, h, planes, comp):
    return chunk(b"BMHD", struct.pack(">HHHHBBBBHBBHH", w, h, 0, 0, planes, 0, comp, 0, 0,
                                      10, 11, 320, 200))


def form(kind, chunks):
    return b"FORM" + struct.pack(">I", 4 + len(chunks)) + kind + chunks


def part_image(corners):
    """A part of one polygon over the first `corners` of three vertices, as its memory image
    with offsets: the 52-byte header, the polygon, its corners, the vertices."""
    polys, edges = 52, 52 + 52
    verts = edges + 16 * len(corners)
    header = le(0, 0, 0, 0, 0, 100, 1, polys, len(corners), edges, 3, verts, 0)
    poly = le(0, 0, 0, 0, 0, (-16384) & 0xFFFFFFFF) + bytes([0x02, 0x02, 7, 0]) + le(
        0, 0, 0, len(corners), edges, 0)
    corner = b"".join(struct.pack("<hhBBH", 32 * k, 0, 0, 0, 0) + le(verts + 44 * k, 0)
                      for k in corners)
    vert = b"".join(struct.pack("<HBB", 0, 0, 0) + le(x, y, 0, 0, 0, (-16384) & 0xFFFFFFFF,
                                                       0, 0, 0) + struct.pack("<hh", 0, 0)
                    for x, y in ((-10, 10), (10, 10), (10, -10)))
    return header + poly + corner + vert


def font(records):
    """Records for codes 31 .. 30 + records, then one 3 x 3 glyph for "A"."""
    glyph_at = 8 * records
    out = b""
    for k in range(records):
        code = 31 + k
        if code == ord("A"):
            out += bytes([3, 3, 0, 1, 4, 0]) + struct.pack("<H", glyph_at)
        else:
            out += bytes([0, 0, 0, 0, 4 if code >= 32 else 0, 0, 0, 0])
    return out + bytes([0, 9, 0, 9, 9, 9, 9, 0, 9])


def registers(regs):
    return b"".join(le(port) + bytes([index, value, 0, 0]) for port, index, value in regs)


def template(elements):
    """A skeleton template's image: the count, then 48-byte elements."""
    out = le(len(elements))
    for parent, part, radius, pos, offset, angles in elements:
        out += struct.pack("<hh", parent, 1) + le(part, radius, *pos, *offset, *angles)
    return out


def anim(flags, offset, streams, num_frames=None):
    """An animation block: the header, the stream table, the packed frames (a frame without
    a translation has bit 30 set; flag 2 packs translations small)."""
    table, frames = b"", b""
    for stream in streams:
        table += le(0, len(frames) // 4)
        for angles, t in stream:
            frames += le(angles)
            if angles & 0x40000000:
                continue
            if flags & 2:
                frames += le((t[0] << 21) | ((t[1] & 0x7FF) << 10) | (t[2] & 0x3FF))
            else:
                frames += le(((t[0] & 0xFFFF) << 16) | (t[1] & 0xFFFF), t[2])
    n = len(streams[0]) if num_frames is None else num_frames
    return le(flags, *offset) + struct.pack("<hh", n, len(streams)) + table + frames


def seeds():
    res = {
        "plain": b"sample.res\nroot : .\n1 : a.dat 0 -1\n2 : b.tex 0 65536\n",
        "sparse": b"sample.res root:c:\\world\n9 : %root%\\m.map 0 -1\n  3:x 4 5\n",
    }
    box = {
        "two": box_file([(".dat", b"hello"), ("", b""), (".tex", bytes(65536))]),
        "typed": box_file([(".map", link_file(bytes(8), [("a", [0])], 0x44010001))]),
    }
    link = {
        "map": link_file(bytes(16), [("tex\\a.tex", [0, 8]), ("b.dat", [4])], 0x44010001),
        "part": link_file(b"abcd" * 4, [("%root%\\x", [12])], 0x42010001),
        "raw": b"no trailer here at all",
    }
    row = bytes([39]) + bytes(range(40))
    lbm = {
        "pbm": form(b"PBM ", bmhd(16, 16, 8, 0) + chunk(b"CMAP", bytes(768)) +
                    chunk(b"BODY", bytes(range(256)))),
        "pbm_runs": form(b"PBM ", bmhd(16, 4, 8, 1) + chunk(b"BODY", b"\xc1\x07\x7f" + bytes(128))),
        "ilbm": form(b"ILBM", bmhd(320, 2, 3, 1) + chunk(b"CMAP", bytes(24)) +
                     chunk(b"BODY", row * 6) + chunk(b"END ", b"")),
    }
    settings = {
        "keys": b"-renderQMem 100000\n-groupStack 300 -lightStack=12\n-shotDir \"a b\"\n",
        "command": b"%s -r%b -p%b -cgl%b\nsample\n-r\n-cgl\n",
        "types": b"-x%d -y%f -name%S -list%s\n-x 5\n-y=2.5\n-name \"q r\"\n-list *.res\n",
    }
    part = {
        "triangle": part_image([0, 1, 2]),
        "two_corners": part_image([0, 1]),
        "sprite": le(4, 0, (-10) & 0xFFFFFFFF, 10, 20, 20) + struct.pack("<HHHH", 0, 0, 31, 31),
    }
    fonts = {"ascii": font(97), "short": font(40)}
    regfile = {
        "mode_x": registers([(0x3C4, 4, 0x06), (0x3D4, 0x14, 0x00), (0x3D4, 0x17, 0xE3)]),
        "misc": registers([(0x3C2, 0, 0x63), (0x3C0, 0x10, 0x41)]),
        "empty": b"",
    }
    digini = {
        "wav": b"; record the mix\nOUTPUT = WAV\nFILE = mix.wav\nRATE = 44100\n",
        "device": b"output=device\r\nbuffer = 512\r\n# comment\n",
        "none": b"OUTPUT = NONE\n",
    }
    templates = {
        "three": template([(-1, 0, 50, (0, 100, 0), (0, 0, 0), (0, 0, 0)),
                           (0, 0, 20, (-30, 0, 0), (0, 40, 0), (10, 0, 0)),
                           (0, 0, 20, (30, 0, 0), (0, 40, 0), (0, 20, 0))]),
        "chain": template([(i - 1, 0, 5, (0, -10, 0), (0, 0, 0), (i, 0, 0)) for i in range(6)]),
    }
    walk = [[(k | (i << 10), (k, -k, i)) for k in range(8)] for i in range(3)]
    mixed = [[(1 << 20, (5, -5, 5)), (0x40000000 | 7, None), (0x80000000, (-300, 2, -9))]] * 2
    anims = {
        "full": anim(1, (0, 0, 10), walk),
        "small": anim(2, (0, 0, 0), walk),
        "mixed": anim(3, (1, 2, 3), mixed),
    }
    # The map compiler starts from the test maps' descriptions.
    maps = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools", "maps")
    mapdesc = {}
    for name in sorted(os.listdir(maps)):
        with open(os.path.join(maps, name), "rb") as f:
            mapdesc[name] = f.read()
    return {"res": res, "box": box, "link": link, "lbm": lbm, "settings": settings,
            "part": part, "font": fonts, "regfile": regfile, "digini": digini,
            "template": templates, "anim": anims, "mapdesc": mapdesc}


def record(keys, last, x, y, buttons):
    """One frame of a record file: the key bits by make code, the last key, the mouse."""
    vec = [0] * 8
    for k in keys:
        vec[k >> 5] |= 1 << (k & 31)
    return le(*vec) + bytes([last]) + le(x, y, buttons)


def source(*parts):
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    with open(os.path.join(here, *parts), "rb") as f:
        return f.read()


def more_seeds():
    frames = [record([], 0, 160, 100, 0), record([0x3A], 0x3A, 176, 100, 0),
              record([0x3A, 0x1E], 0x1E, 160, 92, 1), record([], 0, 160, 100, 0)]
    records = {
        "frames": b"".join(frames),
        "cut": b"".join(frames[:3]) + frames[3][:20],
        "one": frames[1],
        "empty": b"",
    }
    cams = {
        "placed": b"-4304 6000 -16819 0 512\n13569 3695 5447 10 20\n",
        "line": b"1 2 3 4 5 6 7 8 9 10",
        "short": b"1 2 3 4 5 6 7",
    }
    animdesc = {
        "figures": source("data", "world", "figures.txt"),
        "small": b"skeleton arm\npart upper - - pivot 0 10 0 radius 30\n"
                 b"part lower upper - pivot 0 -40 0 angles 10 0 0\nend\n"
                 b"anim swing\nskeleton arm\nframes 8\ncyclic\nadvance 0 0 4\n"
                 b"key lower 0 angles 0 0 0\nkey lower 4 angles 100 0 0 pos 0 -40 2\n"
                 b"cue upper 2 step.smp\nend\n",
    }
    recscripts = {
        "flythrough": source("demo", "flythrough.txt"),
        "small": b"wait 2\npress H\nhold capslock 3\nmouse 16 -4 2\nclick left 2\n"
                 b"down lshift\npress 0x32\nup LShift\n",
    }
    worldsrc = {
        "palette": b"\0" + source("data", "world", "palette.txt"),
        "font": b"\1" + source("data", "world", "font.txt"),
    }
    # fuzz_playback reads the same record files as fuzz_record.
    return {"record": records, "playback": records, "cam": cams, "animdesc": animdesc, "recscript": recscripts,
            "worldsrc": worldsrc}


def model_seeds():
    """fuzz_modelimport: the public models and motion beside the checkout, and a small OBJ."""
    here = os.path.dirname(os.path.abspath(__file__))
    files = {"tent.obj": b"v 0 0 0\nv 2 0 0\nv 2 0 2\nv 0 0 2\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                         b"f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n"}
    for up in ("..", os.path.join("..", "..")):
        assets = os.path.join(here, "..", up, "shared", "assets")
        if os.path.isdir(assets):
            for folder in sorted(os.listdir(assets)):
                path = os.path.join(assets, folder)
                for name in sorted(os.listdir(path)) if os.path.isdir(path) else []:
                    if name.endswith((".gltf", ".glb", ".bvh")):
                        with open(os.path.join(path, name), "rb") as f:
                            files[name] = f.read()
            break
    return {"modelimport": files}


def main():
    root = sys.argv[1]
    for kind, files in {**seeds(), **more_seeds(), **model_seeds()}.items():
        os.makedirs(os.path.join(root, kind), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(root, kind, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
