// Registers a form driver's forms with its texts and device path, and answers its configuration access: the browser's
// callbacks, and a buffer store's settings.
#include "base/hii/form_driver.h"

#include "base/hii/config_string.h"
#include "base/hii/packages.h"
#include "base/hii/registered_forms.h"

namespace lumvo::inline base {
namespace {

// The element that holds a field.
const CHAR16* ElementWith(Text elements, size_t offset) {
  for (Text rest = elements; const auto element = BlockElement::Take(rest);) {
    if (element->offset <= offset && offset < element->End()) return element->range_text.data();
  }
  return elements.data();
}

}  // namespace

FormDriver::~FormDriver() {
  if (protocols_) texts_.Unregister();
}

Result<void> FormDriver::Register(EFI_HANDLE handle, DevicePathView parent) {
  if (protocols_) return EFI_ALREADY_STARTED;
  const bool forms_now = !registration_.forms_wait_for_reader;
  Buffer forms;
  if (forms_now) {
    IfrOpcodeStream stream;
    BuildForms(stream);
    forms = TRY(stream.Finish());
  }
  const EFI_DEVICE_PATH_PROTOCOL* path = &own_path_.vendor.Header;
  if (parent.empty()) {
    own_path_ = {
        .vendor = {.Header = {VENDOR_DEVICE_PATH::kType, VENDOR_DEVICE_PATH::kSubType, sizeof(VENDOR_DEVICE_PATH)},
                   .Guid = registration_.path_guid},
        .end = kEndOfPathNode,
    };
  } else {
    path_ = TRY(
        DevicePathBuilder().Append(parent).AppendNode(VENDOR_DEVICE_PATH{.Guid = registration_.path_guid}).Finish());
    path = path_.Raw();
  }
  InstalledProtocols protocols =
      TRY(InstalledProtocols::Install(handle, {path, Interface(), Interface<DeferredFormsProtocol>()}));
  TRY(texts_.Register(registration_.list_guid, protocols.Handle(), forms));
  protocols_ = std::move(protocols);
  forms_in_list_ = forms_now;
  const Result<void> added = OnRegister();
  if (!added) Ignore(Unregister());
  return added;
}

Result<void> FormDriver::Unregister() {
  if (!protocols_) return {};
  OnUnregister();
  TRY(protocols_.Uninstall());
  texts_.Unregister();
  path_ = {};
  read_ = false;
  forms_in_list_ = false;
  return {};
}

// Marked read first, so that a reader whom OnFirstRead itself asks does not start it again. Forms that waited go in
// before OnFirstRead, which may rebuild their labels.
Result<void> FormDriver::CompleteForms() {
  if (read_ || !protocols_) return {};
  read_ = true;
  Result<void> added = forms_in_list_ ? Result<void>() : AddWaitingForms();
  if (added) added = OnFirstRead();
  if (!added) read_ = false;
  return added;
}

// An update of the list with the forms package alone keeps its texts and device path.
Result<void> FormDriver::AddWaitingForms() {
  IfrOpcodeStream stream;
  BuildForms(stream);
  PackageListBuilder list(registration_.list_guid);
  list.Add(TRY(stream.Finish()));
  TRY(UpdatePackageList(texts_.Handle(), TRY(list.Finish())));
  forms_in_list_ = true;
  return {};
}

Result<void> FormDriver::Extract(const CHAR16* request, const CHAR16*& progress, CHAR16*& results) {
  progress = request;
  TRY(CompleteForms());
  return ExtractConfig(request, progress, results);
}

Result<void> FormDriver::Route(TerminatedText configuration, const CHAR16*& progress) {
  progress = configuration.CString();
  TRY(CompleteForms());
  return RouteConfig(configuration, progress);
}

Result<EFI_BROWSER_ACTION_REQUEST> FormDriver::SendForm(const EFI_GUID& form_set, EFI_FORM_ID form) {
  auto* browser = TRY(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
  TRY(CompleteForms());
  const EFI_HII_HANDLE list = hii_handle();
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  TRY(browser->SendForm(browser, &list, 1, &form_set, form, nullptr, &request));
  return request;
}

Result<void> FormDriver::ExtractConfig(const CHAR16* request, const CHAR16*& progress, CHAR16*& /*results*/) {
  progress = request;
  return EFI_NOT_FOUND;
}

Result<void> FormDriver::RouteConfig(TerminatedText configuration, const CHAR16*& progress) {
  progress = configuration.CString();
  return EFI_NOT_FOUND;
}

Result<void> FormDriver::Callback(EFI_BROWSER_ACTION action, EFI_QUESTION_ID question, uint8_t type,
                                  EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION_REQUEST* request) {
  const bool about_the_form = action == EFI_BROWSER_ACTION_FORM_OPEN || action == EFI_BROWSER_ACTION_FORM_CLOSE;
  if (value == nullptr && !about_the_form) return EFI_INVALID_PARAMETER;
  if (request == nullptr && action == EFI_BROWSER_ACTION_CHANGED) return EFI_INVALID_PARAMETER;
  TRY(CompleteForms());
  EFI_IFR_TYPE_VALUE no_value{};
  EFI_BROWSER_ACTION_REQUEST unheard = EFI_BROWSER_ACTION_REQUEST_NONE;
  return OnQuestion(
      {action, question, type, value == nullptr ? no_value : *value, request == nullptr ? unheard : *request});
}

Result<void> FormDriver::ExtractStoreConfig(const EFI_GUID& guid, Text name, const CHAR16* request,
                                            FunctionView<Result<Buffer>()> read_store, const CHAR16*& progress,
                                            CHAR16*& results) const {
  progress = request;
  String response = TRY(BuildConfigHeader(guid, name, ConfigPathOf(driver_handle())));
  Text elements;
  if (request != nullptr) {
    if (!ConfigHeaderMatches(request, response)) return EFI_NOT_FOUND;
    const ConfigHdr header = TRY(ConfigHdr::Parse(request));
    response = TRY(String::From(header.text));
    elements = header.elements;
  }
  const Buffer store = TRY(read_store());
  const Result<void> answered =
      elements.empty() ? AppendBlockValue(response, 0, store) : AnswerFromBlock(elements, store, response);
  // The elements are consumed as they are answered: what is left begins at a failure, or is the request's end.
  progress = elements.data();
  TRY(answered);
  results = TRY(response.Release());
  return {};
}

Result<void> BufferStoreAccess::ExtractConfig(const CHAR16* request, const CHAR16*& progress, CHAR16*& results) {
  return ExtractStoreConfig(store_.guid, store_.name, request, [&] { return LoadBytes(); }, progress, results);
}

Result<void> BufferStoreAccess::RouteConfig(TerminatedText configuration, const CHAR16*& progress) {
  progress = configuration.CString();
  if (!ConfigHeaderMatches(configuration, TRY(BuildConfigHeader(store_.guid, store_.name)))) return EFI_NOT_FOUND;
  const ConfigHdr header = TRY(ConfigHdr::Parse(configuration));
  Buffer settings = TRY(LoadBytes());
  Text rest = header.elements;
  const Result<void> applied = ApplyToBlock(rest, settings);
  progress = rest.data();
  TRY(applied);

  blamed_.reset();
  const Result<void> saved = SaveBytes(settings);
  if (!saved) progress = blamed_ ? ElementWith(header.elements, *blamed_) : configuration.CString();
  return saved;
}

}  // namespace lumvo::inline base
