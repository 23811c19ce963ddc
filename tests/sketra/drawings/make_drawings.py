#!/usr/bin/python3
"""Writes the DXF drawings of the Sketra tests and Parvix7's sample plate with ezdxf.

Run by hand with Debian's own python3 and its python3-ezdxf package (apt-get install
python3-ezdxf): /usr/bin/python3 tests/sketra/drawings/make_drawings.py. CI does not run it; the
drawings it writes are committed.
"""
import math
import os

import ezdxf

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "..", "demos", "parvix7", "samples")


def save(doc, name, folder=HERE):
    doc.saveas(os.path.join(folder, name))


def new(version="R12"):
    return ezdxf.new(version)


def lines():
    doc = new()
    msp = doc.modelspace()
    msp.add_line((10, 20), (60, 20))
    msp.add_line((60, 20), (60, 45, 7))  # Z is ignored
    msp.add_line((60, 45), (10, 20))
    return doc


def main():
    doc = lines()
    save(doc, "lines.dxf")
    # The same text with CRLF line ends.
    with open(os.path.join(HERE, "lines.dxf"), "rb") as f:
        text = f.read().replace(b"\r\n", b"\n")
    with open(os.path.join(HERE, "lines_crlf.dxf"), "wb") as f:
        f.write(text.replace(b"\n", b"\r\n"))
    # Cut inside ENTITIES: no ENDSEC.
    cut = text.index(b"\nLINE\n", text.index(b"ENTITIES"))
    with open(os.path.join(HERE, "truncated.dxf"), "wb") as f:
        f.write(text[: cut + 120])

    doc = new("R2000")
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (10, 0), (10, 5), (0, 8)])
    save(doc, "lwpolyline_open.dxf")

    # A closed slot: two half circles as bulges 1 (counter-clockwise) and a straight side.
    doc = new("R2000")
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0, 0), (20, 0, 1), (20, 10, 0), (0, 10, -0.5)], format="xyb", close=True)
    save(doc, "lwpolyline_closed_bulge.dxf")

    doc = new("R12")
    msp = doc.modelspace()
    msp.add_polyline2d([(0, 0, 0), (10, 0, 1), (10, 10, 0)], format="xyb")
    save(doc, "polyline_r12_bulge.dxf")

    doc = new("R12")
    doc.modelspace().add_arc((5, 5), 10, 30, 120)
    save(doc, "arc.dxf")

    doc = new("R12")
    doc.modelspace().add_circle((3, -2), 4)
    save(doc, "circle.dxf")

    doc = new("R12")
    doc.modelspace().add_arc((5, 5), 10, 0, 90, dxfattribs={"extrusion": (0, 0, -1)})
    save(doc, "mirrored_arc.dxf")

    doc = new("R2000")
    block = doc.blocks.new(name="PEG")
    block.add_line((0, 0), (1, 1))
    msp = doc.modelspace()
    msp.add_blockref("PEG", (100, 100))
    msp.add_line((0, 0), (5, 0))
    save(doc, "block_insert.dxf")

    doc = new("R2000")
    doc.layout("Layout1").add_line((0, 0), (100, 100))
    doc.modelspace().add_line((1, 2), (3, 4))
    save(doc, "paper_space.dxf")

    doc = new("R2000")
    doc.modelspace().add_ellipse((0, 0), major_axis=(10, 0), ratio=0.5)
    save(doc, "ellipse.dxf")

    doc = lines()
    doc.saveas(os.path.join(HERE, "binary.dxf"), fmt="bin")

    with open(os.path.join(HERE, "empty.dxf"), "wb"):
        pass
    with open(os.path.join(HERE, "garbage.dxf"), "wb") as f:
        f.write(b"This is not a drawing.\nJust some text\n")

    # Parvix7's sample: a 120 x 80 plate with corners rounded at radius 10 and a hole of 15.
    doc = new("R2000")
    msp = doc.modelspace()
    r = 10
    corner = math.tan(math.radians(90) / 4)  # a quarter turn, counter-clockwise
    msp.add_lwpolyline(
        [(r, 0, 0), (120 - r, 0, corner), (120, r, 0), (120, 80 - r, corner), (120 - r, 80, 0),
         (r, 80, corner), (0, 80 - r, 0), (0, r, corner)],
        format="xyb", close=True)
    msp.add_circle((60, 40), 15)
    os.makedirs(SAMPLES, exist_ok=True)
    save(doc, "plate.dxf", SAMPLES)


if __name__ == "__main__":
    main()
