// Every token of the platform configuration database: its number, type, name and first value. The build makes both
// database images from this table; numbers that it leaves out are fillers.
#pragma once

#include "uefi/types.h"

// Where in a UEFI variable a token keeps its value.
struct PcdBacking {
  const CHAR16* variable = nullptr;
  EFI_GUID vendor{};
  uint16_t offset = 0;
  uint32_t attributes = 0;  // None: those that the variable has.
};

// T is bool, an unsigned integer, or any other plain type, which makes the token a buffer of that size.
template <typename T>
struct PcdToken {
  size_t number;
  const char* name;
  T initial{};
  PcdBacking backing{};
  uint32_t extended_number = 0;  // When not 0, the token is found under this number in kPcdExtendedTokenSpace.
};

// A version such as "1.3", padded with zeros.
struct PcdVersionText {
  char text[8];
};

inline constexpr size_t kPcdLastPeiToken = 25;
inline constexpr EFI_GUID kPcdExtendedTokenSpace = "A1AFF049-FDEB-442A-B320-13AB4CB72BBC"_guid;

inline constexpr uint8_t kPcdNotDetected = 0xFF;

// Values of kPcdConfidentialGuestKind.
inline constexpr uint64_t kSevGuestKind = 0x100;
inline constexpr uint64_t kSevEsGuestKind = 0x101;
inline constexpr uint64_t kSevSnpGuestKind = 0x102;
inline constexpr uint64_t kTdxGuestKind = 0x200;

inline constexpr EFI_GUID kPcdTimeoutVendor = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid;
inline constexpr EFI_GUID Tpm2ConfigFormsGuid = "6339D487-26BA-424B-9A5D-687E25D740BC"_guid;
inline constexpr uint32_t kPcdKeptForBootServices = 0x3;  // Non-volatile, with boot-services access.

// The PEI image.
inline constexpr PcdToken<bool> kPcdS3Supported{1, "S3Supported"};
inline constexpr PcdToken<uint64_t> kPcdVariableStoreCopy{2, "VariableStoreCopy"};
inline constexpr PcdToken<uint64_t> kPcdGhcbBase{3, "GhcbBase"};
inline constexpr PcdToken<uint64_t> kPcdGhcbSize{4, "GhcbSize"};
inline constexpr PcdToken<uint64_t> kPcdEncryptionMask{5, "EncryptionMask"};
inline constexpr PcdToken<bool> kPcdSetNxForStack{6, "SetNxForStack"};
inline constexpr PcdToken<uint64_t> kPcdTdxSharedBitMask{7, "TdxSharedBitMask"};
inline constexpr PcdToken<uint64_t> kPcdConfidentialGuestKind{8, "ConfidentialGuestKind"};
inline constexpr PcdToken<uint8_t> kPcdTpmInterface{9, "TpmInterface", kPcdNotDetected};
inline constexpr PcdToken<uint8_t> kPcdTpmCrbIdleBypass{10, "TpmCrbIdleBypass", kPcdNotDetected};
inline constexpr PcdToken<uint32_t> kPcdEncryptedGuestPolicy{11, "EncryptedGuestPolicy"};
inline constexpr PcdToken<uint32_t> kPcdTpmHashMask{12, "TpmHashMask", 0xF};
inline constexpr PcdToken<EFI_GUID> kPcdTpmInstance{14, "TpmInstance"};
inline constexpr PcdToken<uint32_t> kPcdBootCpuCount{15, "BootCpuCount"};
inline constexpr PcdToken<uint32_t> kPcdMaxCpuCount{16, "MaxCpuCount", 64};
inline constexpr PcdToken<uint64_t> kPcdHypervisorFeatures{17, "HypervisorFeatures"};
inline constexpr PcdToken<bool> kPcdSevEsActive{18, "SevEsActive"};
inline constexpr PcdToken<uint16_t> kPcdHostBridgeId{19, "HostBridgeId"};
inline constexpr PcdToken<uint64_t> kPcdPciIoBase{20, "PciIoBase"};
inline constexpr PcdToken<uint64_t> kPcdPciIoSize{21, "PciIoSize"};
inline constexpr PcdToken<uint64_t> kPcdPci32Base{22, "Pci32Base"};
inline constexpr PcdToken<uint64_t> kPcdPci32Size{23, "Pci32Size"};
inline constexpr PcdToken<uint64_t> kPcdPci64Base{24, "Pci64Base"};
inline constexpr PcdToken<uint64_t> kPcdPci64Size{25, "Pci64Size", uint64_t{32} << 30};

// The DXE image.
inline constexpr PcdToken<uint32_t> kPcdConsoleColumns{31, "ConsoleColumns", 80};
inline constexpr PcdToken<uint32_t> kPcdConsoleRows{32, "ConsoleRows", 25};
inline constexpr PcdToken<uint32_t> kPcdSetupHorizontalResolution{40, "SetupHorizontalResolution", 640};
inline constexpr PcdToken<uint32_t> kPcdSetupVerticalResolution{41, "SetupVerticalResolution", 480};
inline constexpr PcdToken<bool> kPcdTestKeyInUse{44, "TestKeyInUse"};
inline constexpr PcdToken<uint32_t> kPcdConsoleHorizontalResolution{45, "ConsoleHorizontalResolution", 1024};
inline constexpr PcdToken<uint32_t> kPcdConsoleVerticalResolution{46, "ConsoleVerticalResolution", 768};
inline constexpr PcdToken<uint16_t> kPcdBootTimeout{48, "BootTimeout", 0, {u"Timeout", kPcdTimeoutVendor}};
inline constexpr PcdToken<PcdVersionText> kPcdTcgPhysicalPresenceInterfaceVer{
    51, "TcgPhysicalPresenceInterfaceVer", {"1.3"}, {u"TCG2_VERSION", Tpm2ConfigFormsGuid, 0, kPcdKeptForBootServices}};
inline constexpr PcdToken<uint8_t> kPcdTpm2AcpiTableRev{
    54, "Tpm2AcpiTableRev", 4, {u"TCG2_VERSION", Tpm2ConfigFormsGuid, 8, kPcdKeptForBootServices}};
inline constexpr PcdToken<uint8_t> kPcdResolutionFromPreference{58, "ResolutionFromPreference"};
inline constexpr PcdToken<uint64_t> kPcdVpdBase{.number = 59, .name = "VpdBase", .extended_number = 0x30006};

// Calls `visit` with all the tokens above, in order.
constexpr void VisitPcdTokens(auto visit) {
  visit(kPcdS3Supported, kPcdVariableStoreCopy, kPcdGhcbBase, kPcdGhcbSize, kPcdEncryptionMask, kPcdSetNxForStack,
        kPcdTdxSharedBitMask, kPcdConfidentialGuestKind, kPcdTpmInterface, kPcdTpmCrbIdleBypass,
        kPcdEncryptedGuestPolicy, kPcdTpmHashMask, kPcdTpmInstance, kPcdBootCpuCount, kPcdMaxCpuCount,
        kPcdHypervisorFeatures, kPcdSevEsActive, kPcdHostBridgeId, kPcdPciIoBase, kPcdPciIoSize, kPcdPci32Base,
        kPcdPci32Size, kPcdPci64Base, kPcdPci64Size, kPcdConsoleColumns, kPcdConsoleRows, kPcdSetupHorizontalResolution,
        kPcdSetupVerticalResolution, kPcdTestKeyInUse, kPcdConsoleHorizontalResolution, kPcdConsoleVerticalResolution,
        kPcdBootTimeout, kPcdTcgPhysicalPresenceInterfaceVer, kPcdTpm2AcpiTableRev, kPcdResolutionFromPreference,
        kPcdVpdBase);
}
