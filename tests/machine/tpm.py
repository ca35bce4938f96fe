"""An emulated TPM for a machine, and the commands that it was sent."""

import re
import socket
import subprocess
from pathlib import Path


class Tpm:
    """A machine is started with its options."""

    def __init__(self, folder, device, version=2, banks=None):
        """With banks ("sha256,sha384"), a TPM 2.0 made by swtpm_setup with only those allocated."""
        self.log, path = Path(folder) / "tpm.log", Path(folder) / "tpm.socket"
        if banks:
            subprocess.run(["swtpm_setup", "--tpm2", "--tpmstate", folder, "--pcr-banks", banks,
                            "--config", "/dev/null", "--overwrite"], check=True, capture_output=True)
        path.unlink(missing_ok=True)  # A TPM started again on the same state.
        with socket.socket(socket.AF_UNIX) as listener:
            listener.bind(str(path))
            listener.listen()
            self.process = subprocess.Popen(
                ["swtpm", "socket", *(["--tpm2"] if version == 2 else []), "--tpmstate", f"dir={folder}",
                 "--ctrl", f"type=unixio,fd={listener.fileno()}", "--log", f"file={self.log},level=20"],
                pass_fds=[listener.fileno()])
        self.options = ["-chardev", f"socket,id=tpm,path={path}", "-tpmdev", "emulator,id=tpm,chardev=tpm",
                        "-device", f"{device},tpmdev=tpm"]

    def outcomes(self, command_code):
        """The response code of each command of that kind so far."""
        messages = re.findall(r"SWTPM_IO_(?:Read|Write): length \d+\n((?: *(?:[0-9A-F]{2} )+\n)+)", self.log.read_text())
        codes = [int.from_bytes(bytes.fromhex(message)[6:10], "big") for message in messages]
        return [response for command, response in zip(codes[::2], codes[1::2]) if command == command_code]

    def stop(self):
        self.process.kill()
        self.process.wait()
