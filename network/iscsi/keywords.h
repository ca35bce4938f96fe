// The iSCSI settings by keyword: the keyword area of the form's store filled from every attempt in memory, and a
// configuration routed to it applied one field at a time, with the checks of the setup pages and their messages.
#pragma once

#include <span>

#include "base/containers/vector.h"
#include "network/iscsi/attempts.h"
#include "network/iscsi/form_fields.h"

namespace lumvo::network::iscsi {

// What the pages and the keywords need of the forms around them.
class FormHooks {
 public:
  // A pop-up with the message, whose "%s" take the texts in turn.
  virtual void PopUp(TextId message, AsciiText first = {}, AsciiText second = {}) = 0;
  // Gives a newly added attempt its entry in setup.
  virtual Result<void> Show(IscsiAttemptRecord& attempt, const IscsiNicRecord& nic) = 0;
  // The main page's attempt entries follow what changed.
  virtual void RefreshMainFormAttempts() = 0;

 protected:
  ~FormHooks() = default;
};

// A new attempt's ISID: the card's MAC address, with the OUI's type bits cleared.
void IsidFromMac(const IscsiNicRecord& nic, uint8_t (&isid)[6]);

// The attempt indexes of a list text, each "attempt:" followed by its digit and one separator. For adding, no
// attempt in memory may have the index; otherwise one must. EFI_INVALID_PARAMETER for an empty list, an index out
// of 1 to 8, one named twice, or more than 8.
Result<Vector<uint8_t>> ParseAttemptIndexList(bool add, IscsiDriverState& state, Text text);

// Fills the keyword area from the attempts in memory and the cards: each attempt's values at its place, the names
// in list order as "Attempt:1 Attempt:2 ...", and the cards' MAC texts joined by '/'. Both lists are cut at the
// field's last character. Secrets are left empty.
void FillAttemptKeywordArrays(IscsiDriverState& state, ISCSI_CONFIG_IFR_NVDATA& data);

// Applies the field at the offset of a zero-filled store that holds one routed value. A failure shows its pop-up
// where it has one; a refused value changes nothing.
Result<void> ApplyKeywordField(IscsiDriverState& state, ISCSI_CONFIG_IFR_NVDATA& data, size_t offset, FormHooks& hooks);

// The elements of a configuration for this store, after its header: a zero-filled store from their values, and the
// field of its first "OFFSET" applied.
Result<void> RouteKeywordConfiguration(IscsiDriverState& state, Text elements, FormHooks& hooks);

}  // namespace lumvo::network::iscsi
