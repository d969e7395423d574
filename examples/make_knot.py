#!/usr/bin/env python3
"""Writes a torus knot as a Wavefront OBJ mesh: a tube of quads with a vertex
normal at every corner, for obj2dat to convert.

    python3 examples/make_knot.py [--segments N] [--sides M] [--turns P Q]
                                  [--tube R] [--decimals D] [file.obj]

The tube has N segments along the knot and M sides around it, so 2 x N x M
triangles: the defaults, 1250 and 40, give 100,000. Without a file name the
mesh goes to standard output.
"""
import argparse
import sys

import numpy as np


def knot(segments, sides, p, q, tube):
    """Vertices and normals of the tube, one ring of `sides` per segment."""
    t = np.linspace(0.0, 2.0 * np.pi, segments, endpoint=False)
    # The knot winds p times around the axis of a torus and q times through
    # its hole; `offset` is its unit step out from the torus's core circle.
    ring = 2.0 + np.cos(q * t)
    centre = np.stack([ring * np.cos(p * t), ring * np.sin(p * t), -np.sin(q * t)], axis=1)
    tangent = np.stack([
        -q * np.sin(q * t) * np.cos(p * t) - p * ring * np.sin(p * t),
        -q * np.sin(q * t) * np.sin(p * t) + p * ring * np.cos(p * t),
        -q * np.cos(q * t)], axis=1)
    tangent /= np.linalg.norm(tangent, axis=1, keepdims=True)
    offset = np.stack([np.cos(p * t) * np.cos(q * t), np.sin(p * t) * np.cos(q * t),
                       -np.sin(q * t)], axis=1)
    # A frame across the tube that closes up after one loop: the offset made
    # square to the tangent, and the third direction square to both.
    normal = offset - np.sum(offset * tangent, axis=1, keepdims=True) * tangent
    normal /= np.linalg.norm(normal, axis=1, keepdims=True)
    binormal = np.cross(tangent, normal)

    a = np.linspace(0.0, 2.0 * np.pi, sides, endpoint=False)
    directions = (np.cos(a)[None, :, None] * normal[:, None, :] +
                  np.sin(a)[None, :, None] * binormal[:, None, :])
    points = centre[:, None, :] + tube * directions
    return points.reshape(-1, 3), directions.reshape(-1, 3)


def write_obj(out, points, normals, segments, sides, decimals):
    out.write("# torus knot: %d segments, %d sides, %d triangles\n"
              % (segments, sides, 2 * segments * sides))
    number = "%%.%df" % decimals
    np.savetxt(out, points, fmt=" ".join(["v"] + [number] * 3))
    np.savetxt(out, normals, fmt=" ".join(["vn"] + [number] * 3))
    # Corner (i, j) of segment i and side j; the quads turn outwards.
    i, j = np.meshgrid(np.arange(segments), np.arange(sides), indexing="ij")
    def corner(i, j):
        return (i % segments) * sides + (j % sides) + 1
    quads = np.stack([corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)],
                     axis=-1).reshape(-1, 4)
    np.savetxt(out, np.repeat(quads, 2, axis=1), fmt="f %d//%d %d//%d %d//%d %d//%d")


def main():
    parser = argparse.ArgumentParser(description="Writes a torus knot as a Wavefront OBJ mesh.")
    parser.add_argument("--segments", type=int, default=1250, help="segments along the knot")
    parser.add_argument("--sides", type=int, default=40, help="sides around the tube")
    parser.add_argument("--turns", type=int, nargs=2, default=[3, 5], metavar=("P", "Q"),
                        help="turns around the torus's axis and through its hole")
    parser.add_argument("--tube", type=float, default=0.45, help="radius of the tube")
    parser.add_argument("--decimals", type=int, default=6, help="decimals of every number")
    parser.add_argument("file", nargs="?", help="the OBJ file to write")
    args = parser.parse_args()
    if args.segments < 3 or args.sides < 3:
        parser.error("--segments and --sides need 3 or more")
    if not 1 <= args.decimals <= 15:
        parser.error("--decimals needs 1 to 15")
    points, normals = knot(args.segments, args.sides, args.turns[0], args.turns[1], args.tube)
    if args.file:
        with open(args.file, "w") as out:
            write_obj(out, points, normals, args.segments, args.sides, args.decimals)
    else:
        write_obj(sys.stdout, points, normals, args.segments, args.sides, args.decimals)


if __name__ == "__main__":
    main()
