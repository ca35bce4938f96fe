"""The flash files that the build made, and others for tests."""

import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build"
CODE_FLASH = BUILD / "lumvo-code.bin"
EMPTY_VARIABLES = BUILD / "lumvo-vars.bin"
IMAGE_FOLDERS = [BUILD / "images", BUILD / "firmware/images"]


def image(name):
    """The file of an image of the product or of tests/images."""
    return next(path for folder in IMAGE_FOLDERS if (path := folder / f"{name}.efi").exists())


def pack_flash(folder, lines):
    """The product's flash with further lines as in firmware_core/flash.list. Raw files may lie in the folder."""
    folder = Path(folder)
    (folder / "flash.list").write_text(lines)
    subprocess.run([BUILD / "tools/bin/pack_flash", folder / "code.bin", folder / "empty-variables.bin",
                    ROOT / "firmware_core/flash.list", folder / "flash.list", folder, *IMAGE_FOLDERS], check=True)
    return folder / "code.bin"
