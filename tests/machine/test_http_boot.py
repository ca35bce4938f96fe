"""HTTP boot in QEMU: dnsmasq in a namespace of the test's own offers the boot URI to the HTTP client, nginx beside it
serves the loader, and the firmware boots it through its own boot option for the card, or leads on to the next."""

import contextlib
import re
import subprocess
from pathlib import Path

from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image
from tests.machine.form_screen import choose, highlighted, move_to, type_into
from tests.machine import debian
from tests.machine.linux import COMMAND_LINE, Linux, grub_files
from tests.machine.network import peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_http import SERVER, start_nginx
from tests.machine.test_shell import run, to_prompt

LOADER = "loader.efi"
APP = "app.efi"
IPV6_SWITCH = "opt/org.morvane/IPv6Support"
GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"


def offering(uri, log):
    """dnsmasq's options: it answers the HTTP client's class with its own class and the URI, which it would not send
    unasked, and says in its log what it heard."""
    return ["--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0,1h", "--dhcp-vendorclass=set:http,HTTPClient",
            "--dhcp-match=set:x64,option:client-arch,16", "--dhcp-option-force=tag:http,60,HTTPClient",
            f"--dhcp-option-force=tag:http,67,{uri}", "--log-dhcp", f"--log-facility={log}"]


def boot(start_machine, peers, files, path, host=SERVER, names=(), ipv6=True):
    """A machine with no disk, whose first option is the card's HTTP boot, against nginx with the files; the logs of
    nginx and dnsmasq. Without IPv6 the card has no second option, whose discovery, unanswered here, would take a
    minute before the shell."""
    peers.add_address(f"{SERVER}/24")
    access = start_nginx(peers, files)
    leases = peers.folder / "dnsmasq.log"
    peers.dnsmasq(*offering(f"http://{host}/{path}", leases), *names)
    machine = start_machine(options=peers.card_options(), descriptors=[peers.tap],
                            fw_cfg={} if ipv6 else {IPV6_SWITCH: "no"})
    return machine, access, leases


@tools_present("nginx", "dnsmasq", "ss")
def test_the_offered_uri_is_fetched_once_for_its_size_and_once_whole_and_started(start_machine, peer_network):
    machine, access, leases = boot(start_machine, peer_network, {LOADER: image("SampleApplication").read_bytes()},
                                   LOADER)
    for text in (">>Start HTTP Boot over IPv4", "Station IP address is 192.0.2.1",
                 f"URI: http://{SERVER}/{LOADER}", "File Size: ", "Downloading...100%", "Hello from Lumvo, image 1"):
        machine.wait_for(text)
    requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
    assert requests == [f'"HEAD /{LOADER} HTTP/1.1" 200 "{SERVER}"', f'"GET /{LOADER} HTTP/1.1" 200 "{SERVER}"'], requests
    heard = leases.read_text()
    assert "vendor class: HTTPClient:Arch:00016:UNDI:003000" in heard, heard
    assert heard.count("DHCPDISCOVER") == 1 and heard.count("DHCPACK") == 1, heard
    assert "tags: http, x64" in heard, heard


@tools_present("nginx", "dnsmasq", "ss")
def test_a_missing_file_prints_the_servers_answer_and_leads_on(start_machine, peer_network):
    machine, access, _ = boot(start_machine, peer_network, {}, "missing.efi", ipv6=False)
    for text in ("Client Error: 404 Not Found", "Client Error: 404 Not Found",
                 "Error: Could not retrieve NBP file size from HTTP server.", "Error: Unexpected network error.",
                 'Boot0000 "UEFI HTTPv4 (MAC:525400123456)" did not boot', "UEFI Interactive Shell"):
        machine.wait_for(text)
    requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
    assert requests == ['"HEAD /missing.efi HTTP/1.1" 404 "192.0.2.1"', '"GET /missing.efi HTTP/1.1" 404 "192.0.2.1"'], \
        requests


@tools_present("nginx", "dnsmasq", "ss")
def test_a_host_name_is_resolved_through_the_offers_name_server(start_machine, peer_network):
    # dnsmasq is the name server too, and names itself as one in its offer.
    machine, access, _ = boot(start_machine, peer_network, {LOADER: image("SampleApplication").read_bytes()}, LOADER,
                              host="boot.example", names=["--port=53", f"--address=/boot.example/{SERVER}"])
    for text in (f"URI: http://boot.example/{LOADER}", "Downloading...100%", "Hello from Lumvo, image 1"):
        machine.wait_for(text)
    requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
    assert requests == [f'"HEAD /{LOADER} HTTP/1.1" 200 "boot.example"', f'"GET /{LOADER} HTTP/1.1" 200 "boot.example"'], \
        requests


FAR_ROUTER, FAR_SERVER = "198.51.100.1", "198.51.100.10"


class FarNamespace:
    """A namespace behind the peers' one on a veth: the peers' namespace routes between the card's network and this
    one, whose server is reached only through the gateway that dnsmasq offers (itself)."""

    def __init__(self, peers):
        self.name = f"{peers.name}-far"
        self.folder = peers.folder / "far"
        self.folder.mkdir()
        self.processes = []
        subprocess.run(["ip", "netns", "add", self.name], check=True)
        peers.run("ip", "link", "add", "far", "type", "veth", "peer", "name", "near", "netns", self.name)
        peers.run("ip", "address", "add", f"{FAR_ROUTER}/24", "dev", "far")
        peers.run("ip", "link", "set", "far", "up")
        peers.run("sysctl", "-q", "-w", "net.ipv4.ip_forward=1")
        self.run("ip", "link", "set", "lo", "up")
        self.run("ip", "address", "add", f"{FAR_SERVER}/24", "dev", "near")
        self.run("ip", "link", "set", "near", "up")
        self.run("ip", "route", "add", "default", "via", FAR_ROUTER)

    def run(self, *command):
        return subprocess.run(["ip", "netns", "exec", self.name, *command], check=True, capture_output=True,
                              text=True, timeout=120)

    def start(self, *command):
        process = subprocess.Popen(["ip", "netns", "exec", self.name, *command], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def close(self):
        for process in self.processes:
            process.kill()
            process.wait()
        subprocess.run(["ip", "netns", "delete", self.name], check=False)


@contextlib.contextmanager
def far_namespace(peers):
    far = FarNamespace(peers)
    try:
        yield far
    finally:
        far.close()


@tools_present("nginx", "dnsmasq", "ss")
def test_a_server_behind_a_router_is_reached_through_the_offered_gateway(start_machine, peer_network):
    peer_network.add_address(f"{SERVER}/24")
    with far_namespace(peer_network) as far:
        access = start_nginx(far, {LOADER: image("SampleApplication").read_bytes()}, address=FAR_SERVER)
        peer_network.dnsmasq(*offering(f"http://{FAR_SERVER}/{LOADER}", peer_network.folder / "dnsmasq.log"))
        machine = start_machine(options=peer_network.card_options(), descriptors=[peer_network.tap])
        for text in (f"URI: http://{FAR_SERVER}/{LOADER}", "Downloading...100%", "Hello from Lumvo, image 1"):
            machine.wait_for(text)
        requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
        assert requests == [f'"HEAD /{LOADER} HTTP/1.1" 200 "{FAR_SERVER}"',
                            f'"GET /{LOADER} HTTP/1.1" 200 "{FAR_SERVER}"'], requests


def served(files):
    """The files of a disk as nginx serves them: paths to read, or texts."""
    return {name: Path(data).read_bytes() if isinstance(data, Path) else data.encode() for name, data in files.items()}


@tools_present("nginx", "dnsmasq", "ss")
def test_grub_fetched_whole_by_http_boot_runs_and_reaches_the_network_through_the_card(start_machine, peer_network):
    # 4 MiB through the core's TCP, then GRUB's own stack on the card's SNP, which the firmware's network gives up to it.
    machine, access, _ = boot(start_machine, peer_network, served(grub_files()), DEFAULT_LOADER)
    for text in (">>Start HTTP Boot over IPv4", f"URI: http://{SERVER}/{DEFAULT_LOADER}",
                 f"File Size: {debian.GRUB.stat().st_size} Bytes", "Downloading...100%", "Welcome to GRUB!", "grub>"):
        machine.wait_for(text)
    requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
    assert requests == [f'"HEAD /{DEFAULT_LOADER} HTTP/1.1" 200 "{SERVER}"',
                        f'"GET /{DEFAULT_LOADER} HTTP/1.1" 200 "{SERVER}"'], requests
    machine.type("net_bootp; net_ls_addr\n")
    machine.wait_for(re.compile(r"efinet\d+:dhcp 52:54:00:12:34:56 192\.0\.2\.1\d\d"))



def leave_to_front_page(machine):
    for _ in range(8):
        if "Continue" in machine.screen_text:
            return
        machine.press("Esc")
        machine.settle()


@tools_present("nginx", "dnsmasq", "ss")
def test_the_page_saves_a_uri_as_a_new_last_option_that_boots(start_machine, make_disk, peer_network):
    debian.prepare()
    # A short name, so that the URI fits its field on one line.
    peer_network.add_address(f"{SERVER}/24")
    access = start_nginx(peer_network, {APP: image("SampleApplication").read_bytes()})
    peer_network.dnsmasq("--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0,1h")
    disk = make_disk(shell_first() | {"linux.efi": debian.KERNEL, "initrd": debian.INITRD}, size_mib=64)
    machine = start_machine(disks=[disk], options=peer_network.card_options(), descriptors=[peer_network.tap])
    to_prompt(machine)
    # The disk, the card's two versions and the shell have options 0000 to 0003; a spare one of the user's lies
    # outside the order, and its number is not free.
    run(machine, 'bcfg boot add 4 fs0:\\linux.efi "Spare entry"')
    run(machine, 'bcfg boot add 5 fs0:\\linux.efi "Debian kernel"')
    run(machine, f"setvar BootOrder -guid {GLOBAL} -nv -bs -rt =00000100020003000500")
    spare = run(machine, f"setvar Boot0004 -guid {GLOBAL}")

    machine.type("reset -fwui\r")
    machine.wait_for_screen("Select Entry")
    choose(machine, "Device Manager", "Network Device List", "MAC:52:54:00:12:34:56", "HTTP Boot Configuration")
    type_into(machine, "Boot URI", f"ftp://{SERVER}/{APP}", "Boot URI")
    machine.wait_for_screen("ERROR: Unsupported URI!")
    machine.wait_for_screen("Only supports HTTP and HTTPS")
    machine.press("Enter")
    machine.wait_for_screen(lambda _: "Unsupported" not in machine.screen_text)
    assert "ftp:" not in machine.screen_text, machine.screen_text
    type_into(machine, "Boot URI", f"http://{SERVER}/{APP}")
    machine.press("F10")
    machine.wait_for_screen("Save configuration changes?")
    machine.type("y")
    machine.wait_for_screen(lambda _: "Save configuration" not in machine.screen_text)
    leave_to_front_page(machine)
    choose(machine, "Continue")

    to_prompt(machine)
    listed = run(machine, "bcfg boot dump")
    assert re.findall(r"Variable: Boot(\w{4})", listed) == ["0000", "0001", "0002", "0003", "0005", "0006"], listed
    assert re.search(r"Boot0006\s+Desc    - UEFI HTTP\s", listed), listed
    assert run(machine, f"setvar Boot0004 -guid {GLOBAL}") == spare

    machine.type("reset -fwui\r")
    machine.wait_for_screen("Select Entry")
    choose(machine, "Boot Manager")
    # The new option is last, below the card's own, whose name begins with its name.
    move_to(machine, "Debian kernel")
    machine.press("Down")
    machine.wait_for_screen(lambda screen: highlighted(screen) == "UEFI HTTP")
    machine.press("Enter")
    machine.wait_for("Hello from Lumvo, image 1")
    requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
    assert requests == [f'"HEAD /{APP} HTTP/1.1" 200 "{SERVER}"', f'"GET /{APP} HTTP/1.1" 200 "{SERVER}"'], \
        requests

    machine.wait_for_screen("Boot Manager")
    choose(machine, "UEFI Misc Device")
    to_prompt(machine)
    machine.type(f"linux.efi initrd=initrd {COMMAND_LINE}\r")
    linux = Linux(machine)
    listing = linux.run("efibootmgr -v")
    assert re.search(rf"Boot0006\* UEFI HTTP\t.*/MAC\(525400123456,1\)/IPv4\(.*\)/Uri\(http://{SERVER}/{APP}\)",
                     listing), listing
    linux.power_off()
