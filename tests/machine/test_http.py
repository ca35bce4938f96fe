"""The core's HTTP in QEMU, driven by the HTTP probe against nginx in a namespace of the test's own: a HEAD and a GET
of a file and of a missing one, all on one kept connection, and the body exactly as it left the server."""

import random
import time
import zlib

from tests.machine.flash import image
from tests.machine.network import peer_network, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_shell import run, to_prompt

SERVER, OURS = "192.0.2.1", "192.0.2.5"
OK, NOT_FOUND = 3, 21  # The standard's numbers of 200 and 404.


def start_nginx(peers, files):
    """nginx on the server's address alone, serving the files, with every path of its own under the test's folder;
    its log names the connection of each request. Gives the log's path once it listens."""
    folder = peers.folder
    root = folder / "www"
    root.mkdir()
    for name, data in files.items():
        (root / name).write_bytes(data)
    temporary = f"{folder}/nginx-temp"
    conf = folder / "nginx.conf"
    conf.write_text(f"""daemon off; master_process off; worker_processes 1; pid {folder}/nginx.pid;
error_log {folder}/nginx-error.log;
events {{ worker_connections 16; }}
http {{
  log_format connections '$connection "$request" $status "$http_host"';
  access_log {folder}/access.log connections;
  client_body_temp_path {temporary}; proxy_temp_path {temporary}; fastcgi_temp_path {temporary};
  uwsgi_temp_path {temporary}; scgi_temp_path {temporary};
  keepalive_timeout 60s;
  server {{ listen {SERVER}:80; root {root}; }}
}}
""")
    peers.start("nginx", "-p", str(folder), "-c", str(conf), "-e", f"{folder}/nginx-error.log")
    for _ in range(100):
        if f"{SERVER}:80" in peers.run("ss", "-Hltn").stdout:
            return folder / "access.log"
        time.sleep(0.1)
    raise AssertionError((folder / "nginx-error.log").read_text())


@tools_present("nginx", "ss")
def test_a_file_and_a_missing_one_come_over_one_kept_connection(start_machine, make_disk, peer_network):
    peer_network.add_address(f"{SERVER}/24")
    data = random.Random(16).randbytes(1024 * 1024 + 17)
    log = start_nginx(peer_network, {"grub.efi": data})
    machine = start_machine(disks=[make_disk({"http.efi": image("HttpProbe")})], options=peer_network.card_options(),
                            descriptors=[peer_network.tap])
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
