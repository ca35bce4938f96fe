// eficompress: compresses one file into another.
#include "shell/commands/debug/files/commands.h"
#include "shell/commands/debug/files/compressor.h"

namespace lumvo::shell::commands::debug::files {
namespace {

// A first call measures, a second one compresses.
Result<Buffer> Compress(Bytes input) {
  uint64_t size = 0;
  EFI_STATUS status = CompressBuffer(input, nullptr, size);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
  Buffer output = TRY(Buffer::OfSize(size));
  status = CompressBuffer(input, output.data(), size);
  TRY(status);
  return output;
}

Result<void> EficompressCommandHandler(const Invocation& call) {
  const Text input_name = call.Arguments()[0];
  const Text output_name = call.Arguments()[1];
  const String found = TRY(FindInputFile(call, input_name, output_name));
  Result<File> input = OpenFileByPath(found);
  if (!input) Print(kCannotOpenFile, call.Name(), input_name);
  Result<File> output = OpenFileByPath(output_name, kCreateMode);
  if (!output) Print(kCannotOpenFile, call.Name(), output_name);
  if (!input || !output) return EFI_NOT_FOUND;

  const Result<Buffer> contents = input->ReadAll();
  if (!contents) return call.Fail(EFI_DEVICE_ERROR, kReadFileError, input_name);
  const Result<Buffer> compressed = Compress(*contents);
  if (!compressed) {
    Print(kCompressFailed, compressed.error());
    return compressed.error() == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_DEVICE_ERROR;
  }
  return WriteWholeOutput(call, *output, output_name, *compressed);
}

}  // namespace

constinit const Command kEficompressCommand{
    u"eficompress", EficompressCommandHandler, kEficompressManual, {}, Exactly(2)};

}  // namespace lumvo::shell::commands::debug::files
