"""The serial port, PCI and the virtio disk, beyond what booting asks of them."""

import random
import re

from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image


def test_devices_can_be_set_anew_and_reconnected(start_machine, make_disk):
    contents = random.Random(1).randbytes(300_001)
    disk = make_disk({DEFAULT_LOADER: image("DeviceProbe"), "source": contents})
    machine = start_machine(disks=[disk], memory="6G", options=["-device", "pcie-root-port,chassis=1,addr=8"])

    paste = "".join(random.Random(2).choices("abcdefgh", k=3000))
    for rate, path in [(115200, "Uart(115200,8,N,1)/VenUtf8()"), (9600, "Uart(9600,8,N,1)/UartFlowCtrl(Hardware)/VenVt100()"),
                       (57600, "Uart(57600,8,E,1)/UartFlowCtrl(Hardware)/Ven")]:
        machine.wait_for(f"rate {rate}>")
        assert f"PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/{path}" in machine.before.replace("\n", "")
        machine.type(paste + "\r")
        machine.wait_for(re.compile("\n?".join(paste[-20:])))
        assert machine.before.replace("\n", "") == paste[:-20]

    assert [machine.wait_for(re.compile(r"step: (.*)\n"))[1] for _ in range(3)] == ["Success"] * 3
    assert "extended capability 1\nwild read Unsupported\n" in machine.transcript
    assert disk.read("the copy") == contents
