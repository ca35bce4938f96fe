// Describes text consoles, graphics adapters and displays.
#include "base/services/protocol.h"
#include "shell/lib/hex_dump.h"
#include "shell/lib/inspector/dumpers.h"
#include "shell/lib/inspector/inspector.texts.h"
#include "uefi/protocol/edid.h"
#include "uefi/protocol/graphics_output.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::shell::inspector {
namespace {

Text PixelFormatName(EFI_GRAPHICS_PIXEL_FORMAT format) {
  switch (format) {
    case PixelRedGreenBlueReserved8BitPerColor: return u"PixelRedGreenBlueReserved8BitPerColor";
    case PixelBlueGreenRedReserved8BitPerColor: return u"PixelBlueGreenRedReserved8BitPerColor";
    case PixelBitMask: return u"PixelBitMask";
    case PixelBltOnly: return u"PixelBltOnly";
  }
  return u"PixelFormatMax";
}

Result<String> DescribeCurrentMode(const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode) {
  const auto info = mode.Info == nullptr ? EFI_GRAPHICS_OUTPUT_MODE_INFORMATION{} : *mode.Info;
  const auto masks = info.PixelFormat == PixelBitMask ? info.PixelInformation : EFI_PIXEL_BITMASK{};
  return FormatText(kGraphicsOutputDump, mode.MaxMode, mode.Mode, mode.FrameBufferBase, mode.FrameBufferSize,
                    mode.SizeOfInfo, info.Version, info.HorizontalResolution, info.VerticalResolution,
                    PixelFormatName(info.PixelFormat), info.PixelsPerScanLine, masks.RedMask, masks.GreenMask,
                    masks.BlueMask);
}

void InspectorHexDump(TextBuilder& text, Bytes bytes) {
  constexpr size_t kIndent = 4;
  AppendHexDump(text, kIndent, 0, bytes, 'z');
}

Result<String> DescribeEdid(const auto& edid, Message<"d"> size_line, TextId data_heading) {
  TextBuilder text;
  text.AppendResult(FormatText(size_line, edid.SizeOfEdid));
  if (edid.SizeOfEdid != 0 && edid.Edid != nullptr) {
    InspectorHexDump(text.AppendResult(data_heading.Fetch()), BytesAt(edid.Edid, edid.SizeOfEdid));
  }
  return text.Finish();
}

}  // namespace

Result<String> DumpSimpleTextOut(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return EFI_NOT_FOUND;
  auto* console = TRY(ProtocolOn<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL>(handle));
  TextBuilder text;
  text.AppendFormat(u"  Address: %%H%p%%N Attrib %02x", console, console->Mode->Attribute);
  for (int32_t mode = 0; mode < console->Mode->MaxMode; ++mode) {
    size_t columns = 0;
    size_t rows = 0;
    if (EFI_ERROR(console->QueryMode(console, static_cast<size_t>(mode), &columns, &rows))) columns = rows = SIZE_MAX;
    text.AppendFormat(u"\r\n  %c  mode %d: Col %d Row %d", mode == console->Mode->Mode ? u'*' : u' ', mode, columns,
                      rows);
  }
  return text.Finish();
}

Result<String> DumpGraphicsOutput(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return String::From(u"GraphicsOutput");
  auto* graphics = TRY(ProtocolOn<EFI_GRAPHICS_OUTPUT_PROTOCOL>(handle));
  TextBuilder text;
  text.AppendResult(DescribeCurrentMode(*graphics->Mode)).AppendResult(kResolutionHeading.Fetch());
  for (uint32_t mode = 0; mode < graphics->Mode->MaxMode; ++mode) {
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* answer = nullptr;
    size_t size = 0;
    if (EFI_ERROR(graphics->QueryMode(graphics, mode, &size, &answer))) continue;
    const auto info = Box<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION>::Adopt(answer);
    text.AppendResult(FormatText(kResolution, mode, info->HorizontalResolution, info->VerticalResolution));
  }
  return text.Finish();
}

Result<String> DumpEdidDiscovered(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return String::From(u"EDIDDiscovered");
  return DescribeEdid(*TRY(ProtocolOn<EFI_EDID_DISCOVERED_PROTOCOL>(handle)), kEdidDiscoveredSize, kEdidDiscoveredData);
}

Result<String> DumpEdidActive(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return String::From(u"EDIDActive");
  return DescribeEdid(*TRY(ProtocolOn<EFI_EDID_ACTIVE_PROTOCOL>(handle)), kEdidActiveSize, kEdidActiveData);
}

}  // namespace lumvo::shell::inspector
