#!/usr/bin/env python3
"""How much of each file's page cache sits in large folios: a page every 256 KiB is mapped and
its frame's flags read from /proc/kpageflags (root only). The ratios of bench rows depend on it
(see results.md, the encoding rows). Usage: bench/folios.py FILE..."""
import ctypes
import ctypes.util
import os
import struct
import sys

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                      ctypes.c_long]
PAGE = os.sysconf("SC_PAGE_SIZE")
COMPOUND = (1 << 15) | (1 << 16)  # KPF_COMPOUND_HEAD, KPF_COMPOUND_TAIL
with open("/proc/self/pagemap", "rb") as pagemap, open("/proc/kpageflags", "rb") as flags:
    for name in sys.argv[1:]:
        fd = os.open(name, os.O_RDONLY)
        size = os.fstat(fd).st_size
        at = libc.mmap(None, size, 1, 1, fd, 0)  # PROT_READ, MAP_SHARED
        large = small = 0
        for off in range(0, size, 64 * PAGE):
            ctypes.c_char.from_address(at + off).value  # present
            pagemap.seek((at + off) // PAGE * 8)
            entry = struct.unpack("Q", pagemap.read(8))[0]
            frame = entry & ((1 << 55) - 1)
            if not entry >> 63 or frame == 0:
                continue
            flags.seek(frame * 8)
            if struct.unpack("Q", flags.read(8))[0] & COMPOUND:
                large += 1
            else:
                small += 1
        libc.munmap(ctypes.c_void_p(at), ctypes.c_size_t(size))
        os.close(fd)
        print(f"{name}: {100 * large / max(large + small, 1):.0f} % in large folios "
              f"({large + small} pages sampled)")
