"""ping and ifconfig in QEMU on its user network, through the IPv4 layer: settings by hand, echo to the network's
gateway and name server, the link going and coming, and the refusals that change nothing."""

import pytest

from tests.machine.flash import ROOT
from tests.machine.network import shell_first
from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_shell import run, to_prompt

pytestmark = pytest.mark.skipif("Ipv4NetworkLayer" not in (ROOT / "firmware_core/flash.list").read_text(),
                                reason="the flash has no IPv4 layer")


@pytest.mark.parametrize("board", ["q35", "pc"])
def test_ping_the_user_network_with_an_address_set_by_hand(start_machine, make_disk, board):
    machine = start_machine(board=board, disks=[make_disk(shell_first())], options=USER_NETWORK_CARD)
    to_prompt(machine)
    listed = run(machine, "ifconfig -l")
    assert "name         : eth0" in listed and "Media State  : Media present" in listed, listed
    assert "policy       : static" in listed and "mac addr     : 52:54:00:12:34:56" in listed, listed

    assert run(machine, "ifconfig -s eth0 static 10.0.2.15 255.255.255.0 10.0.2.2").strip() == ""
    listed = run(machine, "ifconfig -l")
    assert "ipv4 address : 10.0.2.15" in listed and "subnet mask  : 255.255.255.0" in listed, listed
    assert "default gateway: 10.0.2.2" in listed, listed

    echoed = run(machine, "ping -n 3 10.0.2.2")
    assert "Ping 10.0.2.2 16 data bytes." in echoed, echoed
    for sequence in (1, 2, 3):
        assert f"16 bytes from 10.0.2.2 : icmp_seq={sequence} ttl=0 time=" in echoed, echoed
    assert "3 packets transmitted, 3 received, 0% packet loss" in echoed, echoed
    assert "1000 bytes from 10.0.2.3 : icmp_seq=1 ttl=0" in run(machine, "ping -n 1 -l 1000 10.0.2.3")
    # Its own address answers, the first request too.
    assert "2 packets transmitted, 2 received, 0% packet loss" in run(machine, "ping -n 2 10.0.2.15")

    silent = run(machine, "ping -n 1 10.0.2.77")
    assert "Echo request sequence 1 timeout." in silent and "100% packet loss" in silent, silent
    assert "Ping: Require source interface option" in run(machine, "ping 169.254.1.1")
    refused = run(machine, "ifconfig -s eth0 static 192.0.2.5 255.255.255.0 192.0.2.255")
    assert "Invalid gateway address: '192.0.2.255'" in refused, refused
    assert "ipv4 address : 10.0.2.15" in run(machine, "ifconfig -l")

    # Without a link there is no interface to send from.
    machine.qmp("set_link", name="net", up=False)
    assert "Media State  : Media disconnected" in run(machine, "ifconfig -l")
    assert "ping: No configured interfaces were found." in run(machine, "ping -n 1 10.0.2.2")
    machine.qmp("set_link", name="net", up=True)
    assert "Media State  : Media present" in run(machine, "ifconfig -l")
