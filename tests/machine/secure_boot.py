"""Keys for secure boot made with the openssl tool at test time, the signature lists and signed writes of the key
variables, and dmpstore's save file, through which the shell sets them; images signed with sbsign, and the digests
by which db and dbx name images and certificates."""

import hashlib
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
X509_SHA256 = uuid.UUID("3bd2a492-96c0-4079-b420-fcf98ef103ed")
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


def sign_image(signer, image, output):
    """The image signed by the key, in place of any signature that it had."""
    unsigned = signer.folder / "unsigned.efi"
    unsigned.write_bytes(Path(image).read_bytes())
    subprocess.run(["sbattach", "--remove", unsigned], capture_output=True)  # Fails on an image without one.
    subprocess.run(["sbsign", "--key", signer.key, "--cert", signer.pem, "--output", output, unsigned], check=True,
                   capture_output=True)
    return Path(output)


def authenticode_digest(image):
    """SHA-256 over a PE image without its checksum, its certificate-table entry and its certificates."""
    pe = struct.unpack_from("<I", image, 60)[0]
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", image, pe + 6)
    optional = pe + 24
    directories = optional + (112 if struct.unpack_from("<H", image, optional)[0] == 0x20B else 96)
    checksum, entry = optional + 64, directories + 4 * 8
    headers = struct.unpack_from("<I", image, optional + 60)[0]
    table_size = struct.unpack_from("<I", image, entry + 4)[0]
    digest = hashlib.sha256(image[:checksum] + image[checksum + 4:entry] + image[entry + 8:headers])
    hashed = headers
    table = optional + optional_size
    raw = [struct.unpack_from("<II", image, table + 40 * index + 16) for index in range(sections)]
    for size, offset in sorted((pair for pair in raw if pair[0]), key=lambda pair: pair[1]):
        digest.update(image[offset:offset + size])
        hashed += size
    if len(image) - table_size > hashed:
        digest.update(image[hashed:len(image) - table_size])
    if not table_size:  # As signing will, the signing tools pad an unsigned image to 8 bytes.
        digest.update(bytes(-len(image) % 8))
    return digest.digest()


def tbs_digest(certificate):
    """SHA-256 of a DER certificate's to-be-signed part, as dbx names a revoked certificate."""

    def header(offset):
        length = certificate[offset + 1]
        if length < 0x80:
            return 2, length
        count = length & 0x7F
        return 2 + count, int.from_bytes(certificate[offset + 2:offset + 2 + count], "big")

    outer, _ = header(0)
    inner, length = header(outer)
    return hashlib.sha256(certificate[outer:outer + inner + length]).digest()


def hash_list(image, folder):
    """hash-to-efi-sig-list's list of an image's SHA-256 digest."""
    output = Path(folder) / "hash.esl"
    subprocess.run(["hash-to-efi-sig-list", image, output], check=True, capture_output=True)
    return output.read_bytes()
