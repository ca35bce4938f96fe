"""The card's HTTP boot child asked for files by the load-file probe from the shell, as the boot manager would ask:
a scripted server's chunked answers without a length, and the ways it fails mid-body; and nginx behind Basic
authentication, with credentials from a callback and without."""

import base64
import time
import zlib

import pytest

from tests.machine.flash import image
from tests.machine.network import peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_http import SERVER, start_nginx
from tests.machine.test_http_boot import offering
from tests.machine.test_shell import run, to_prompt

LOADER = image("SampleApplication").read_bytes()
HALF = len(LOADER) // 2


def chunked(data, size=1000):
    pieces = [data[start:start + size] for start in range(0, len(data), size)]
    return b"".join(b"%x\r\n%s\r\n" % (len(piece), piece) for piece in pieces) + b"0\r\n\r\n"


def head(fields):
    return b"HTTP/1.1 200 OK\r\nContent-Type: application/efi\r\n" + fields + b"\r\n"


LENGTH = b"Content-Length: %d\r\n" % len(LOADER)
CHUNKED = b"Transfer-Encoding: chunked\r\n"
# Per path, the answers to HEAD and to GET, and whether the GET then stalls with the connection open.
ANSWERS = {
    "/chunked.efi": (head(CHUNKED), head(CHUNKED) + chunked(LOADER), False),
    "/stall.efi": (head(LENGTH), head(LENGTH) + LOADER[:HALF], True),
    "/early.efi": (head(LENGTH), head(LENGTH) + LOADER[:HALF], False),
    "/overrun.efi": (head(LENGTH), head(b"Content-Length: %d\r\n" % (len(LOADER) + 1)) + LOADER + b"x", False),
    "/framing.efi": (head(CHUNKED), head(CHUNKED) + b"10\r\n" + LOADER[:HALF] + b"\r\n0\r\n\r\n", False),
}
SCRIPTED_SERVER = """
import socket, sys, time
answers = {answers!r}
log = open(sys.argv[1], "a", buffering=1)
listener = socket.create_server(("{server}", 80))
while True:
    connection, _ = listener.accept()
    try:
        with connection:
            request = b""
            while True:
                while b"\\r\\n\\r\\n" not in request:
                    more = connection.recv(4096)
                    if not more:
                        raise EOFError
                    request += more
                line, _, request = request.partition(b"\\r\\n\\r\\n")
                method, path = line.split(b" ")[:2]
                log.write(f"{{method.decode()}} {{path.decode()}}\\n")
                to_head, to_get, stalls = answers[path.decode()]
                connection.sendall(to_head if method == b"HEAD" else to_get)
                if method == b"GET":
                    if stalls:
                        time.sleep(60)
                    break
    except (OSError, EOFError):
        pass
"""


def start_scripted_server(peers):
    peers.add_address(f"{SERVER}/24")
    requests = peers.folder / "requests.log"
    requests.touch()
    script = peers.folder / "server.py"  # The answers hold the loader: too long for a command line.
    script.write_text(SCRIPTED_SERVER.format(answers=ANSWERS, server=SERVER))
    peers.start("/usr/bin/python3", str(script), str(requests))
    for _ in range(100):
        if f"{SERVER}:80" in peers.run("ss", "-Hltn").stdout:
            return requests
        time.sleep(0.1)
    raise AssertionError("the scripted server does not listen")


def shell_with_probe(start_machine, make_disk, peers):
    peers.dnsmasq(*offering(f"http://{SERVER}/none.efi", peers.folder / "dnsmasq.log"))
    disk = make_disk(shell_first() | {"loadfile.efi": image("LoadFileProbe")})
    machine = start_machine(disks=[disk], options=peers.card_options(), descriptors=[peers.tap])
    to_prompt(machine)
    return machine


@tools_present("dnsmasq", "ss")
def test_a_chunked_file_without_length_comes_whole_from_one_head_and_one_get(start_machine, make_disk, peer_network):
    requests = start_scripted_server(peer_network)
    machine = shell_with_probe(start_machine, make_disk, peer_network)
    printed = run(machine, f"loadfile.efi -start http://{SERVER}/chunked.efi")
    assert f"size query: Buffer Too Small, {len(LOADER)} bytes" in printed, printed
    assert f"file {len(LOADER)} bytes crc32 {zlib.crc32(LOADER):08X}" in printed, printed
    assert "Hello from Lumvo, image 1" in printed and "probe: Success" in printed, printed
    assert requests.read_text().splitlines() == ["HEAD /chunked.efi", "GET /chunked.efi"]


@tools_present("dnsmasq", "ss")
@pytest.mark.parametrize("path, line", [
    ("/stall.efi", "Error: Server response timeout."),
    ("/early.efi", "Error: Unexpected network error."),
    ("/overrun.efi", "Error: Buffer size is smaller than the requested file."),
    ("/framing.efi", "Error: Unexpected network error."),
])
def test_a_body_that_stalls_ends_early_overruns_or_breaks_its_framing_fails_with_a_line(
        start_machine, make_disk, peer_network, path, line):
    start_scripted_server(peer_network)
    machine = shell_with_probe(start_machine, make_disk, peer_network)
    printed = run(machine, f"loadfile.efi -start http://{SERVER}{path}")
    assert line in printed, printed
    assert "crc32" not in printed and "Hello from Lumvo" not in printed and "probe: Success" not in printed, printed


def basic_auth(peers, user, password):
    """nginx's directives for Basic authentication against one user."""
    users = peers.folder / "users"
    users.write_text(f"{user}:{{PLAIN}}{password}\n")
    return f'auth_basic "boot"; auth_basic_user_file {users};'


@tools_present("nginx", "dnsmasq", "ss")
def test_basic_authentication_takes_100_characters_of_credentials_from_the_callback(start_machine, make_disk,
                                                                                    peer_network):
    user, password = "u" * 30, "p" * 44
    credentials = base64.b64encode(f"{user}:{password}".encode()).decode()
    assert len(credentials) == 100
    peer_network.add_address(f"{SERVER}/24")
    access = start_nginx(peer_network, {"loader.efi": LOADER}, basic_auth(peer_network, user, password))
    machine = shell_with_probe(start_machine, make_disk, peer_network)

    printed = run(machine, f"loadfile.efi -start http://{SERVER}/loader.efi")
    for text in ("Client Error: 401 Unauthorized", "Error: Could not establish connection with HTTP server."):
        assert text in printed, printed
    assert "Hello from Lumvo" not in printed, printed
    refused = access.read_text().splitlines()
    assert refused and all('" 401 "' in line for line in refused), refused

    printed = run(machine, f"loadfile.efi -start -credentials {credentials} http://{SERVER}/loader.efi")
    assert f"file {len(LOADER)} bytes crc32 {zlib.crc32(LOADER):08X}" in printed, printed
    assert "asked 1" in printed and "Hello from Lumvo, image 1" in printed, printed
    answered = [line.split(" ", 1)[1] for line in access.read_text().splitlines()[len(refused):]]
    assert answered[-2:] == [f'"HEAD /loader.efi HTTP/1.1" 200 "{SERVER}"', f'"GET /loader.efi HTTP/1.1" 200 "{SERVER}"'], \
        answered


@tools_present("nginx", "dnsmasq", "ss")
def test_a_redirect_an_ftp_uri_https_without_tls_and_a_lost_link_each_stop_with_their_lines(start_machine, make_disk,
                                                                                            peer_network):
    peer_network.add_address(f"{SERVER}/24")
    access = start_nginx(peer_network, {"loader.efi": LOADER},
                         f"location = /moved.efi {{ return 302 http://{SERVER}/loader.efi; }}")
    machine = shell_with_probe(start_machine, make_disk, peer_network)
    rows = [
        (f"http://{SERVER}/moved.efi",
         ["HTTP ERROR: Resource Redirected.", f"New Location: http://{SERVER}/loader.efi", "Redirection: 302 Found"]),
        (f"ftp://{SERVER}/loader.efi", ["Error: Invalid URI address."]),
        (f"https://{SERVER}/loader.efi", ["Error: HTTPS is not available: this firmware has no TLS."]),
    ]
    for url, lines in rows:
        printed = run(machine, f"loadfile.efi -start {url}")
        assert all(line in printed for line in lines) and "probe: Success" not in printed, (url, printed)
        assert "Hello from Lumvo" not in printed, printed
    # The new location was never asked for, nor anything over https or ftp.
    requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
    assert requests == [f'"HEAD /moved.efi HTTP/1.1" 302 "{SERVER}"', f'"GET /moved.efi HTTP/1.1" 302 "{SERVER}"'], \
        requests

    heard = (peer_network.folder / "dnsmasq.log").read_text().count("DHCPDISCOVER")
    machine.qmp("set_link", name="net", up=False)
    printed = run(machine, f"loadfile.efi -start http://{SERVER}/loader.efi")
    assert "Error: Could not detect network connection." in printed and "probe: Success" not in printed, printed
    assert (peer_network.folder / "dnsmasq.log").read_text().count("DHCPDISCOVER") == heard
