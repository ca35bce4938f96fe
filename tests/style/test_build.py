"""What only the compiler and the build can show."""

import struct
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

CALLS = {
    'FormatText(u"%s %*d %g %r", text, 3, 4, EFI_GUID{}, EFI_NOT_FOUND); FormatText(Message<"sd">{}, text, 1)': None,
    'FormatText(u"%s", 1)': "TheArgumentsDoNotFitTheFormat",
    'FormatText(u"%a", text)': "TheArgumentsDoNotFitTheFormat",
    'FormatText(u"%s %d", text)': "TheArgumentsDoNotFitTheFormat",
    'FormatText(Message<"sd">{}, 1, text)': "no matching function",
}


def compile_call(statement, *options):
    source = f'#include "base/hii/text_table.h"\nusing namespace lumvo;\nvoid F(Text text) {{ {statement}; }}'
    return subprocess.run(["clang++-19", "-std=c++23", "-stdlib=libc++", f"-I{ROOT}", "-fsyntax-only", *options, "-xc++",
                           "-"], input=source, capture_output=True, text=True)


@pytest.mark.parametrize("call", CALLS)
def test_print_arguments_are_checked_by_the_compiler(call):
    compiler = compile_call(call)
    assert compiler.returncode == 0 if CALLS[call] is None else CALLS[call] in compiler.stderr, compiler.stderr


def test_neither_a_result_nor_a_status_can_be_dropped():
    compiler = compile_call("String().Append(text); String::From(text); String::From(text).Status()", "-Werror")
    assert compiler.stderr.count("ignoring return value") == 3


def test_an_image_is_a_uefi_pe32_plus_file():
    image = (ROOT / "build/firmware/images/SampleApplication.efi").read_bytes()
    (header,) = struct.unpack_from("<I", image, 0x3C)
    assert struct.unpack_from("<4sH18xH66xH", image, header) == (b"PE\0\0", 0x8664, 0x20B, 10)


@pytest.mark.parametrize("rows, complaint", [
    ('2 A en "%d" fr "%s"', "3: the languages take different arguments"),
    ('2 A en "a"\n2 B en "b"', "4: id 2 is not free"),
    ('2 A en "a', "3: the closing quote is missing"),
])
def test_a_faulty_text_table_is_refused(tmp_path, rows, complaint):
    (tmp_path / "a.texts").write_text(f'namespace a\nlanguage en "E" language fr "F"\n{rows}')
    tool = subprocess.run([ROOT / "build/tools/bin/text_table", tmp_path, "a.texts", tmp_path / "a"],
                          capture_output=True, text=True)
    assert tool.returncode != 0 and complaint in tool.stderr


def symbols(kind, *files):
    """The external names that the objects in these files define, or those that they use: llvm-nm's last column."""
    listing = subprocess.run(["llvm-nm-19", "--extern-only", "--defined-only" if kind == "defined" else "--undefined-only",
                              "--format=just-symbols", *files], capture_output=True, text=True, check=True).stdout
    return {line for line in listing.splitlines() if line and not line.endswith(":")}


@pytest.mark.parametrize("copy, libraries, own", [
    ("openssl/firmware", ["libcrypto.a"], []),
    # The TLS driver's copy, whose libssl wants one more function, which that driver gives.
    ("openssl/firmware-tls", ["libcrypto.a", "libssl.a"], ["firmware_core/network/tls/libfirmware_core_network_tls.a"]),
])
def test_every_name_that_openssl_calls_in_the_firmware_is_defined(copy, libraries, own):
    """Not only what one image links: any object of libcrypto may come to be linked by the next."""
    build = ROOT / "build/firmware"
    openssl = [ROOT / "build" / copy / library for library in libraries]
    runtime = [build / "base/crypto/runtime/libbase_crypto_runtime.a",
               build / "base/freestanding/CMakeFiles/base_freestanding.dir/runtime.cpp.obj", *(build / each for each in own)]
    missing = symbols("undefined", *openssl) - symbols("defined", *openssl) - symbols("defined", *runtime)
    assert not missing, f"OpenSSL calls what the C runtime of base/crypto lacks: {' '.join(sorted(missing))}"
