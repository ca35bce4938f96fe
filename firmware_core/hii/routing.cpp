// The routing protocol's members: each section of a configuration string goes to its destination, and export asks every
// driver.
#include "firmware_core/hii/routing.h"

#include "base/containers/function_view.h"
#include "base/device_path/device_path.h"
#include "base/hii/config_routing.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "firmware_core/hii/destination.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::firmware_core::hii {
namespace {

using Routing = EFI_HII_CONFIG_ROUTING_PROTOCOL;
using SectionHandler = FunctionView<Result<void>(const Destination& destination, Text section, size_t& processed)>;

Result<void> AppendSections(String& results, Text sections) {
  if (!results.empty() && !sections.empty()) TRY(results.Append(u'&'));
  return results.Append(sections);
}

// Sections of defaults are passed over: they are neither asked for nor to be stored.
Result<void> ForEachSection(const CHAR16* text, const CHAR16*& progress, SectionHandler handle) {
  progress = text;
  Text rest = TerminatedText(text);
  if (rest.empty()) return EFI_INVALID_PARAMETER;
  for (; !rest.empty(); progress = rest.data()) {
    const Text section = TakeConfigSection(rest);
    const ConfigHdr header = TRY(ConfigHdr::Parse(section));
    if (header.alternative) continue;
    const Destination destination = TRY(Destination::Find(header));
    size_t processed = 0;
    if (const Result<void> outcome = handle(destination, section, processed); !outcome) {
      if (processed > 0) progress = section.data() + processed;
      return outcome;
    }
  }
  return {};
}

Result<void> ExtractConfig(Routing&, const CHAR16* request, const CHAR16*& progress, CHAR16*& results) {
  String responses;
  TRY(ForEachSection(request, progress, [&](const Destination& from, Text section, size_t& processed) -> Result<void> {
    return AppendSections(responses, TRY(from.Extract(section, processed)));
  }));
  results = TRY(responses.Release());
  return {};
}

Result<void> RouteConfig(Routing&, const CHAR16* configuration, const CHAR16*& progress) {
  return ForEachSection(configuration, progress, [](const Destination& to, Text section, size_t& processed) {
    return to.Route(section, processed);
  });
}

Result<void> ExportVariableStores(EFI_HII_HANDLE list, String& results) {
  const RegisteredForms registered = TRY(RegisteredForms::Of(list));
  const Bytes path = ConfigPathOf(TRY(DriverOfPackageList(list)));
  for (const FormSet& forms : registered.form_sets) {
    for (const VarStore& store : forms.stores) {
      if (store.kind != VarStore::Kind::kVariable) continue;
      const String name = TRY(Widen(store.name));
      const String request = TRY(BuildConfigHeader(store.guid, name, path));
      if (const auto response = ExtractConfiguration(request)) TRY(AppendSections(results, *response));
    }
  }
  return {};
}

// A driver that has nothing to say, or says it badly, is left out.
Result<void> ExportDriver(EFI_HANDLE driver, String& results) {
  auto* access = TRY(ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(driver));
  const CHAR16* progress = nullptr;
  CHAR16* answer = nullptr;
  if (EFI_ERROR(access->ExtractConfig(access, nullptr, &progress, &answer))) return {};
  String response = String::Adopt(answer);
  const auto header = ConfigHdr::Parse(response);
  if (!header) return {};
  if (const auto destination = Destination::Find(*header)) TRY(destination->AddDefaults(response));
  return AppendSections(results, response);
}

Result<void> ExportConfig(Routing&, CHAR16*& results) {
  String all;
  const Vector<EFI_HANDLE> drivers = TRY(HandlesWith(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid));
  for (const EFI_HANDLE driver : drivers) TRY(ExportDriver(driver, all));
  const Vector<EFI_HII_HANDLE> lists = TRY(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS));
  for (const EFI_HII_HANDLE list : lists) TRY(ExportVariableStores(list, all));
  results = TRY(all.Release());
  return {};
}

Result<void> BlockToConfig(Routing&, const CHAR16* request, const uint8_t* block, size_t size, CHAR16*& configuration,
                           const CHAR16*& progress) {
  progress = request;
  if (block == nullptr) return EFI_INVALID_PARAMETER;
  const ConfigHdr header = TRY(ConfigHdr::Parse(TerminatedText(request)));
  String response = TRY(String::From(header.text));
  Text rest = header.elements;
  const Result<void> answered = AnswerFromBlock(rest, BytesAt(block, size), response);
  progress = rest.data();
  TRY(answered);
  configuration = TRY(response.Release());
  return {};
}

// Gives the size that the block needs if it is too small, and otherwise the index of the last byte written.
Result<void> ConfigToBlock(Routing&, const CHAR16* configuration, uint8_t* block, size_t& size,
                           const CHAR16*& progress) {
  progress = configuration;
  Text sections = TerminatedText(configuration);
  Text rest = TRY(ConfigHdr::Parse(TakeConfigSection(sections))).elements;
  const MutableBytes bytes = MutableBytesAt(block, block == nullptr ? 0 : size);
  const Result<size_t> written = WriteToBlock(rest, bytes);
  progress = rest.data();
  const size_t needed = TRY(written);
  if (needed > bytes.size()) {
    size = needed;
    return block == nullptr ? EFI_INVALID_PARAMETER : EFI_BUFFER_TOO_SMALL;
  }
  size = std::max<size_t>(needed, 1) - 1;
  return {};
}

// What is not given matches any section; without an alternative, the current values are meant.
Result<void> GetAltConfig(Routing&, TerminatedText configuration, const EFI_GUID* guid, const CHAR16* name,
                          const EFI_DEVICE_PATH_PROTOCOL* path, const uint16_t* alternative, CHAR16*& response) {
  const Bytes path_bytes = path == nullptr ? Bytes() : TRY(DevicePathView::From(path)).AsBytes();
  for (Text rest = configuration; !rest.empty();) {
    const ConfigHdr header = TRY(ConfigHdr::Parse(TakeConfigSection(rest)));
    if ((guid != nullptr && header.guid != *guid) || (name != nullptr && header.name != Text(name)) ||
        (path != nullptr && !BytesEqual(header.path, path_bytes)) ||
        (alternative == nullptr ? header.alternative.has_value() : header.alternative != *alternative)) {
      continue;
    }
    String found = TRY(String::Join({header.text, header.elements}));
    response = TRY(found.Release());
    return {};
  }
  return EFI_NOT_FOUND;
}

}  // namespace

constexpr EFI_HII_CONFIG_ROUTING_PROTOCOL kRoutingProtocol{
    .ExtractConfig = Function<&ExtractConfig>,
    .ExportConfig = Function<&ExportConfig>,
    .RouteConfig = Function<&RouteConfig>,
    .BlockToConfig = Function<&BlockToConfig>,
    .ConfigToBlock = Function<&ConfigToBlock>,
    .GetAltConfig = Function<&GetAltConfig>,
};

}  // namespace lumvo::firmware_core::hii
