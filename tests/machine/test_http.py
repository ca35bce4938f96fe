"""The core's HTTP in QEMU, driven by the HTTP probe in namespaces of the test's own: against nginx, a HEAD and a GET of
a file and of a missing one, all on one kept connection, and the body exactly as it left the server; against a
scripted server, a chunked body passed on raw, one that overruns its length cut to it, and answers that break
off, break their framing or never end their head."""

import random
import time
import zlib

from tests.machine.flash import image
from tests.machine.network import peer_network, serve_nginx, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_shell import run, to_prompt

SERVER, OURS = "192.0.2.1", "192.0.2.5"
CHUNKED = b"1000;part=1\r\n" + bytes(range(256)) * 16 + b"\r\n3\r\nend\r\n0\r\nChecked: yes\r\n\r\n"
# What the scripted server answers to each path, and whether it closes the connection after it.
ANSWERS = {
    "/chunked": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + CHUNKED, False),
    "/early": (b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"x" * 5000, True),
    "/overrun": (b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n" + b"x" * 5000, True),
    "/framing": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwikipedia\r\n", False),
    "/head": (b"HTTP/1.1 200 OK\r\nServer: x\r\n" * 3000, True),
}
SCRIPTED_SERVER = f"""
import socket
answers = {ANSWERS!r}
listener = socket.create_server(("{SERVER}", 80))
while True:
    connection, _ = listener.accept()
    # The client may reset a connection at any point; the next one is served all the same.
    try:
        with connection:
            request = b""
            while b"\\r\\n\\r\\n" not in request:
                more = connection.recv(4096)
                if not more:
                    break
                request += more
            if not request:
                continue
            answer, closes = answers[request.split(b" ")[1].decode()]
            connection.sendall(answer)
            if not closes:
                connection.recv(4096)
    except OSError:
        pass
"""
OK, NOT_FOUND = 3, 21  # The standard's numbers of 200 and 404.


def start_nginx(peers, files, directives="", address=SERVER):
    """nginx on the address alone, serving the files, with the server's directives; its log names the connection of
    each request. Gives the log's path once it listens."""
    def servers(root):
        return f"keepalive_timeout 60s;\n  server {{ listen {address}:80; root {root}; {directives} }}"

    return serve_nginx(peers, files, servers, '$connection "$request" $status "$http_host"', f"{address}:80")


@tools_present("nginx", "ss")
def test_a_file_and_a_missing_one_come_over_one_kept_connection(start_machine, make_disk, peer_network):
    peer_network.add_address(f"{SERVER}/24")
    data = random.Random(16).randbytes(1024 * 1024 + 17)
    log = start_nginx(peer_network, {"grub.efi": data})
    machine = start_machine(disks=[make_disk(shell_first() | {"http.efi": image("HttpProbe")})],
                            options=peer_network.card_options(), descriptors=[peer_network.tap])
    to_prompt(machine)
    run(machine, f"ifconfig -s eth0 static {OURS} 255.255.255.0 {SERVER}")
    printed = run(machine, f"http.efi -head http://{SERVER}/grub.efi http://{SERVER}/missing.efi")
    assert "probe: Success" in printed, printed
    assert f"HEAD status {OK}" in printed and f"GET status {OK}" in printed, printed
    assert printed.count(f"length {len(data)}") == 2, printed
    assert f"body {len(data)} bytes crc32 {zlib.crc32(data):08X}" in printed, printed
    assert f"HEAD status {NOT_FOUND}" in printed and f"GET status {NOT_FOUND}" in printed, printed

    requests = log.read_text().splitlines()
    assert [line.split(" ", 1)[1] for line in requests] == [
        f'"HEAD /grub.efi HTTP/1.1" 200 "{SERVER}"', f'"GET /grub.efi HTTP/1.1" 200 "{SERVER}"',
        f'"HEAD /missing.efi HTTP/1.1" 404 "{SERVER}"', f'"GET /missing.efi HTTP/1.1" 404 "{SERVER}"'], requests
    assert len({line.split()[0] for line in requests}) == 1, requests


@tools_present("ss")
def test_a_scripted_server_gets_its_chunks_passed_on_raw_and_its_faults_refused(start_machine, make_disk, peer_network):
    peer_network.add_address(f"{SERVER}/24")
    peer_network.start("/usr/bin/python3", "-c", SCRIPTED_SERVER)
    for _ in range(100):
        if f"{SERVER}:80" in peer_network.run("ss", "-Hltn").stdout:
            break
        time.sleep(0.1)
    machine = start_machine(disks=[make_disk(shell_first() | {"http.efi": image("HttpProbe")})],
                            options=peer_network.card_options(), descriptors=[peer_network.tap])
    to_prompt(machine)
    run(machine, f"ifconfig -s eth0 static {OURS} 255.255.255.0 {SERVER}")
    printed = run(machine, f"http.efi http://{SERVER}/chunked")
    assert "probe: Success" in printed and f"GET status {OK}" in printed and "length" not in printed, printed
    assert f"body {len(CHUNKED)} bytes crc32 {zlib.crc32(CHUNKED):08X}" in printed, printed
    # Bytes past the length are no part of the body.
    printed = run(machine, f"http.efi http://{SERVER}/overrun")
    assert "probe: Success" in printed and f"body 4 bytes crc32 {zlib.crc32(b'xxxx'):08X}" in printed, printed
    for path in ("/early", "/framing", "/head"):
        printed = run(machine, f"http.efi http://{SERVER}{path}")
        assert "probe: Success" not in printed and "body" not in printed, (path, printed)
