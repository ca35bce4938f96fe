// efidecompress: unpacks a file in the standard's compressed form through the firmware's decompress protocol.
#include "base/services/protocol.h"
#include "shell/commands/debug/files/commands.h"
#include "uefi/protocol/decompress.h"

namespace lumvo::shell::commands::debug::files {
namespace {

// Each failure has printed the not-compressed line; the status is still to be told.
EFI_STATUS ReportFailure(EFI_STATUS status) {
  Print(kDecompressFailed, status);
  return status == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_DEVICE_ERROR;
}

Result<void> EfidecompressCommandHandler(const Invocation& call) {
  const Text input_name = call.Arguments()[0];
  const Text output_name = call.Arguments()[1];
  const String found = TRY(FindInputFile(call, input_name, output_name));
  Result<File> input = OpenFileByPath(found);
  if (!input) return call.Fail(EFI_NOT_FOUND, kCannotOpenFile, input_name);

  const auto not_compressed = [&](EFI_STATUS status) {
    Print(kNotCompressed, found);
    return ReportFailure(status);
  };
  const Result<Buffer> contents = input->ReadAll();
  if (!contents) return not_compressed(contents.error());
  const Result<EFI_DECOMPRESS_PROTOCOL*> decompress = LocateProtocol<EFI_DECOMPRESS_PROTOCOL>();
  if (!decompress) return not_compressed(decompress.error());
  const auto source_size = static_cast<uint32_t>(std::min<uint64_t>(contents->size(), UINT32_MAX));
  uint32_t size = 0;
  uint32_t scratch_size = 0;
  if (const EFI_STATUS status =
          (*decompress)->GetInfo(*decompress, contents->data(), source_size, &size, &scratch_size);
      EFI_ERROR(status)) {
    return not_compressed(status);
  }
  if (size == 0) {
    Print(kNotCompressed, found);
    return EFI_NOT_FOUND;
  }

  Result<File> output = OpenFileByPath(output_name, kCreateMode);
  if (!output) {
    Print(kOutputNotOpened, output_name, output.error());
    Print(kDecompressFailed, output.error());
    return EFI_DEVICE_ERROR;
  }
  Result<Buffer> unpacked = Buffer::OfSize(size);
  Result<Buffer> scratch = Buffer::OfSize(scratch_size);
  if (!unpacked || !scratch) return not_compressed(EFI_OUT_OF_RESOURCES);
  if (const EFI_STATUS status = (*decompress)
                                    ->Decompress(*decompress, contents->data(), source_size, unpacked->data(), size,
                                                 scratch->data(), scratch_size);
      EFI_ERROR(status)) {
    return not_compressed(status);
  }
  return WriteWholeOutput(call, *output, output_name, *unpacked);
}

}  // namespace

constinit const Command kEfidecompressCommand{
    u"efidecompress", EfidecompressCommandHandler, kEfidecompressManual, {}, Exactly(2)};

}  // namespace lumvo::shell::commands::debug::files
