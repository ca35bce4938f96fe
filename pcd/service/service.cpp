// Values are read and written at TPL_NOTIFY. Set-callbacks run before that, at their caller's priority.
#include "pcd/service/service.h"

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"
#include "base/services/task_priority.h"
#include "pcd/service/variable_backing.h"
#include "uefi/lumvo/pcd_tokens.h"

namespace lumvo::pcd::service {
namespace {

// The image's tables, followed by its zeroed tail.
Result<Buffer> Unpack(Bytes stored) {
  const auto header = TRY(ReadAt<PcdDatabaseImage>(stored, 0, EFI_VOLUME_CORRUPTED));
  const Bytes tables = TRY(Slice(stored, 0, header.length, EFI_VOLUME_CORRUPTED));
  Buffer image = TRY(Buffer::OfSize(size_t{header.length} + header.zeroed_tail_length));
  MemoryMove(image, tables);
  return image;
}

// "space.token", the space alone, or null.
char* TokenNameText(const TokenDescription& token) {
  if (token.space_name.empty()) return nullptr;
  const AsciiText dot = token.token_name.empty() ? "" : ".";
  const size_t length = token.space_name.size() + dot.size() + token.token_name.size();
  void* text = PoolAllocZeroed(length + 1);
  if (text != nullptr)
    ByteWriter(MutableBytesAt(text, length)).Write(token.space_name).Write(dot).Write(token.token_name);
  return static_cast<char*>(text);
}

}  // namespace

Result<void> Service::Start(const PeiImages& pei, Buffer stored_dxe_image) {
  stored_pei_image_ = pei.stored;
  stored_dxe_image_ = std::move(stored_dxe_image);
  dxe_image_ = TRY(Unpack(stored_dxe_image_));
  database_ = Database(pei.live.empty() ? Image() : TRY(Image::Parse(pei.live)), TRY(Image::Parse(dxe_image_)));

  if (!pei.live.empty()) {
    const uint64_t sku = database_.PeiImage().SystemSku();
    if (sku != 0) Ignore(ApplySkuPatches(sku, Patched::kDxeImage));
    database_.DxeImage().SetSystemSku(sku);
  }
  const size_t vpd_token = database_.TokenFromExNumber(&kPcdExtendedTokenSpace, kPcdVpdBase.extended_number);
  if (const void* base = ReadPcdValue(vpd_token, sizeof(uint64_t))) {
    database_.SetVpdBase(Load<uint64_t>(BytesAt(base, sizeof(uint64_t))));
  }
  return {};
}

// Both records are found and checked before anything is patched.
Result<void> Service::ApplySkuPatches(uint64_t sku, Patched images) const {
  const Image& pei = database_.PeiImage();
  const Image& dxe = database_.DxeImage();
  const bool with_pei = images == Patched::kBothImages && !stored_pei_image_.empty();
  const Bytes pei_patch = with_pei ? TRY(pei.FindSkuPatch(stored_pei_image_, sku)) : Bytes();
  const Bytes dxe_patch =
      dxe.HasNoSkuPatches(stored_dxe_image_) ? Bytes() : TRY(dxe.FindSkuPatch(stored_dxe_image_, sku));
  pei.ApplySkuPatch(pei_patch);
  dxe.ApplySkuPatch(dxe_patch);
  return {};
}

void Service::SelectSku(uint64_t sku) {
  const RaisedTpl lock(TPL_NOTIFY);
  if (sku == 0 || SystemSku() != 0 || !database_.DxeImage().SupportsSku(sku)) return;
  if (ApplySkuPatches(sku, Patched::kBothImages)) database_.DxeImage().SetSystemSku(sku);
}

void* Service::ReadPcdValue(size_t number, size_t width) const {
  const RaisedTpl lock(TPL_NOTIFY);
  void* value = database_.ReadPcdValue(number, width);
  if (value == nullptr) return nullptr;
  const Token token = *database_.LookupLocalToken(number);
  // A variable that is missing or too short leaves the default.
  if (token.IsVariableBacked()) Ignore(ReadBackingVariable(token, MutableBytesAt(value, token.MaximumSize())));
  return value;
}

Result<void> Service::WritePcdValue(size_t number, size_t width, const void* data, size_t& size) {
  const Token token = TRY(database_.CheckWrite(number, width, data, size));
  if (!token.IsExtended()) RunCallbacks(number, nullptr, number, data, size);
  const RaisedTpl lock(TPL_NOTIFY);
  const Bytes value = BytesAt(data, size);
  return token.IsVariableBacked() ? WriteBackingVariable(database_, token, value) : Database::StoreValue(token, value);
}

Result<void> Service::WritePcdValueByGuid(const EFI_GUID* space, size_t extended_number, size_t width, const void* data,
                                          size_t& size) {
  const size_t number = database_.TokenFromExNumber(space, extended_number);
  RunCallbacks(number, space, extended_number, data, size);
  return WritePcdValue(number, width, data, size);
}

// A callback may register or cancel others, so the place in the list is kept as a serial number.
void Service::RunCallbacks(size_t token, const EFI_GUID* space, size_t number, const void* data, size_t size) const {
  const auto next_after = [this, token](uint64_t serial) {
    const RaisedTpl lock(TPL_NOTIFY);
    const auto* entry =
        callbacks_.FindIf([=](const auto& other) { return other.token == token && other.serial > serial; });
    return entry == nullptr ? SetCallbackEntry{} : *entry;
  };
  for (SetCallbackEntry entry = next_after(0); entry.callback != nullptr; entry = next_after(entry.serial)) {
    entry.callback(space, number, data, size);
  }
}

Result<void> Service::CallbackOnSet(size_t number, EFI_PCD_PROTOCOL_CALLBACK callback) {
  TRY(database_.LookupLocalToken(number));
  const RaisedTpl lock(TPL_NOTIFY);
  if (callbacks_.FindIf([=](const auto& entry) { return entry.token == number && entry.callback == callback; }))
    return {};
  return callbacks_.Append({++last_serial_, number, callback});
}

Result<void> Service::CancelCallback(size_t number, EFI_PCD_PROTOCOL_CALLBACK callback) {
  const RaisedTpl lock(TPL_NOTIFY);
  const size_t removed =
      callbacks_.EraseIf([=](const auto& entry) { return entry.token == number && entry.callback == callback; });
  return removed == 0 ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

Result<void> Service::FillTokenInfo(const EFI_GUID* space, size_t number, EFI_PCD_INFO& info) const {
  const TokenDescription token = TRY(database_.Describe(space, number));
  info = {token.type, token.size, TokenNameText(token)};
  return {};
}

}  // namespace lumvo::pcd::service
