// Copying the host's items into the variables.
#include "drivers/tls_cert_setup/host_items.h"

#include "base/services/variable.h"
#include "uefi/protocol/tls.h"

namespace lumvo::drivers::tls_cert_setup {

void ImportHostItem(const FwCfg& fw_cfg, AsciiText item, TerminatedText variable, const EFI_GUID& vendor) {
  const Result<FwCfgFile> file = fw_cfg.Find(item);
  if (!file) return;
  Ignore(DeleteVariable(variable, vendor));
  if (file->size == 0) return;
  Result<Buffer> bytes = Buffer::ForOverwrite(file->size);
  if (!bytes) return;
  fw_cfg.Select(file->item);
  if (!fw_cfg.Read(*bytes)) return;
  Ignore(WriteVariable(variable, vendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, *bytes));
}

void ImportHostSettings(const FwCfg& fw_cfg) {
  if (!fw_cfg.IsPresent()) return;
  ImportHostItem(fw_cfg, kHostCaCertificates, EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID);
  ImportHostItem(fw_cfg, kHostCipherList, kHttpTlsCipherListVariable, kHttpTlsCipherListVendorGuid);
}

}  // namespace lumvo::drivers::tls_cert_setup
