// Small programs for the shell to start.
#pragma once

#include "base/services/protocol.h"
#include "shell/lib/screen.h"
#include "shell/lib/streams.h"
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {

using Parameters = EFI_SHELL_PARAMETERS_PROTOCOL;

inline Blob Program(std::function<EFI_STATUS(EFI_SHELL_PROTOCOL&, Parameters&)> main) {
  return ImageOf([main](EFI_HANDLE image, EFI_SYSTEM_TABLE*) {
    return main(*Must(LocateProtocol<EFI_SHELL_PROTOCOL>()), *Must(ProtocolOn<Parameters>(image)));
  });
}

inline EFI_STATUS WriteLine(SHELL_FILE_HANDLE file, const std::string& line) {
  return shell::BorrowedFile(file).Write(BytesOf(Ucs2(line + "\r\n"))).Status();
}

// Prints its arguments in brackets.
inline Blob ArgumentsProgram(EFI_STATUS status = EFI_SUCCESS) {
  return Program([status](EFI_SHELL_PROTOCOL&, Parameters& parameters) {
    std::string line;
    for (const CHAR16* argument : std::span(parameters.Argv, parameters.Argc)) line += "[" + Utf8(argument) + "]";
    Ignore(WriteLine(parameters.StdOut, line));
    return status;
  });
}

// Prints what one read of its standard input gives, with the bytes that are no characters as '.'.
inline Blob InputProgram() {
  return Program([](EFI_SHELL_PROTOCOL& shell, Parameters& parameters) -> EFI_STATUS {
    std::string bytes(256, 0);
    size_t size = bytes.size();
    TRY(shell.ReadFile(parameters.StdIn, &size, bytes.data()));
    TRY(shell.CloseFile(parameters.StdIn));
    bytes.resize(size);
    std::ranges::replace_if(bytes, [](uint8_t byte) { return !std::isprint(byte); }, '.');
    return WriteLine(parameters.StdOut, bytes);
  });
}

inline std::string NotRecognized(const std::string& word) {
  return "'" + word + "' is not recognized as an internal or external command, operable program, or script file.\n";
}

}  // namespace lumvo::tests
