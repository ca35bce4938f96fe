// What the IPv4 service keeps of its settings across boots, and shows of them in setup: the items in the card's
// settings variable, and the card's settings form.
#include "network/common/settings_variable.h"
#include "network/ipv4/service.h"
#include "network/ipv4/settings_form.h"

namespace lumvo::network::ipv4 {
namespace {

using common::SettingsItemData;

// The variable has been checked whole; an item whose copy cannot be allocated keeps its default.
Result<void> LoadSettings(TerminatedText name, Ipv4SettingsRecord& settings) {
  return common::LoadIp4SettingsVariable(name, [&](const SettingsItemData& stored) {
    settings.Item(static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(stored.type)).TakeStored(stored.data);
  });
}

Result<void> SaveSettings(TerminatedText name, Ipv4SettingsRecord& settings) {
  const Vector<SettingsItemData> kept = TRY(common::KeptSettingsItems(settings.Items()));
  return common::SaveIp4SettingsVariable(name, kept.View());
}

Result<void> CreateForm(Ipv4ServiceRecord& service) {
  Box<SettingsFormRecord> form = TRY(MakeBox<SettingsFormRecord>(*service.settings.Interface()));
  TRY(form->CreateIp4SettingsForm(service.controller, service.image));
  service.form = form.Release();
  return {};
}

void RemoveForm(Ipv4ServiceRecord& service) {
  auto* form = static_cast<SettingsFormRecord*>(std::exchange(service.form, nullptr));
  if (form != nullptr) Box<SettingsFormRecord>::Adopt(form).Reset();
}

}  // namespace

constinit Ipv4SettingsStorage ipv4_settings_storage{
    .load = LoadSettings, .save = SaveSettings, .create_form = CreateForm, .remove_form = RemoveForm};

}  // namespace lumvo::network::ipv4
