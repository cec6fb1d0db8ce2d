#!/usr/bin/env python3
"""Draws the Corvanthel icon set: a teal rounded square with a white open ring.

Writes icon-16.rgba (the window's default icon, raw 8-bit RGBA) and, through ImageMagick's
convert, 32x32.png, 128x128.png, 128x128@2x.png, icon.icns and icon.ico.
"""
import math
import struct
import subprocess


def pixel(x, y, size):
    # Sample at the pixel centre in a unit square.
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    corner = 0.22
    dx = max(abs(u - 0.5) - (0.5 - corner), 0.0)
    dy = max(abs(v - 0.5) - (0.5 - corner), 0.0)
    inside = math.hypot(dx, dy) <= corner
    if not inside:
        return (0, 0, 0, 0)
    top = (26, 160, 150)
    bottom = (14, 92, 120)
    colour = tuple(int(top[i] + (bottom[i] - top[i]) * v) for i in range(3))
    r = math.hypot(u - 0.5, v - 0.5)
    angle = math.degrees(math.atan2(v - 0.5, u - 0.5))
    is_ring = 0.20 <= r <= 0.32 and not (-40.0 <= angle <= 40.0)
    if is_ring:
        return (250, 250, 245, 255)
    return colour + (255,)


def rgba(size):
    data = bytearray()
    for y in range(size):
        for x in range(size):
            data.extend(pixel(x, y, size))
    return bytes(data)


def png(size, name):
    subprocess.run(
        ["convert", "-size", f"{size}x{size}", "-depth", "8", "rgba:-", name],
        input=rgba(size),
        check=True,
    )
    with open(name, "rb") as file:
        return file.read()


def main():
    with open("icon-16.rgba", "wb") as file:
        file.write(rgba(16))
    png(16, "/tmp/corvanthel-icon-16.png")
    small = png(32, "32x32.png")
    medium = png(128, "128x128.png")
    large = png(256, "128x128@2x.png")
    entries = [(b"icp5", small), (b"ic07", medium), (b"ic08", large)]
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    with open("icon.icns", "wb") as file:
        file.write(b"icns" + struct.pack(">I", len(body) + 8) + body)
    subprocess.run(
        ["convert", "/tmp/corvanthel-icon-16.png", "32x32.png", "128x128@2x.png", "icon.ico"],
        check=True,
    )


if __name__ == "__main__":
    main()
