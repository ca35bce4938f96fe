// Finds each store of a configuration in its driver's form sets and checks every value against the question that holds
// it.
#include "base/hii/config_validator.h"

#include "base/device_path/handles.h"
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/hii/package_list.h"
#include "base/hii/registered_forms.h"
#include "base/memory/byte_reader.h"
#include "base/services/protocol.h"
#include "uefi/protocol/hii_config_routing.h"

namespace lumvo::inline base {
namespace {

constexpr size_t kDigitsPerCharacter = 4;
constexpr size_t kLargestBlock = 2 * UINT16_MAX;  // An offset and a width of 16 bits.

bool IsNumberQuestion(const Statement& question) { return NumberTypeSize(question.ValueType()) != 0; }

bool Admits(const Statement& question, uint64_t value) {
  if (question.opcode.code() == EFI_IFR_CHECKBOX_OP) return value <= 1;
  if (question.opcode.code() == EFI_IFR_ONE_OF_OP) {
    return question.options.FindIf([&](const Option& option) { return option.Number() == value; }) != nullptr;
  }
  const auto range = question.bit_field ? NumericRange::OfBitField(question.opcode) : NumericRange::Of(question.opcode);
  return range.Interpret(value) >= range.minimum && range.Interpret(value) <= range.maximum;
}

// The bytes of a buffer store that a response gives.
class KnownBytes {
 public:
  static Result<KnownBytes> Parse(Text elements) {
    KnownBytes known;
    Text rest = elements;
    const size_t size = TRY(WriteToBlock(rest, {}));
    if (size > kLargestBlock) return EFI_INVALID_PARAMETER;
    known.values_ = TRY(Buffer::OfSize(size));
    known.given_ = TRY(Buffer::OfSize(size));
    TRY(ApplyToBlock(rest, known.values_));
    while (const auto element = BlockElement::Take(elements)) {
      MemoryFill(known.given_.View().subspan(element->offset, element->width), true);
    }
    return known;
  }

  // A question whose value is not given passes.
  bool Satisfies(const Statement& question, size_t store_size) const {
    const StoreRange range = question.Range();
    if (!IsRangeInBlockList(range)) return true;
    if (range.End() > store_size) return false;
    if (IsNumberQuestion(question)) return Admits(question, question.ReadNumber(values_));
    const Bytes text =
        values_.View().subspan(range.offset, std::min(values_.size() - range.offset, range.size + sizeof(CHAR16)));
    return text.size() < range.size + sizeof(CHAR16) || ByteReader(text).ReadTerminatedText().has_value();
  }

 private:
  bool IsRangeInBlockList(StoreRange range) const {
    const auto given = Slice(given_.View(), range.offset, range.size);
    return given && std::find(given->begin(), given->end(), 0) == given->end();
  }

  Buffer values_;
  Buffer given_;  // A flag for each byte.
};

bool NamedValueSatisfies(Text elements, const Statement& question, EFI_HII_HANDLE list) {
  const auto name = FetchHiiString(list, question.Question().VarStoreInfo);
  const auto digits = name ? FindConfigField(elements, *name) : EFI_NOT_FOUND;
  if (!digits) return true;
  if (!IsNumberQuestion(question)) return digits->size() <= question.ValueSize() / sizeof(CHAR16) * kDigitsPerCharacter;
  const auto value = ReadConfigFieldNumber(elements, *name);
  return value && Admits(question, *value);
}

Result<void> ValidateStore(const FormSet& forms, const VarStore& store, Text elements, EFI_HII_HANDLE list) {
  const bool named = !elements.starts_with(u"&OFFSET=");
  const KnownBytes bytes = TRY(KnownBytes::Parse(named ? Text() : elements));
  for (const Form& form : forms.forms) {
    for (const Statement& question : form.statements) {
      if (question.Question().VarStoreId != store.id) continue;
      if (!IsNumberQuestion(question) && question.opcode.code() != EFI_IFR_STRING_OP) continue;
      const bool sound = named ? NamedValueSatisfies(elements, question, list) : bytes.Satisfies(question, store.size);
      if (!sound) return EFI_INVALID_PARAMETER;
    }
  }
  return {};
}

Result<void> Validate(Text response, EFI_HII_HANDLE list) {
  const ConfigHdr header = TRY(ConfigHdr::Parse(response));
  const RegisteredForms registered = TRY(RegisteredForms::Of(list));
  for (const FormSet& forms : registered.form_sets) {
    const VarStore* store = forms.FindStore(header.guid, header.name);
    if (store != nullptr) return ValidateStore(forms, *store, header.elements, list);
  }
  return {};
}

// Null if it has none.
Result<EFI_HII_HANDLE> FirstListOf(EFI_HANDLE driver) {
  const Vector<EFI_HII_HANDLE> lists = TRY(ListAllHiiHandles());
  const auto* found =
      lists.FindIf([&](EFI_HII_HANDLE list) { return DriverOfPackageList(list).value_or(nullptr) == driver; });
  return found == nullptr ? nullptr : *found;
}

Result<void> ProcessStore(TerminatedText configuration, const ConfigHdr& header, const EFI_DEFAULT_ID* default_id) {
  const DevicePathView path = TRY(DevicePathView::Parse(header.path));
  const EFI_HII_HANDLE list = TRY(FirstListOf(TRY(LocateDevicePath(EFI_DEVICE_PATH_PROTOCOL::kGuid, path)).handle));
  if (list == nullptr) return {};

  auto* routing = TRY(LocateProtocol<EFI_HII_CONFIG_ROUTING_PROTOCOL>());
  CHAR16* found = nullptr;
  if (EFI_ERROR(routing->GetAltConfig(routing, configuration.CString(), &header.guid, header.name.CString(), path.Raw(),
                                      default_id, &found))) {
    return {};
  }
  const String response = String::Adopt(found);
  return default_id == nullptr ? Validate(response, list) : RouteConfiguration(response);
}

}  // namespace

bool HiiConfigValidator(TerminatedText request, EFI_DEFAULT_ID default_id, ValidatorAction action) {
  const auto configuration = ExtractConfiguration(request);
  if (!configuration) return false;
  for (Text rest = *configuration; !rest.empty();) {
    const auto header = ConfigHdr::Parse(TakeConfigSection(rest));
    if (!header) return false;
    if (header->alternative) continue;
    if (!ProcessStore(*configuration, *header, action == ValidatorAction::kValidate ? nullptr : &default_id))
      return false;
  }
  return true;
}

}  // namespace lumvo::inline base
