#!/usr/bin/env python3
"""Sets a file's POSIX access list for the shell tests, without the acl tools.

Usage: posix_acl.py FILE ENTRIES, ENTRIES like "u::rw-,g::---,u:1001:r--,m::r--,o::---"
(user, group, mask, other; a number names a user or group)."""
import os
import struct
import sys

TAGS = {("u", False): 0x01, ("u", True): 0x02, ("g", False): 0x04, ("g", True): 0x08,
        ("m", False): 0x10, ("o", False): 0x20}


def main():
    path, text = sys.argv[1], sys.argv[2]
    entries = []
    for item in text.split(","):
        kind, who, perm = item.split(":")
        bits = sum(bit for bit, char in zip((4, 2, 1), perm) if char != "-")
        entries.append((TAGS[(kind, bool(who))], bits, int(who) if who else 0xFFFFFFFF))
    entries.sort(key=lambda entry: (entry[0], entry[2]))
    value = struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)
    os.setxattr(path, "system.posix_acl_access", value)


main()
