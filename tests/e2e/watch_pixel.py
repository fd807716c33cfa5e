"""watch_pixel.py X Y SECONDS [X Y ...]: watches one point of the X display's screen, as
often as the machine allows, until it turns green (the monitor's arrival flash, solid or
fading) or SECONDS pass. Prints "watching" once it has looked the first time, then the
last colour it saw, as six hex digits, followed on the same line by the colours of the
other points given, read at once after it; exits with status 0 when it was green.

A screenshot takes longer than the whole flash on an emulated machine; reading one pixel
of the screen through Xlib takes a fraction of a millisecond."""
import ctypes
import sys
import time

x, y, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
others = [(int(a), int(b)) for a, b in zip(sys.argv[4::2], sys.argv[5::2])]

xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XGetImage.restype = ctypes.c_void_p
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XGetPixel.restype = ctypes.c_ulong
xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
xlib.XDestroyImage.argtypes = [ctypes.c_void_p]

allPlanes, zPixmap = 0xFFFFFFFFFFFFFFFF, 2

display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("watch_pixel.py: no display")
root = xlib.XDefaultRootWindow(display)


def colour(x=x, y=y):
    image = xlib.XGetImage(display, root, x, y, 1, 1, allPlanes, zPixmap)
    pixel = xlib.XGetPixel(image, 0, 0) & 0xFFFFFF
    xlib.XDestroyImage(image)
    return pixel


def greenish(pixel):
    red, green = pixel >> 16, (pixel >> 8) & 0xFF
    return green >= red + 32


deadline = time.monotonic() + seconds
seen = colour()
print("watching", flush=True)

while not greenish(seen) and time.monotonic() < deadline:
    time.sleep(0.001)
    seen = colour()

print(" ".join(f"{pixel:06x}" for pixel in [seen] + [colour(*point) for point in others]), flush=True)
sys.exit(0 if greenish(seen) else 1)
