// Finds the variable or driver that holds the settings a header names, and reads or writes them, adding the declared
// defaults.
#include "firmware_core/hii/destination.h"

#include "base/device_path/handles.h"
#include "base/hii/config_routing.h"
#include "base/hii/defaults.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::firmware_core::hii {
namespace {

// A driver's progress pointer is trusted only if it lies in what the driver was given.
size_t ProcessedOf(Text given, const CHAR16* progress) {
  const size_t position = (AddressOf(progress) - AddressOf(given.data())) / sizeof(CHAR16);
  return position <= given.size() ? position : 0;
}

Result<EFI_HII_CONFIG_ACCESS_PROTOCOL*> ConfigAccessOf(EFI_HANDLE driver) {
  if (!HasProtocol(driver, EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid)) return EFI_NOT_FOUND;
  return ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(driver);
}

// The ranges that the elements give values for, read once: a value can be as long as the store, and a form has many
// questions.
Result<Vector<StoreRange>> GivenRanges(Text elements) {
  Vector<StoreRange> ranges;
  while (const auto element = BlockElement::Take(elements)) TRY(ranges.Append({element->offset, element->width}));
  return ranges;
}

bool Covers(const Vector<StoreRange>& given, StoreRange range) {
  return std::ranges::any_of(
      given, [&](const StoreRange& element) { return element.offset <= range.offset && range.End() <= element.End(); });
}

bool HasAlternative(Text response, EFI_DEFAULT_ID id) {
  while (!response.empty()) {
    const auto header = ConfigHdr::Parse(TakeConfigSection(response));
    if (header && header->alternative == id) return true;
  }
  return false;
}

bool WriteDefault(const Statement& question, EFI_DEFAULT_ID id, EFI_HII_HANDLE list, MutableBytes store) {
  if (NumberTypeSize(question.ValueType()) == 0) {
    return ReadDefaultValue(question, id, list, store.subspan(question.Range().offset, question.Range().size));
  }
  uint64_t number = 0;
  if (!ReadDefaultValue(question, id, list, MutableBytesOf(number))) return false;
  question.WriteNumber(store, number);
  return true;
}

}  // namespace

Result<Destination> Destination::Find(const ConfigHdr& header) {
  Destination destination;
  const Vector<EFI_HII_HANDLE> lists = TRY(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS));
  for (const EFI_HII_HANDLE list : lists) {
    if (TRY(destination.TryList(list, header))) return destination;
  }
  const auto path = DevicePathView::Parse(header.path);
  const auto match = path ? LocateDevicePath(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid, *path) : EFI_NOT_FOUND;
  if (!match || !match->remaining.empty()) return EFI_NOT_FOUND;
  destination.driver_ = match->handle;
  return destination;
}

Result<bool> Destination::TryList(EFI_HII_HANDLE list, const ConfigHdr& header) {
  driver_ = TRY(DriverOfPackageList(list));
  if (!BytesEqual(ConfigPathOf(driver_), header.path)) return false;
  registered_ = TRY(RegisteredForms::Of(list));
  for (const FormSet& forms : registered_.form_sets) {
    store_ = forms.FindStore(header.guid, header.name);
    if (store_ == nullptr) continue;
    list_ = list;
    forms_ = &forms;
    return true;
  }
  return false;
}

Result<String> Destination::Extract(Text section, size_t& processed) const {
  String response = TRY(IsVariable() ? ExtractFromVariable(section, processed) : ExtractFromDriver(section, processed));
  TRY(AddDefaults(response));
  return response;
}

// At least as long as the store.
Result<Buffer> Destination::ReadVariableStore() const {
  const String name = TRY(Widen(store_->name));
  Buffer value = TRY(ReadVariableToPool(name, store_->guid));
  if (value.size() < store_->size) TRY(value.Resize(store_->size));
  return value;
}

Result<String> Destination::ExtractFromVariable(Text section, size_t& processed) const {
  const ConfigHdr header = TRY(ConfigHdr::Parse(section));
  const Buffer value = TRY(ReadVariableStore());
  const Bytes block = value.View().first(store_->size);
  String response = TRY(String::From(header.text));
  Text rest = header.elements;
  const Result<void> answered =
      rest.empty() ? AppendBlockValue(response, 0, block) : AnswerFromBlock(rest, block, response);
  processed = section.size() - rest.size();
  TRY(answered);
  return response;
}

Result<String> Destination::ExtractFromDriver(Text section, size_t& processed) const {
  auto* access = TRY(ConfigAccessOf(driver_));
  const String request = TRY(String::From(section));
  const CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  const EFI_STATUS status = access->ExtractConfig(access, request.CString(), &progress, &results);
  processed = ProcessedOf(request, progress);
  TRY(status);
  return String::Adopt(results);
}

Result<void> Destination::Route(Text section, size_t& processed) const {
  if (IsVariable()) return RouteToVariable(section, processed);
  auto* access = TRY(ConfigAccessOf(driver_));
  const String configuration = TRY(String::From(section));
  const CHAR16* progress = nullptr;
  const EFI_STATUS status = access->RouteConfig(access, configuration.CString(), &progress);
  processed = ProcessedOf(configuration, progress);
  return status;
}

Result<void> Destination::RouteToVariable(Text section, size_t& processed) const {
  Result<Buffer> old = ReadVariableStore();
  Buffer value = TRY(old.Status() == EFI_NOT_FOUND ? Buffer::OfSize(store_->size) : std::move(old));
  Text rest = TRY(ConfigHdr::Parse(section)).elements;
  if (const auto applied = ApplyToBlock(rest, value.View().first(store_->size)); !applied) {
    processed = section.size() - rest.size();
    return applied;
  }
  const String name = TRY(Widen(store_->name));
  return WriteVariable(name, store_->guid, store_->attributes, value);
}

Result<void> Destination::AddDefaults(String& response) const {
  if (store_ == nullptr) return {};
  Text sections = response;
  const auto current = ConfigHdr::Parse(TakeConfigSection(sections));
  if (!current) return {};

  String added;
  for (const EFI_DEFAULT_ID id : forms_->default_ids) {
    if (HasAlternative(response, id)) continue;
    const String elements = TRY(DefaultElements(id, current->elements));
    if (elements.empty()) continue;
    TRY(added.Append(u'&'));
    TRY(added.Append(current->text));
    TRY(AppendAlternative(added, id));
    TRY(added.Append(elements));
  }
  return response.Append(added);
}

// For the questions whose current values are given. Bit fields share their bytes, so all are written before any is
// read.
Result<String> Destination::DefaultElements(EFI_DEFAULT_ID id, Text current) const {
  Buffer block = TRY(Buffer::OfSize(store_->size));
  if (Text rest = current; !ApplyToBlock(rest, block)) return String();
  const Vector<StoreRange> given = TRY(GivenRanges(current));
  Vector<StoreRange> ranges;
  for (const Form& form : forms_->forms) {
    for (const Statement& question : form.statements) {
      const StoreRange range = question.Range();
      if (question.Question().VarStoreId != store_->id || range.size == 0 || !Covers(given, range)) continue;
      if (WriteDefault(question, id, list_, block)) TRY(ranges.Append(range));
    }
  }
  String elements;
  for (const StoreRange range : ranges) {
    TRY(AppendBlockValue(elements, range.offset, block.View().subspan(range.offset, range.size)));
  }
  return elements;
}

}  // namespace lumvo::firmware_core::hii
