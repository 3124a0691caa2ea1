"""Pictures of the screen, and the device pixels of logical lengths."""

import math
import os
import re
import subprocess

from desktops.waiting import check

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


class Screen:
    """Raw RGB pixels of the whole screen, in device pixels, and where the picture carries
    them (a Wayland compositor's own pictures) their alpha, one byte a pixel."""

    def __init__(self, data, width, height, alpha=None):
        check(len(data) == width * height * 3,
              f"a picture of {len(data)} bytes for a {width}x{height} screen")
        self.data = data
        self.width = width
        self.height = height
        self.alpha = alpha

    @staticmethod
    def from_32bit(data, width, height, stride, order):
        """Reads 4-byte pixels whose bytes come in order, such as "BGRA" (QImage's ARGB32 on
        a little-endian machine) or "RGBX"; rows stride bytes apart."""
        if stride != width * 4:
            data = b"".join(data[row * stride:row * stride + width * 4] for row in range(height))
        check(len(data) == width * height * 4,
              f"a picture of {len(data)} bytes for {width}x{height} pixels of 4 bytes")
        rgb = bytearray(width * height * 3)
        for i, channel in enumerate("RGB"):
            rgb[i::3] = data[order.index(channel)::4]
        alpha = data[order.index("A")::4] if "A" in order else None
        return Screen(bytes(rgb), width, height, alpha)

    def save_ppm(self, path):
        """Keeps the picture as a binary PPM file (RGB, alpha left out)."""
        with open(path, "wb") as out:
            out.write(f"P6\n{self.width} {self.height}\n255\n".encode() + self.data)
        # The command inside a desktop may run as another user.
        os.chmod(path, 0o644)

    def save_png(self, path):
        """Keeps the picture as a PNG file (RGB, alpha left out)."""
        self.save_ppm(path + ".ppm")
        subprocess.run(["convert", path + ".ppm", path], timeout=30, check=True)
        os.unlink(path + ".ppm")

    @staticmethod
    def from_rgba(data, width, height):
        return Screen.from_32bit(data, width, height, width * 4, "RGBA")

    def transparent(self):
        """(x, y) of a few pixels that are not fully opaque, and how many there are."""
        if self.alpha is None:
            return [], 0
        count = len(self.alpha) - self.alpha.count(255)
        if not count:
            return [], 0
        found = []
        for i, a in enumerate(self.alpha):
            if a != 255:
                found.append((i % self.width, i // self.width))
                if len(found) == 5:
                    break
        return found, count

    @staticmethod
    def from_ppm(data):
        """Reads a binary PPM (P6, 8 bits), as grim writes it."""
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        check(match, "the picture is no binary PPM")
        width, height = int(match.group(1)), int(match.group(2))
        return Screen(data[match.end():], width, height)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def lit(self, x, y):
        return self.pixel(x, y) != BLACK

    def lit_pixels(self):
        """(x, y) of every pixel that is not black; the screen is mostly black during a run."""
        found = []
        row_bytes = self.width * 3
        zero_row = bytes(row_bytes)
        for y in range(self.height):
            row = self.data[y * row_bytes:(y + 1) * row_bytes]
            if row == zero_row:
                continue
            for x in range(self.width):
                if row[x * 3] or row[x * 3 + 1] or row[x * 3 + 2]:
                    found.append((x, y))
        return found

    def black_fraction(self):
        return self.data.count(0) / len(self.data)

    def crop(self, rect):
        x, y, w, h = rect
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        return b"".join(self.data[(row * self.width + x0) * 3:(row * self.width + x1) * 3]
                        for row in range(y0, y1))


def bbox(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def device_length(length, scale):
    """The device pixels of a length (a window's or screen's side) of logical pixels, rounded
    as Qt rounds a size by its device pixel ratio: length * scale at a whole scale."""
    return math.floor(length * scale + 0.5)
