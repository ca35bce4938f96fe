"""ping6 and ifconfig6 in QEMU on its user network, through the IPv6 layer: the link-local address, the addresses
that the network's router advertises, echo to the router, and the refusals that change nothing."""

import struct

import pytest

from tests.machine.network import shell_first

from tests.machine.flash import ROOT
from tests.machine.form_screen import choose, highlighted
from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_setup import enter_setup
from tests.machine.test_shell import run, to_prompt

pytestmark = pytest.mark.skipif("Ipv6NetworkLayer" not in (ROOT / "firmware_core/flash.list").read_text(),
                                reason="the flash has no IPv6 layer")

LINK_LOCAL = "FE80::5054:00FF:FE12:3456/64"
GLOBAL = "FEC0::5054:00FF:FE12:3456/64"


def listing_with(machine, text, tries=40):
    """The listing once it holds the text: addresses appear as their duplicate detection ends, behind the prompt."""
    for _ in range(tries):
        listed = run(machine, "ifconfig6 -l")
        if text in listed:
            return listed
        run(machine, "stall 500000")
    return listed


@pytest.mark.parametrize("board", ["q35", "pc"])
def test_ping6_the_router_of_the_user_network(start_machine, make_disk, board):
    machine = start_machine(board=board, disks=[make_disk(shell_first())], options=USER_NETWORK_CARD)
    to_prompt(machine)
    listed = listing_with(machine, LINK_LOCAL)
    assert "name         : eth0" in listed and "policy       : manual" in listed, listed
    assert "mac addr     : 52:54:00:12:34:56" in listed and LINK_LOCAL in listed, listed
    assert "Ping6: Require source interface option" in run(machine, "ping6 fe80::2")
    refused = run(machine, "ifconfig6 -s eth0 auto host 2001:db8::1")
    assert "The IP address is not configurable when the policy is Ip6ConfigPolicyAutomatic." in refused, refused

    listed = listing_with(machine, GLOBAL)
    assert "policy       : automatic" in listed and GLOBAL in listed, listed
    assert "::/0 >> FE80::" in listed, listed

    echoed = run(machine, "ping6 fec0::2")
    assert "Ping fec0::2 16 data bytes" in echoed, echoed
    assert "16 bytes from fec0::2 : icmp_seq=1 ttl=" in echoed, echoed
    assert "10 packets transmitted, 10 received, 0% packet loss" in echoed, echoed
    assert "1 packets transmitted, 1 received" in run(machine, "ping -_ip6 -n 1 fec0::2")
    # The network's router answers no fragmented request, but the run still ends with its count.
    assert "1 packets transmitted" in run(machine, "ping6 -n 1 -l 1500 fec0::2")


def dismiss(machine):
    """Presses a key for the pop-up, and waits for the form to be drawn again without it."""
    machine.press("Enter")
    machine.wait_for_screen(lambda _: "Invalid" not in machine.screen_text)
    machine.settle()


def retype(machine, option, text, refusal=None):
    """Replaces the whole text of a field, which the editor opens with, and sees it taken or refused."""
    choose(machine, option)
    machine.press(*["Backspace"] * 30)
    machine.type(text + "\r")
    if refusal:
        machine.wait_for_screen(refusal)
        dismiss(machine)
        return
    machine.wait_for_screen(lambda screen: text in highlighted(screen) and "type in" not in machine.screen_text)


def test_the_form_shows_the_card_refuses_bad_texts_and_commits_a_manual_address(start_machine, make_disk):
    machine = start_machine(disks=[make_disk(shell_first())], options=USER_NETWORK_CARD)
    enter_setup(machine)
    choose(machine, "Device Manager", "Network Device List", "MAC:52:54:00:12:34:56", "IPv6 Network Configuration")
    machine.wait_for_screen("Enter Configuration Menu")
    choose(machine, "Enter Configuration Menu")
    # The page is drawn a row at a time: the card's link-local address stands below its MAC address.
    machine.wait_for_screen("FE80::5054:FF:FE12:3456/64")

    retype(machine, "Interface ID", "ff:dd:88:66:cc:1:2", "Invalid Interface ID!")
    retype(machine, "Interface ID", "ff:dd:88:66:cc:1:2:3")
    assert "Invalid" not in machine.screen_text, machine.screen_text

    choose(machine, "Advanced Configuration")
    machine.wait_for_screen("New IPv6 address")
    retype(machine, "New IPv6 address", "ff02::1", "Invalid Host Addresses!")
    retype(machine, "New IPv6 address", "2001:db8::5/64")
    choose(machine, "Commit Changes and Exit")
    machine.wait_for_screen(lambda _: "New IPv6 address" not in machine.screen_text)

    for _ in range(8):
        if "Continue" in machine.screen_text:
            break
        machine.press("n" if "'N' to discard" in machine.screen_text else "Esc")
        machine.settle()
    choose(machine, "Continue")
    machine.wait_for("to skip startup.nsh")
    machine.press("Esc")
    machine.wait_for("Shell> ")
    run(machine, "fs0:")
    for _ in range(2):
        listed = listing_with(machine, "2001:0DB8::0005/64")
        assert "policy       : manual" in listed and "2001:0DB8::0005/64" in listed, listed
        machine.type("reset\r")
        to_prompt(machine)


def fragments_sent(capture):
    """(identification, offset, more, data length) of each IPv6 fragment that a pcap file holds, in order."""
    data = capture.read_bytes()
    fragments = []
    position = 24  # The file's header.
    while position + 16 <= len(data):
        length = struct.unpack_from("<I", data, position + 8)[0]
        frame = data[position + 16:position + 16 + length]
        position += 16 + length
        if len(frame) < 62 or frame[12:14] != b"\x86\xdd" or frame[20] != 44:
            continue
        payload_length = struct.unpack_from(">H", frame, 18)[0]
        offset_field, identification = struct.unpack_from(">HI", frame, 56)
        fragments.append((identification, offset_field & 0xFFF8, offset_field & 1, payload_length - 8))
    return fragments


def test_a_long_request_leaves_in_two_fragments_of_one_datagram(start_machine, make_disk, tmp_path):
    capture = tmp_path / "sent.pcap"
    machine = start_machine(disks=[make_disk(shell_first())],
                            options=USER_NETWORK_CARD + ["-object", f"filter-dump,id=dump,netdev=net,file={capture}"])
    to_prompt(machine)
    listing_with(machine, LINK_LOCAL)
    run(machine, "ifconfig6 -s eth0 auto")
    listing_with(machine, GLOBAL)
    assert "1 packets transmitted" in run(machine, "ping6 -n 1 -l 1500 fec0::2")
    sent = fragments_sent(capture)
    assert [(offset, more, size) for _, offset, more, size in sent] == [(0, 1, 1232), (1232, 0, 268)], sent
    assert sent[0][0] == sent[1][0], sent
