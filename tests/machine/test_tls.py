"""https through the core's HTTP and the TLS driver in QEMU, driven by the HTTP probe against nginx in a namespace of
the test's own, whose certificates come from a test authority that the host hands in: TLS 1.3 by default, TLS 1.2 and
the one suite that the host's cipher list names, and no request at all where the chain, the name or the dates fail or
no authority is given."""

import random
import struct
import subprocess
import uuid
import zlib

from tests.machine.flash import image
from tests.machine.network import peer_network, serve_nginx, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_shell import run, to_prompt

SERVER, OURS = "192.0.2.1", "192.0.2.5"
OK = 3  # The standard's number of 200.
X509 = uuid.UUID("A5C059A1-94E4-4AA7-87B5-AB155C2BF072")
# The servers of one nginx, each on a port of its own: a certificate for the address, one for another host alone, an
# expired one and a self-signed one.
PORTS = {"good": 443, "other_name": 8443, "expired": 9443, "self_signed": 10443}


def openssl(folder, *arguments):
    subprocess.run(["openssl", *arguments], cwd=folder, check=True, capture_output=True)


def make_certificates(folder):
    """The authority, and a key and certificate for each server; gives the authority's DER."""
    openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "30", "-subj", "/CN=Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign")
    names = {"good": f"IP:{SERVER}", "other_name": "DNS:other.example", "expired": f"IP:{SERVER}"}
    for server, name in names.items():
        openssl(folder, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{server}.key", "-out", f"{server}.csr",
                "-subj", f"/CN={server}")
        (folder / f"{server}.ext").write_text(f"subjectAltName={name}\nbasicConstraints=CA:FALSE\n")
        # A certificate of no days is over by the time that the machine asks.
        days = "0" if server == "expired" else "30"
        openssl(folder, "x509", "-req", "-in", f"{server}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", f"{server}.pem", "-extfile", f"{server}.ext", "-days", days)
    openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self_signed.key",
            "-out", "self_signed.pem", "-days", "30", "-subj", "/CN=self", "-addext", f"subjectAltName=IP:{SERVER}")
    openssl(folder, "x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der")
    return (folder / "ca.der").read_bytes()


def signature_list(certificate):
    """One X.509 list of one certificate, with an owner of zeros."""
    return X509.bytes_le + struct.pack("<III", 28 + 16 + len(certificate), 0, 16 + len(certificate)) + bytes(16) + certificate


def start_nginx(peers, files):
    """nginx with a server of each certificate on its port, and plain HTTP beside them, for what https is measured
    against; its log names the port, protocol and suite of each request. Gives the log's path once it listens."""
    folder = peers.folder

    def servers(root):
        return f"server {{ listen {SERVER}:80; root {root}; }}" + "".join(f"""
  server {{ listen {SERVER}:{port} ssl; root {root};
           ssl_certificate {folder}/{name}.pem; ssl_certificate_key {folder}/{name}.key;
           ssl_protocols TLSv1.2 TLSv1.3; }}""" for name, port in PORTS.items())

    return serve_nginx(peers, files, servers, '$server_port "$request" $status $ssl_protocol $ssl_cipher', f"{SERVER}:443")


def item_options(folder, items):
    """QEMU's options that hand in the host's items, each from a file of the folder."""
    options = []
    for name, data in items.items():
        path = folder / name.replace("/", "_")
        path.write_bytes(data)
        options += ["-fw_cfg", f"name={name},file={path}"]
    return options


def https_machine(start_machine, make_disk, peers, items, processor="max"):
    """A machine with the host's items; only a processor with RDRAND gives the random numbers that TLS needs."""
    options = [*peers.card_options(), "-cpu", processor, *item_options(peers.folder, items)]
    machine = start_machine(disks=[make_disk(shell_first() | {"http.efi": image("HttpProbe")})], options=options,
                            descriptors=[peers.tap])
    to_prompt(machine)
    run(machine, f"ifconfig -s eth0 static {OURS} 255.255.255.0 {SERVER}")
    return machine


@tools_present("nginx", "ss", "openssl")
def test_https_is_verified_against_the_hosts_authority_and_refused_without_it(start_machine, make_disk, peer_network):
    peer_network.add_address(f"{SERVER}/24")
    authority = make_certificates(peer_network.folder)
    data = random.Random(19).randbytes(256 * 1024 + 3)
    log = start_nginx(peer_network, {"grub.efi": data})

    machine = https_machine(start_machine, make_disk, peer_network,
                            {"etc/zentrik/https/cacerts": signature_list(authority)})
    printed = run(machine, f"http.efi -head https://{SERVER}/grub.efi")
    assert "probe: Success" in printed, printed
    assert f"GET status {OK}" in printed and f"body {len(data)} bytes crc32 {zlib.crc32(data):08X}" in printed, printed
    requests = log.read_text().splitlines()
    # The server takes the first suite of ours that it has.
    assert requests == ['443 "HEAD /grub.efi HTTP/1.1" 200 TLSv1.3 TLS_AES_128_GCM_SHA256',
                        '443 "GET /grub.efi HTTP/1.1" 200 TLSv1.3 TLS_AES_128_GCM_SHA256'], requests

    for server in ("other_name", "expired", "self_signed"):
        printed = run(machine, f"http.efi https://{SERVER}:{PORTS[server]}/grub.efi")
        assert "probe: Success" not in printed and "body" not in printed, (server, printed)
        assert "Access Denied" in printed, (server, printed)
    assert log.read_text().splitlines() == requests
    machine.power_cut()

    # Without an authority nothing is verified, so nothing is asked.
    machine = https_machine(start_machine, make_disk, peer_network, {})
    printed = run(machine, f"http.efi https://{SERVER}/grub.efi")
    assert "probe: Success" not in printed and "Access Denied" in printed, printed
    machine.power_cut()

    # Without random numbers there is no TLS driver, and https is refused before any connection.
    machine = https_machine(start_machine, make_disk, peer_network,
                            {"etc/zentrik/https/cacerts": signature_list(authority)}, processor="qemu64")
    printed = run(machine, f"http.efi https://{SERVER}/grub.efi")
    assert "probe: Unsupported" in printed, printed
    assert log.read_text().splitlines() == requests


@tools_present("nginx", "ss", "openssl")
def test_the_hosts_cipher_list_is_all_that_is_offered(start_machine, make_disk, peer_network):
    peer_network.add_address(f"{SERVER}/24")
    authority = make_certificates(peer_network.folder)
    log = start_nginx(peer_network, {"a.efi": b"x" * 1000})
    machine = https_machine(start_machine, make_disk, peer_network,
                            {"etc/zentrik/https/cacerts": signature_list(authority),
                             "etc/zentrik/https/ciphers": bytes([0xC0, 0x2F])})
    printed = run(machine, f"http.efi https://{SERVER}/a.efi")
    assert "probe: Success" in printed, printed
    assert log.read_text().splitlines() == ['443 "GET /a.efi HTTP/1.1" 200 TLSv1.2 ECDHE-RSA-AES128-GCM-SHA256']
