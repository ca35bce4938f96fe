// Collects a health record for every controller and child of every driver that reports health, with their messages and
// names.
#include "boot/driver_health.h"

#include "boot/component_name.h"
#include "boot/paths.h"

namespace lumvo::boot {
namespace {

using Records = Vector<DriverHealthRecord>;

Vector<EFI_DRIVER_HEALTH_HII_MESSAGE> AdoptMessages(EFI_DRIVER_HEALTH_HII_MESSAGE* messages) {
  size_t count = 0;
  while (messages != nullptr && messages[count].HiiHandle != nullptr) ++count;
  return Vector<EFI_DRIVER_HEALTH_HII_MESSAGE>::Adopt(messages, count);
}

// Only the driver knows which handles are its controllers and children, so it is asked about every one.
Result<void> CollectControllers(EFI_HANDLE driver, Records& records) {
  const auto handles = TRY(ListAllHandles());
  for (EFI_HANDLE controller : handles) {
    auto of_controller = QueryDriverHealth(driver, controller);
    if (!of_controller) continue;
    TRY(records.Append(*std::move(of_controller)));
    for (EFI_HANDLE child : handles) {
      if (auto of_child = QueryDriverHealth(driver, controller, child)) TRY(records.Append(*std::move(of_child)));
    }
  }
  return {};
}

template <class Names>
Result<String> QueryControllerName(const DriverHealthRecord& record) {
  const auto [names, language] = TRY(OpenComponentNameWithLanguage<Names>(record.driver));
  const CHAR16* name = nullptr;
  TRY(names->GetControllerName(names, record.controller, record.child, language.CString(), &name));
  return String::From(TerminatedText(name));
}

}  // namespace

Result<DriverHealthRecord> QueryDriverHealth(EFI_HANDLE driver, EFI_HANDLE controller, EFI_HANDLE child) {
  auto* health = TRY(ProtocolOn<EFI_DRIVER_HEALTH_PROTOCOL>(driver));
  DriverHealthRecord record{.health = health, .driver = driver, .controller = controller, .child = child};
  if (controller == nullptr) {
    TRY(health->GetHealthStatus(health, nullptr, nullptr, &record.status, nullptr, nullptr));
    return record;
  }
  EFI_DRIVER_HEALTH_HII_MESSAGE* messages = nullptr;
  TRY(health->GetHealthStatus(health, controller, child, &record.status, &messages, &record.forms));
  record.messages = AdoptMessages(messages);
  return record;
}

Result<Records> CollectDriverHealthRecords() {
  const auto drivers = TRY(HandlesWith(EFI_DRIVER_HEALTH_PROTOCOL::kGuid));
  Records records;
  for (EFI_HANDLE driver : drivers) {
    auto overall = QueryDriverHealth(driver);
    if (!overall) continue;
    const bool healthy = overall->status == EfiDriverHealthStatusHealthy;
    TRY(healthy ? records.Append(*std::move(overall)) : CollectControllers(driver, records));
  }
  return records;
}

Result<String> DriverDisplayName(const DriverHealthRecord& record) {
  if (auto name = QueryControllerName<EFI_COMPONENT_NAME2_PROTOCOL>(record)) return name;
  if (auto name = QueryControllerName<EFI_COMPONENT_NAME_PROTOCOL>(record)) return name;
  return DevicePathToDisplayText(TRY(DevicePathOfHandle(record.child != nullptr ? record.child : record.controller)));
}

}  // namespace lumvo::boot
