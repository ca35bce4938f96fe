// The variable services: the standard's rules, over a volatile and a non-volatile store.
#include "firmware_core/runtime/variables.h"

#include <bit>

#include "base/memory/pages.h"
#include "base/memory/pool.h"
#include "base/memory/pool_heap.h"
#include "base/services/protocol.h"
#include "base/text/text.h"
#include "firmware_core/runtime/key_variables.h"
#include "firmware_core/runtime/phase.h"
#include "firmware_core/runtime/variable_lock.h"
#include "firmware_core/runtime/variable_store.h"
#include "pcd/platform_io.h"

namespace lumvo::firmware_core::runtime {
namespace {

constexpr size_t kVolatileStoreSize = 1 * kMiB;
// For the work of signed writes once the boot services' pool is gone: the largest variable's serialization and new
// value, each in a block of the next power of two, and the lists' records.
constexpr size_t kRuntimeHeapSize = 384 * kKiB;

constexpr uint32_t kAccess = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kStoredAttributes = EFI_VARIABLE_NON_VOLATILE | kAccess;
// Signed writes with time stamps are for the key variables alone, which KeyVariables takes before these rules.
constexpr uint32_t kKeyWrites = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
constexpr uint32_t kUnsupportedAttributes = EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                            EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                            EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;

constexpr EFI_GUID kOwnVendor = "B7D1403E-6C2A-4F59-8E17-93A5C0F2D84B"_guid;

constinit VariableStore volatile_store;
constinit VariableStore kept_store;
constinit KeyVariables key_variables;
constinit VariableLocks locks;
constinit PoolHeap runtime_heap;
constinit void* crypto_registration = nullptr;

VariableStore& StoreFor(uint32_t attributes) {
  return (attributes & EFI_VARIABLE_NON_VOLATILE) != 0 ? kept_store : volatile_store;
}

VariableKey KeyOf(const CHAR16* name, const EFI_GUID& vendor) {
  return {TerminatedText(name).BytesWithTerminator(), vendor};
}

bool IsVisible(uint32_t attributes) { return !AtRuntime() || (attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0; }

struct Found : Variable {
  VariableStore* store;
};

std::optional<Found> Find(const VariableKey& key) {
  for (VariableStore* store : {&volatile_store, &kept_store}) {
    if (const auto variable = store->Log().Find(key)) return Found{*variable, store};
  }
  return std::nullopt;
}

Result<Found> FindVisible(const VariableKey& key, EFI_STATUS failure) {
  const auto found = Find(key);
  if (!found || !IsVisible(found->attributes)) return failure;
  return *found;
}

// The volatile variables come first.
std::optional<Found> Following(const std::optional<Found>& previous) {
  VariableStore* store = previous ? previous->store : &volatile_store;
  auto next = previous ? store->Log().After(*previous) : store->Log().First();
  if (!next && store == &volatile_store) {
    store = &kept_store;
    next = store->Log().First();
  }
  if (!next) return std::nullopt;
  return Found{*next, store};
}

constexpr uint32_t kSignatures = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                 EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                 EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;

Result<void> CheckAttributes(uint32_t attributes) {
  if ((attributes & ~(kStoredAttributes | kKeyWrites | kUnsupportedAttributes)) != 0) return EFI_INVALID_PARAMETER;
  // The kinds of signed variable exclude each other, whether or not any is supported.
  if (std::popcount(attributes & kSignatures) > 1) return EFI_INVALID_PARAMETER;
  if ((attributes & kUnsupportedAttributes) != 0) return EFI_UNSUPPORTED;
  return (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// The operating system may change only what is kept and meant for it.
bool IsWritable(uint32_t attributes) { return !AtRuntime() || (attributes & kStoredAttributes) == kStoredAttributes; }

uint64_t LargestVariable(const VariableLog& log) {
  return log.Capacity() - std::min(log.Capacity(), sizeof(StoredVariableHeader));
}

Result<void> Set(const VariableKey& key, uint32_t attributes, Bytes data, bool append) {
  if (attributes != 0) TRY(CheckAttributes(attributes));
  if ((attributes & kKeyWrites) != 0) return EFI_UNSUPPORTED;
  const auto existing = Find(key);
  if (existing && !IsWritable(existing->attributes)) return EFI_WRITE_PROTECTED;
  if (existing && attributes != 0 && attributes != existing->attributes) return EFI_INVALID_PARAMETER;
  if (append && data.empty()) return {};
  if (attributes == 0 || data.empty()) return existing ? existing->store->Delete(key) : EFI_NOT_FOUND;

  VariableStore& store = existing ? *existing->store : StoreFor(attributes);
  const uint64_t largest = LargestVariable(store.Log());
  if (!IsWritable(attributes) || data.size() > largest || key.name.size() > largest - data.size()) {
    return EFI_INVALID_PARAMETER;
  }
  return store.Write(key, attributes, data, append);
}

Result<MutableBytes> AllocateForGood(size_t size) {
  return TRY(Pages::Allocate(size, EfiRuntimeServicesData)).Release();
}

Result<std::span<uint32_t>> AllocateLinks(size_t area_size) {
  const size_t count = VariableLog::LinksFor(area_size);
  return std::span(reinterpret_cast<uint32_t*>(TRY(AllocateForGood(count * sizeof(uint32_t))).data()), count);
}

void ConvertStores() {
  for (VariableStore* store : {&volatile_store, &kept_store}) store->VisitViews([](auto& view) { Convert(view); });
  key_variables.VisitViews([](auto& view) { Convert(view); });
  Convert(runtime_heap.Area());
  PoolHeap* heap = &runtime_heap;
  Convert(heap);
  UsePoolHeap(heap);
}

Result<Buffer> ReadHostFile(const FwCfg& device, AsciiText file) {
  Buffer contents = TRY(Buffer::OfSize(TRY(device.Open(file))));
  TRY(device.Read(contents.View()));
  return contents;
}

// The defaults are checked as the key variables are, so they wait for the crypto driver too.
void CryptoArrived() {
  const Exclusion exclusion;
  if (key_variables.HasCrypto()) return;
  const auto crypto = crypto::CryptoService::Locate();
  if (!crypto) return;
  key_variables.UseCrypto(*crypto);
  const FwCfg device = pcd::InitFwCfgAccess();
  key_variables.LoadDefaults([&](AsciiText file) { return ReadHostFile(device, file); });
}

// The boot services' pool goes with them.
void BootServicesEnd() { UsePoolHeap(&runtime_heap); }

EFI_STATUS LockModeSwitches() {
  const Exclusion exclusion;
  key_variables.LockSwitches();
  return EFI_SUCCESS;
}

constexpr SecureBootSwitchLockProtocol kSwitchLock{.LockModeSwitches = LockModeSwitches};

Result<void> StartSecureBoot() {
  TRY(key_variables.Open(kept_store, volatile_store));
  runtime_heap.Attach(TRY(AllocateForGood(kRuntimeHeapSize)));
  TRY(Event::CreateInGroup(EFI_EVENT_GROUP_EXIT_BOOT_SERVICES, TPL_NOTIFY, Notify::Of<BootServicesEnd>())).Release();
  TRY(CreateProtocolArrivalEvent(RuntimeCryptoProtocol::kGuid, Notify::Of<CryptoArrived>(), crypto_registration))
      .Release();
  TRY(InstallForGood(nullptr, {&kSwitchLock}));
  return {};
}

}  // namespace

Result<void> OpenVariables(Flash& flash, MutableBytes store_copy) {
  if (store_copy.size() < kVariableStoreEnd) store_copy = TRY(AllocateForGood(kVariableStoreEnd));
  kept_store.Open(flash, store_copy.first(kVariableStoreEnd), TRY(AllocateLinks(kVariableStoreEnd)));
  volatile_store.OpenVolatile(TRY(AllocateForGood(kVolatileStoreSize)), TRY(AllocateLinks(kVolatileStoreSize)));
  TRY(StartSecureBoot());
  TRY(OfferVariableLocks(locks));
  return OnAddressChange(Notify::Of<ConvertStores>());
}

EFI_STATUS GetVariable(const CHAR16* name, const EFI_GUID* vendor, uint32_t* attributes, size_t* size, void* data) {
  if (name == nullptr || vendor == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  const Exclusion exclusion;
  const Found variable = TRY(FindVisible(KeyOf(name, *vendor), EFI_NOT_FOUND));
  if (attributes != nullptr) *attributes = variable.attributes;
  return CopyToCaller(variable.data, *size, data).Status();
}

EFI_STATUS GetNextVariableName(size_t* name_size, CHAR16* name, EFI_GUID* vendor) {
  if (name_size == nullptr || name == nullptr || vendor == nullptr) return EFI_INVALID_PARAMETER;
  const size_t room = *name_size / sizeof(CHAR16);
  if (WideStrLenBounded(name, room) == room) return EFI_INVALID_PARAMETER;
  const Exclusion exclusion;
  std::optional<Found> variable;
  if (name[0] != u'\0') variable = TRY(FindVisible(KeyOf(name, *vendor), EFI_INVALID_PARAMETER));
  do {
    variable = Following(variable);
    if (!variable) return EFI_NOT_FOUND;
  } while (!IsVisible(variable->attributes));
  TRY(CopyToCaller(variable->key.name, *name_size, name));
  *vendor = variable->key.vendor;
  return EFI_SUCCESS;
}

EFI_STATUS SetVariable(const CHAR16* name, const EFI_GUID* vendor, uint32_t attributes, size_t size, const void* data) {
  if (name == nullptr || name[0] == u'\0' || vendor == nullptr || (size != 0 && data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  const Exclusion exclusion;
  const VariableKey key = KeyOf(name, *vendor);
  if (locks.IsLocked(key)) return EFI_WRITE_PROTECTED;
  if (TRY(key_variables.Intercept(key, TerminatedText(name), attributes, BytesAt(data, size)))) return EFI_SUCCESS;
  const bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  return Set(key, attributes & ~EFI_VARIABLE_APPEND_WRITE, BytesAt(data, size), append).Status();
}

EFI_STATUS QueryVariableInfo(uint32_t attributes, uint64_t* maximum_storage, uint64_t* remaining_storage,
                             uint64_t* maximum_variable_size) {
  if (maximum_storage == nullptr || remaining_storage == nullptr || maximum_variable_size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TRY(CheckAttributes(attributes & ~EFI_VARIABLE_APPEND_WRITE));
  if (!IsVisible(attributes)) return EFI_INVALID_PARAMETER;
  const Exclusion exclusion;
  const VariableLog& log = StoreFor(attributes).Log();
  *maximum_storage = log.Capacity();
  *remaining_storage = log.RoomAfterCompaction();
  *maximum_variable_size = LargestVariable(log);
  return EFI_SUCCESS;
}

void ReadOwnVariable(const CHAR16* name, MutableBytes value) {
  const Exclusion exclusion;
  const auto variable = Find(KeyOf(name, kOwnVendor));
  if (variable && variable->data.size() == value.size()) MemoryMove(value, variable->data);
}

Result<void> WriteOwnVariable(const CHAR16* name, Bytes value) {
  return SetVariable(name, &kOwnVendor, kStoredAttributes, value.size(), value.data());
}

}  // namespace lumvo::firmware_core::runtime
