// The members of the PPI and of the protocols, written once over a phase's own service.
#pragma once

#include "pcd/database.h"
#include "uefi/lumvo/pcd.h"

namespace lumvo::pcd {

// kService() gives an object with Tokens(), SelectSku, ReadPcdValue, WritePcdValue, WritePcdValueByGuid, CallbackOnSet
// and CancelCallback.
template <auto kService>
class Members {
 public:
  static constexpr PcdServices ByNumberAndGuid() {
    return {SetSku,
            Get<uint8_t>,
            Get<uint16_t>,
            Get<uint32_t>,
            Get<uint64_t>,
            GetPtr,
            Get<BOOLEAN>,
            GetSize,
            ByGuid<Get<uint8_t>>,
            ByGuid<Get<uint16_t>>,
            ByGuid<Get<uint32_t>>,
            ByGuid<Get<uint64_t>>,
            ByGuid<GetPtr>,
            ByGuid<Get<BOOLEAN>>,
            ByGuid<GetSize>,
            Set<uint8_t>,
            Set<uint16_t>,
            Set<uint32_t>,
            Set<uint64_t>,
            SetPtr,
            Set<BOOLEAN>,
            SetByGuid<uint8_t>,
            SetByGuid<uint16_t>,
            SetByGuid<uint32_t>,
            SetByGuid<uint64_t>,
            SetPtrByGuid,
            SetByGuid<BOOLEAN>,
            CallbackOnSet,
            CancelCallback,
            GetNextToken,
            GetNextTokenSpace};
  }

  static constexpr EFI_PCD_PROTOCOL ByGuidOnly() {
    constexpr PcdServices kAll = ByNumberAndGuid();
    return {kAll.SetSku,         kAll.Get8ByGuid,    kAll.Get16ByGuid,      kAll.Get32ByGuid,   kAll.Get64ByGuid,
            kAll.GetPtrByGuid,   kAll.GetBoolByGuid, kAll.GetSizeByGuid,    kAll.Set8ByGuid,    kAll.Set16ByGuid,
            kAll.Set32ByGuid,    kAll.Set64ByGuid,   kAll.SetPtrByGuid,     kAll.SetBoolByGuid, kAll.CallbackOnSet,
            kAll.CancelCallback, kAll.GetNextToken,  kAll.GetNextTokenSpace};
  }

 private:
  static void SetSku(size_t sku) { kService().SelectSku(sku); }

  template <class T>
  static T Get(size_t token) {
    const void* value = kService().ReadPcdValue(token, sizeof(T));
    return value == nullptr ? 0 : Load<T>(BytesAt(value, sizeof(T)));
  }
  static void* GetPtr(size_t token) { return kService().ReadPcdValue(token, kBufferWidth); }
  static size_t GetSize(size_t token) { return kService().Tokens().SizeOfToken(token); }

  template <auto kGet>
  static auto ByGuid(const EFI_GUID* space, size_t number) {
    return kGet(kService().Tokens().TokenFromExNumber(space, number));
  }

  template <class T>
  static EFI_STATUS Set(size_t token, T value) {
    size_t size = sizeof(T);
    return kService().WritePcdValue(token, sizeof(T), &value, size).Status();
  }
  static EFI_STATUS SetPtr(size_t token, size_t* size, const void* buffer) {
    if (size == nullptr) return EFI_INVALID_PARAMETER;
    return kService().WritePcdValue(token, kBufferWidth, buffer, *size).Status();
  }

  template <class T>
  static EFI_STATUS SetByGuid(const EFI_GUID* space, size_t number, T value) {
    size_t size = sizeof(T);
    return kService().WritePcdValueByGuid(space, number, sizeof(T), &value, size).Status();
  }
  static EFI_STATUS SetPtrByGuid(const EFI_GUID* space, size_t number, size_t* size, const void* buffer) {
    if (size == nullptr) return EFI_INVALID_PARAMETER;
    return kService().WritePcdValueByGuid(space, number, kBufferWidth, buffer, *size).Status();
  }

  static EFI_STATUS CallbackOnSet(const EFI_GUID* space, size_t number, EFI_PCD_PROTOCOL_CALLBACK callback) {
    if (callback == nullptr) return EFI_INVALID_PARAMETER;
    return kService().CallbackOnSet(Resolve(space, number), callback).Status();
  }
  static EFI_STATUS CancelCallback(const EFI_GUID* space, size_t number, EFI_PCD_PROTOCOL_CALLBACK callback) {
    if (callback == nullptr) return EFI_INVALID_PARAMETER;
    return kService().CancelCallback(Resolve(space, number), callback).Status();
  }
  static size_t Resolve(const EFI_GUID* space, size_t number) {
    return space == nullptr ? number : kService().Tokens().TokenFromExNumber(space, number);
  }

  static EFI_STATUS GetNextToken(const EFI_GUID* space, size_t* number) {
    if (number == nullptr) return EFI_INVALID_PARAMETER;
    return kService().Tokens().GetNextToken(space, *number).Status();
  }
  static EFI_STATUS GetNextTokenSpace(const EFI_GUID** space) {
    if (space == nullptr) return EFI_INVALID_PARAMETER;
    return kService().Tokens().GetNextTokenSpace(*space).Status();
  }
};

}  // namespace lumvo::pcd
