"""Keys for secure boot made with the openssl tool at test time, the signature lists and signed writes of the key
variables, and dmpstore's save file, through which the shell sets them."""

import struct
import subprocess
import uuid
import zlib
from dataclasses import dataclass
from pathlib import Path

GLOBAL = uuid.UUID("8be4df61-93ca-11d2-aa0d-00e098032b8c")
DATABASE = uuid.UUID("d719b2cb-3d3a-4596-a3bc-dad00e67656f")
CUSTOM_MODE = uuid.UUID("c076ec0c-7028-4399-a072-71ee5c448b9f")
X509 = uuid.UUID("a5c059a1-94e4-4aa7-87b5-ab155c2bf072")
SHA256 = uuid.UUID("c1c41626-504c-4092-aca9-41f936934328")
PKCS7 = uuid.UUID("4aafd29d-68df-49ee-8aa9-347d375665a7")
OWNER = uuid.UUID("3b8f2e91-5a7c-4d16-9e0b-6c1d4f8a2e57")
WRITE = 0x27  # non-volatile, both accesses, time-based authenticated
APPEND = 0x40


def vendor_of(name):
    return DATABASE if name.startswith("db") else GLOBAL


def openssl(*arguments):
    subprocess.run(["openssl", *map(str, arguments)], check=True, capture_output=True)


@dataclass
class Key:
    """A self-signed RSA-2048 certificate and its key, in a folder of the test."""

    folder: Path
    name: str

    def __post_init__(self):
        openssl("req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-subj",
                f"/CN=Lumvo test {self.name}", "-days", "3650", "-sha256", "-out", self.pem)
        openssl("x509", "-in", self.pem, "-outform", "DER", "-out", self.der)

    @property
    def key(self):
        return self.folder / f"{self.name}.key"

    @property
    def pem(self):
        return self.folder / f"{self.name}.pem"

    @property
    def der(self):
        return self.folder / f"{self.name}.der"

    def signature_list(self):
        return signature_list(X509, [self.der.read_bytes()])


def signature_list(kind, entries):
    size = 16 + len(entries[0])
    return struct.pack("<16sIII", kind.bytes_le, 28 + size * len(entries), 0, size) + b"".join(
        OWNER.bytes_le + entry for entry in entries)


def stamp(year, month, day, hour=12):
    return struct.pack("<HBBBBBBIhBB", year, month, day, hour, 0, 0, 0, 0, 0, 0, 0)


def signed_write(name, lists, when, signer=None, attributes=WRITE):
    """The data of a SetVariable of a key variable: the time-based header, whose PKCS#7 the signer's key makes over
    the standard's serialization, and the lists. Without a signer the PKCS#7 is an empty sequence."""
    pkcs7 = b"\x30\x00"
    if signer:
        content = signer.folder / f"{name}.content"
        content.write_bytes(name.encode("utf-16-le") + vendor_of(name).bytes_le + struct.pack("<I", attributes) +
                            when + lists)
        output = signer.folder / f"{name}.p7"
        openssl("smime", "-sign", "-binary", "-noattr", "-md", "sha256", "-in", content, "-signer", signer.pem,
                "-inkey", signer.key, "-outform", "DER", "-out", output)
        pkcs7 = output.read_bytes()
    header = struct.pack("<IHH16s", 24 + len(pkcs7), 0x0200, 0x0EF1, PKCS7.bytes_le)
    return when + header + pkcs7 + lists


def save_record(name, vendor, attributes, data):
    """One record of dmpstore's save file."""
    encoded = name.encode("utf-16-le") + b"\0\0"
    record = struct.pack("<II", len(encoded), len(data)) + encoded + vendor.bytes_le + struct.pack("<I", attributes)
    record += data
    return record + struct.pack("<I", zlib.crc32(record))


def key_writes(*writes):
    """A save file that sets key variables in its order: (name, data, attributes) each."""
    return b"".join(save_record(name, vendor_of(name), attributes, data) for name, data, attributes in writes)
