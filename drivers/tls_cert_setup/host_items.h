// The host's settings for https: the items "etc/zentrik/https/cacerts" and "etc/zentrik/https/ciphers" replace
// "TlsCaCertificate" and "HttpTlsCipherList" at every start, as they are, for boot services alone. The host's lists
// are not checked here: whoever reads them walks them with their sizes checked.
#pragma once

#include "base/machine/fw_cfg.h"
#include "base/text/string.h"

namespace lumvo::drivers::tls_cert_setup {

inline constexpr AsciiText kHostCaCertificates = "etc/zentrik/https/cacerts";
inline constexpr AsciiText kHostCipherList = "etc/zentrik/https/ciphers";

// Without the item nothing changes. With it the variable goes, and an item that is not empty comes in its place.
// Nothing of this is reported: a boot without the host's settings goes on as one without the item.
void ImportHostItem(const FwCfg& fw_cfg, AsciiText item, TerminatedText variable, const EFI_GUID& vendor);

// Both items.
void ImportHostSettings(const FwCfg& fw_cfg);

}  // namespace lumvo::drivers::tls_cert_setup
