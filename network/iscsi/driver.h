// The iSCSI initiator's drivers, one for each IP version over one body, and what its entry installs beside them.
#pragma once

#include "base/result/result.h"
#include "network/iscsi/attempts.h"
#include "network/iscsi/tcp_transport.h"

namespace lumvo::network::iscsi {

// A card is started for a version while its marker is on it.
inline constexpr EFI_GUID kIscsiIpv4MarkerGuid = "FA3CDE4C-87C2-427D-AEDE-7DD096C88C58"_guid;
inline constexpr EFI_GUID kIscsiIpv6MarkerGuid = "28BE27E5-66CC-4A31-A315-DB14C3744D85"_guid;

// What the setup forms need of the driver: made at entry, given the attempt that a Stop takes away.
class IscsiSetupForms {
 public:
  virtual Result<void> Install(EFI_HANDLE image) = 0;
  virtual void RemoveIscsiSetupForms() = 0;
  // The card of that attempt has gone; a form that edits it lets it go.
  virtual void ForgetCurrentAttempt() = 0;

 protected:
  ~IscsiSetupForms() = default;
};

// Where the drivers' sessions get their streams: TCP children of the card in the image, scripted targets in tests.
class IscsiChannels {
 public:
  // A stream for a session over the card, standing where the attempt puts the initiator; not yet connected.
  virtual Result<Box<IscsiChannel>> OpenChannel(EFI_HANDLE card, EFI_HANDLE driver, bool ipv6,
                                                const IscsiStation& station) = 0;

 protected:
  ~IscsiChannels() = default;
};

// The one driver state of the image, for the forms to work on.
IscsiDriverState& DriverState();

// Installs the initiator name, both drivers and, when given, the forms, and creates the default attempts. Sessions
// run over the channels given, else over the card's TCP. EFI_ACCESS_DENIED when an initiator is there already.
Result<void> InstallIscsiInitiator(EFI_HANDLE image, IscsiSetupForms* forms, IscsiChannels* channels = nullptr);

// Leaves every card and takes away all that the entry installed, forms included; EFI_DEVICE_ERROR, with everything
// still in place, while a card's pass-through is held by its users.
Result<void> UnloadIscsiInitiator(EFI_HANDLE image);

}  // namespace lumvo::network::iscsi
