// A program for the shell. It shows its arguments, takes a file through the shell's services, and executes the line
// that follows "-x".
#include "base/print/console.h"
#include "base/services/protocol.h"
#include "uefi/protocol/file.h"
#include "uefi/protocol/shell_parameters.h"

namespace lumvo {
namespace {

Result<void> WriteAndReadBack(const EFI_SHELL_PROTOCOL& shell) {
  SHELL_FILE_HANDLE file = nullptr;
  char text[] = "file services";
  size_t size = sizeof(text);
  TRY(shell.CreateFile(u"client\\note.txt", 0, &file));
  TRY(shell.WriteFile(file, &size, text));
  TRY(shell.CloseFile(file));

  MemoryZero(MutableBytesOf(text));
  TRY(shell.OpenFileByName(u"client\\note.txt", &file, EFI_FILE_MODE_READ));
  TRY(shell.ReadFile(file, &size, text));
  PrintToConsole(u"%a in the %s shell\n", text, shell.IsRootShell() ? u"root" : u"nested");
  return shell.CloseFile(file);
}

}  // namespace

EFI_STATUS Main() {
  const EFI_SHELL_PROTOCOL* shell = TRY(LocateProtocol<EFI_SHELL_PROTOCOL>());
  const EFI_SHELL_PARAMETERS_PROTOCOL* parameters = TRY(ProtocolOn<EFI_SHELL_PARAMETERS_PROTOCOL>(ImageHandle()));
  const std::span arguments(parameters->Argv, parameters->Argc);
  if (arguments.size() == 3 && Text(arguments[1]) == u"-x") {
    const EFI_HANDLE parent = ImageHandle();
    EFI_STATUS status = EFI_SUCCESS;
    TRY(shell->Execute(&parent, arguments[2], nullptr, &status));
    return status;
  }
  for (const CHAR16* argument : arguments.subspan(1)) PrintToConsole(u"[%s]", argument);
  return WriteAndReadBack(*shell).Status();
}

}  // namespace lumvo
