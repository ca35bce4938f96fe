"""Keys for secure boot, made at test time with openssl, images signed with sbsign, and the key variables' signed
writes in a file that dmpstore loads."""

import hashlib
import struct
import subprocess
import uuid
import zlib
from pathlib import Path

GLOBAL = uuid.UUID("8be4df61-93ca-11d2-aa0d-00e098032b8c")
DATABASE = uuid.UUID("d719b2cb-3d3a-4596-a3bc-dad00e67656f")
X509 = uuid.UUID("a5c059a1-94e4-4aa7-87b5-ab155c2bf072")
SHA256 = uuid.UUID("c1c41626-504c-4092-aca9-41f936934328")
X509_SHA256 = uuid.UUID("3bd2a492-96c0-4079-b420-fcf98ef103ed")
PKCS7 = uuid.UUID("4aafd29d-68df-49ee-8aa9-347d375665a7")
OWNER = uuid.UUID("5ca1ab1e-0000-4000-8000-000000005eed")
KEY_WRITE = 0x27  # non-volatile, both accesses, time-based authenticated


def run(*command):
    done = subprocess.run([str(word) for word in command], capture_output=True)
    assert done.returncode == 0, f"{command} failed: {done.stderr.decode()}"


class Keys:
    """A key of its own and its certificate for each name, in a folder."""

    def __init__(self, folder, names):
        self.folder = Path(folder)
        for name in names:
            run("openssl", "req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "3650",
                "-subj", f"/CN=Lumvo test {name}", "-keyout", self.key(name), "-out", self.pem(name))
            run("openssl", "x509", "-in", self.pem(name), "-outform", "DER", "-out", self.folder / f"{name}.der")

    def key(self, name):
        return self.folder / f"{name}.key"

    def pem(self, name):
        return self.folder / f"{name}.pem"

    def der(self, name):
        return (self.folder / f"{name}.der").read_bytes()

    def sign(self, name, image, output):
        """The image signed by the key, in place of any signature that it had."""
        unsigned = self.folder / "unsigned.efi"
        unsigned.write_bytes(Path(image).read_bytes())
        subprocess.run(["sbattach", "--remove", unsigned], capture_output=True)  # Fails on an image without one.
        run("sbsign", "--key", self.key(name), "--cert", self.pem(name), "--output", output, unsigned)
        return Path(output)

    def signed_write(self, name, vendor, stamp, lists, signer, attributes=KEY_WRITE):
        """The data of a time-based signed write: the stamp, the certificate over the serialization, the lists."""
        when = struct.pack("<HBBBBBBIhBB", *stamp, 0, 0, 0, 0, 0)
        content = self.folder / "content"
        content.write_bytes(name.encode("utf-16-le") + vendor.bytes_le + struct.pack("<I", attributes) + when + lists)
        signature = self.folder / "content.p7"
        run("openssl", "smime", "-sign", "-binary", "-noattr", "-md", "sha256", "-in", content, "-signer",
            self.pem(signer), "-inkey", self.key(signer), "-outform", "DER", "-out", signature)
        pkcs7 = signature.read_bytes()
        return when + struct.pack("<IHH16s", 24 + len(pkcs7), 0x0200, 0x0EF1, PKCS7.bytes_le) + pkcs7 + lists


def signature_list(kind, entries):
    size = 16 + len(entries[0])
    return struct.pack("<16sIII", kind.bytes_le, 28 + size * len(entries), 0, size) + b"".join(
        OWNER.bytes_le + entry for entry in entries)


def save_record(name, vendor, data, attributes=KEY_WRITE):
    """A record of dmpstore's file: sizes, terminated name, vendor, attributes, data, and the CRC-32 of all that."""
    encoded = (name + "\0").encode("utf-16-le")
    record = struct.pack("<II", len(encoded), len(data)) + encoded + vendor.bytes_le + struct.pack("<I", attributes) + data
    return record + struct.pack("<I", zlib.crc32(record))


def authenticode_digest(image):
    """SHA-256 over a PE image without its checksum, its certificate-table entry and its certificates."""
    pe = struct.unpack_from("<I", image, 60)[0]
    sections, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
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
