// Asks the routing protocol for settings and hands them back, and trades a store's edited copy with the browser.
#include "base/hii/config_routing.h"

#include "base/device_path/handles.h"
#include "base/hii/config_string.h"
#include "base/services/protocol.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/hii_config_routing.h"

namespace lumvo::inline base {

Bytes ConfigPathOf(EFI_HANDLE driver) {
  const auto path = DevicePathOfHandle(driver);
  return path ? path->AsBytes() : Bytes();
}

Result<String> ExtractConfiguration(TerminatedText request) {
  auto* routing = TRY(LocateProtocol<EFI_HII_CONFIG_ROUTING_PROTOCOL>());
  const CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  TRY(request.empty() ? routing->ExportConfig(routing, &results)
                      : routing->ExtractConfig(routing, request.CString(), &progress, &results));
  return String::Adopt(results);
}

Result<void> RouteConfiguration(TerminatedText configuration) {
  auto* routing = TRY(LocateProtocol<EFI_HII_CONFIG_ROUTING_PROTOCOL>());
  const CHAR16* progress = nullptr;
  return routing->RouteConfig(routing, configuration.CString(), &progress);
}

// The browser's strings lack the '&' with which the first element begins.
Result<void> ExchangeBrowserData(BrowserExchange direction, const EFI_GUID& guid, TerminatedText name,
                                 MutableBytes settings) {
  auto* browser = TRY(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
  if (direction == BrowserExchange::kWrite) {
    String elements;
    TRY(AppendBlockValue(elements, 0, settings));
    size_t size = 0;
    return browser->BrowserCallback(browser, &size, elements.data() + 1, false, &guid, name.CString());
  }
  CHAR16 no_room = 0;
  const Buffer answer = TRY(QueryIntoBuffer([&](size_t* size, void* buffer) {
    CHAR16* place = buffer == nullptr ? &no_room : static_cast<CHAR16*>(buffer);
    return browser->BrowserCallback(browser, size, place, true, &guid, name.CString());
  }));
  String text = TRY(String::FromBytes(answer));
  if (!text.empty()) TRY(text.Insert(0, u"&"));
  Text elements = text;
  return ApplyToBlock(elements, settings);
}

}  // namespace lumvo::inline base
