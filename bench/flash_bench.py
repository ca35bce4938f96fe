"""What the flash holds: each image of its list and its size, and the room that the code unit has left."""

import re
import struct

from tests.machine.flash import CODE_FLASH, EMPTY_VARIABLES, ROOT, image

KIB = 1024
RESET_VECTOR_SIZE = 0x200  # The reset code's last section, at the very end of the unit.


def listed_images():
    lines = (ROOT / "firmware_core/flash.list").read_text().splitlines()
    return [match[1] for line in lines if (match := re.match(r"(?:reset|pei-core|peim|dxe-core|driver|application)\s+(\w+)", line))]


def main():
    sizes = {name: image(name).stat().st_size for name in listed_images()}
    for name, size in sorted(sizes.items(), key=lambda pair: -pair[1]):
        print(f"      {size / KIB:8.1f} KiB  {name}")
    code = CODE_FLASH.read_bytes()
    pei_volume, packed_dxe_volume = struct.unpack_from("<II", code)
    used = 24 + pei_volume + packed_dxe_volume + RESET_VECTOR_SIZE
    print(f"      {sum(sizes.values()) / KIB:8.1f} KiB  all of them, unpacked; in the flash the PEI volume takes "
          f"{pei_volume / KIB:.0f} KiB, the packed DXE volume {packed_dxe_volume / KIB:.0f} KiB")
    total = len(code) + EMPTY_VARIABLES.stat().st_size
    print(f"      {(len(code) - used) / KIB:8.1f} KiB  left in the code unit of {len(code) / KIB:.0f} KiB; both units "
          f"make {total / KIB:.0f} KiB of the 8192 that QEMU allows")


if __name__ == "__main__":
    main()
