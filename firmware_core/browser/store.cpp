// Reads a store's settings from its driver, keeps the copy that the user edits, and routes the edited bytes back.
#include "firmware_core/browser/store.h"

#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"

namespace lumvo::firmware_core::browser {
namespace {

constinit List<Store> open_stores;

}  // namespace

Store::Use::~Use() {
  if (store_ != nullptr && --store_->users_ == 0) Box<Store>::Adopt(store_).Reset();
}

Result<Store::Use> Store::Acquire(EFI_HII_HANDLE list, EFI_HANDLE driver, const VarStore& declared) {
  Store* store = open_stores.FindIf([&](const Store& open) {
    return open.list_ == list && declared.IsNamed(open.guid_, open.name_) && open.saved_.size() == declared.size;
  });
  if (store == nullptr) {
    Box<Store> created = TRY(MakeBox<Store>());
    created->list_ = list;
    created->guid_ = declared.guid;
    created->name_ = TRY(Widen(declared.name));
    created->header_ = TRY(BuildConfigHeader(declared.guid, created->name_, ConfigPathOf(driver)));
    created->edited_ = TRY(Buffer::OfSize(declared.size));
    created->saved_ = TRY(Buffer::OfSize(declared.size));
    store = created.Release();
  }
  open_stores.PushFront(*store);
  return Use(*store);
}

Store* Store::Find(const EFI_GUID* guid, const CHAR16* name) {
  return open_stores.FindIf([&](const Store& store) {
    return (guid == nullptr || store.guid_ == *guid) && (name == nullptr || store.name_ == Text(name));
  });
}

bool Store::Differs(StoreRange range) const {
  return !BytesEqual(edited_.View().subspan(range.offset, range.size), saved_.View().subspan(range.offset, range.size));
}

Result<Buffer> Store::Extract() const {
  String request = TRY(header_.Clone());
  TRY(AppendBlockRequest(request, 0, saved_.size()));
  const String results = TRY(ExtractConfiguration(request));
  Text sections = results;
  Text elements = TRY(ConfigHdr::Parse(TakeConfigSection(sections))).elements;
  Buffer settings = TRY(Buffer::CopyOf(saved_));
  TRY(ApplyToBlock(elements, settings));
  return settings;
}

Result<void> Store::Load(std::span<const StoreRange> fields) {
  const Buffer fresh = TRY(Extract());
  Buffer merged = TRY(Buffer::CopyOf(fresh));
  const auto keep_if_edited = [&](StoreRange range) {
    if (Differs(range)) MemoryMove(merged.View().subspan(range.offset), edited().subspan(range.offset, range.size));
  };
  if (Differs()) {
    for (size_t offset = 0; offset < merged.size(); ++offset) keep_if_edited({offset, 1});
    for (const StoreRange field : fields) keep_if_edited(field);
  }
  // In place, since a callback further out may be holding a value.
  MemoryMove(edited_, merged);
  MemoryMove(saved_, fresh);
  loaded_ = true;
  return {};
}

Result<void> Store::Route() {
  String configuration = TRY(header_.Clone());
  TRY(AppendBlockValue(configuration, 0, edited_));
  TRY(RouteConfiguration(configuration));
  Accept();
  return {};
}

void Store::Accept() {
  MemoryMove(saved_, edited_);
  loaded_ = true;
}

}  // namespace lumvo::firmware_core::browser
