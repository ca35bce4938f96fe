// The standard VGA through its memory-mapped display interface. Its one child is the screen.
#include "base/device_path/handles.h"
#include "base/driver_model/controller_driver.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/screen/frame_buffer.h"
#include "firmware_core/devices/screen/screen.h"
#include "uefi/industry/acpi.h"
#include "uefi/industry/pci.h"
#include "uefi/protocol/pci_io.h"

namespace lumvo::firmware_core::devices::screen {
namespace {

using PciIo = EFI_PCI_IO_PROTOCOL;
using ModeInformation = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

constexpr uint32_t kDeviceAndVendor = 0x1111'1234;
constexpr uint8_t kFrameBufferBar = 0;
constexpr uint8_t kRegisterBar = 2;
constexpr uint32_t kFirstVgaOutput = 0x8001'0100;  // As an ACPI display address.

enum class Register : uint16_t {
  kAttributeIndex = 0x400,
  kWidth = 0x502,
  kHeight = 0x504,
  kDepth = 0x506,
  kEnable = 0x508,
};
constexpr uint8_t kShowPicture = 0x20;
constexpr uint16_t kEnabledAndLinear = 0x41;  // Enabling also clears the picture.

// By size, so that those that fit the video memory come first.
constexpr Extent kResolutions[] = {
    {640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1280, 800},  {1440, 900},  {1280, 1024}, {1600, 900},
    {1680, 1050}, {1600, 1200}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160},
};

constexpr size_t BytesOfPicture(Extent size) { return size.width * size.height * sizeof(Pixel); }

constexpr ModeInformation Describe(Extent size) {
  const auto width = static_cast<uint32_t>(size.width);
  return {.HorizontalResolution = width,
          .VerticalResolution = static_cast<uint32_t>(size.height),
          .PixelFormat = PixelBlueGreenRedReserved8BitPerColor,
          .PixelsPerScanLine = width};
}

class Vga : public Controller<PciIo>, public Implements<Vga, EFI_GRAPHICS_OUTPUT_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "SVGA"_signature;
  static constexpr const CHAR16* kDriverName = u"Standard VGA Driver";
  static constexpr bool kIsBus = true;

  explicit Vga(Binding binding)
      : Controller(std::move(binding)),
        Implements({Method<&Vga::QueryMode>, Method<&Vga::SetMode>, Method<&Vga::Blt>, &mode_}) {}

  static bool Accepts(EFI_HANDLE /*controller*/, PciIo& pci) {
    uint32_t identity = 0;
    return !EFI_ERROR(pci.Pci.Read(&pci, EfiPciIoWidthUint32, PCI_VENDOR_ID_OFFSET, 1, &identity)) &&
           identity == kDeviceAndVendor;
  }

  Result<void> Start(DevicePathView /*remaining*/) {
    if (screen_.Get() != nullptr) return EFI_ALREADY_STARTED;
    TRY(Held().Attributes(&Held(), EfiPciIoAttributeOperationEnable, EFI_PCI_IO_ATTRIBUTE_MEMORY, nullptr));
    TRY(FindVideoMemory());
    TRY(SetMode(0));
    const DevicePathView adapter = TRY(DevicePathOfHandle(Handle()));
    path_ = TRY(DevicePathBuilder().Append(adapter).AppendNode(ACPI_ADR_DEVICE_PATH{.ADR = kFirstVgaOutput}).Finish());
    return screen_.Install(*this, {path_.Raw(), Interface()});
  }

  Result<void> StopChild(EFI_HANDLE child) { return child == screen_.Get() ? Stop() : EFI_NOT_FOUND; }
  Result<void> Stop() { return screen_.Uninstall(*this); }

  const CHAR16* Name(EFI_HANDLE child) const {
    if (child == nullptr) return u"Standard VGA";
    return child == screen_.Get() ? u"Screen" : nullptr;
  }

 private:
  Result<void> FindVideoMemory() {
    void* resources = nullptr;
    TRY(Held().GetBarAttributes(&Held(), kFrameBufferBar, nullptr, &resources));
    const auto memory =
        Box<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR>::Adopt(static_cast<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR*>(resources));
    mode_.FrameBufferBase = memory->AddrRangeMin;
    mode_.MaxMode = static_cast<uint32_t>(
        std::ranges::count_if(kResolutions, [&](Extent size) { return BytesOfPicture(size) <= memory->AddrLen; }));
    return {};
  }

  template <class T>
  Result<void> Write(Register which, T value) {
    const auto width = sizeof(T) == sizeof(uint8_t) ? EfiPciIoWidthUint8 : EfiPciIoWidthUint16;
    return Held().Mem.Write(&Held(), width, kRegisterBar, std::to_underlying(which), 1, &value);
  }

  Result<void> QueryMode(uint32_t number, size_t& size, ModeInformation*& information) const {
    if (number >= mode_.MaxMode) return EFI_INVALID_PARAMETER;
    information = TRY(MakeBox<ModeInformation>(Describe(kResolutions[number]))).Release();
    size = sizeof(*information);
    return {};
  }

  Result<void> SetMode(uint32_t number) {
    if (number >= mode_.MaxMode) return EFI_UNSUPPORTED;
    const Extent size = kResolutions[number];
    const RaisedTpl exclusive(TPL_NOTIFY);
    TRY(Write<uint16_t>(Register::kEnable, 0));
    TRY(Write<uint16_t>(Register::kDepth, sizeof(Pixel) * 8));
    TRY(Write(Register::kWidth, static_cast<uint16_t>(size.width)));
    TRY(Write(Register::kHeight, static_cast<uint16_t>(size.height)));
    TRY(Write(Register::kEnable, kEnabledAndLinear));
    // The attribute controller takes an index and a value in turn, so one of two writes is the index.
    TRY(Write(Register::kAttributeIndex, kShowPicture));
    TRY(Write(Register::kAttributeIndex, kShowPicture));
    mode_.Mode = number;
    mode_.FrameBufferSize = BytesOfPicture(size);
    information_ = Describe(size);
    return {};
  }

  Result<void> Blt(Pixel* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, size_t source_x, size_t source_y,
                   size_t destination_x, size_t destination_y, size_t width, size_t height, size_t delta) const {
    const FrameBuffer picture{PointerAt<Pixel>(mode_.FrameBufferBase), kResolutions[mode_.Mode]};
    return picture.Blt(buffer, operation, {source_x, source_y}, {destination_x, destination_y}, {width, height}, delta);
  }

  ModeInformation information_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode_{.Info = &information_, .SizeOfInfo = sizeof(information_)};
  DevicePath path_;
  ChildHandle<PciIo> screen_;
};

}  // namespace

Result<void> InstallVgaDriver(EFI_HANDLE image) { return InstallDriver<Vga>(image); }

}  // namespace lumvo::firmware_core::devices::screen
