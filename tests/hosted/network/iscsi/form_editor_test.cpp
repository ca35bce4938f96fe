// The attempt page's editing: a new attempt for a card, each question checked with the page's message, and "Save
// Changes" as the only way into memory and the attempt's variable.
#include "network/iscsi/form_editor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "network/iscsi/forms.texts.h"
#include "tests/hosted/network/iscsi/attempt_fixture.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

template <size_t size>
void Type(CHAR16 (&field)[size], std::string_view text) {
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy(text.begin(), text.end(), field);
}

class IscsiFormEditing : public testing::Test {
 protected:
  void SetUp() override {
    // The attempt variables exist from here on, so a test can read attempt 1 before any save and
    // find it inactive.
    ASSERT_OK(CreateDefaultAttempts());
    nic_ = Must(state_.NoteNic(Mac(kCard), 0, 0, 3, 0))->nic_index;
    data_ = Must(MakeBox<ISCSI_CONFIG_IFR_NVDATA>());
  }

  // A new attempt filled in as the user does on the page: static IPv4, a target, no authentication.
  void FillNewAttempt() {
    // NewAttempt must come first: it picks the slot and fills the store that the following
    // questions edit.
    ASSERT_OK(editor_.NewAttempt(nic_, *data_));
    // Enabled gets no Change call of its own, yet the saved record is expected to carry it.
    data_->Enabled = kAttemptEnabled;
    data_->AuthenticationType = kAuthenticationNone;
    ASSERT_OK(editor_.Change(kAuthenticationQuestion, *data_));
    // The tuples turn the arrays into pointers, which gives fields of different sizes one type and
    // lets the loop write straight into the store.
    for (const auto& [question, field, text] : {
             std::tuple{kInitiatorAddressQuestion, data_->LocalIp, "192.0.2.20"},
             std::tuple{kSubnetMaskQuestion, data_->SubnetMask, "255.255.255.0"},
             std::tuple{kGatewayQuestion, data_->Gateway, "192.0.2.1"},
             std::tuple{kTargetNameQuestion, data_->TargetName, "iqn.2020-01.test:disk"},
             std::tuple{kTargetAddressQuestion, data_->TargetIp, "192.0.2.10"},
             std::tuple{kBootLunQuestion, data_->BootLun, "1"},
         }) {
      // The array size is lost here, so 16 units are cleared. The target name has 21 characters
      // and ends properly only because the rest of its field is already zero.
      std::fill(field, field + 16, u'\0');
      std::copy(text, text + std::strlen(text), field);
      ASSERT_OK(editor_.Change(question, *data_)) << text;
    }
  }

  // The order of the members matters: the machine is made first and destroyed last, and the editor
  // is built from the state and the hooks above it.
  Machine machine_;
  IscsiInitiatorName names_;
  PopUps hooks_;
  IscsiDriverState state_;
  IscsiFormEditor editor_{state_, hooks_};
  uint8_t nic_ = 0;
  Box<ISCSI_CONFIG_IFR_NVDATA> data_;
};

TEST_F(IscsiFormEditing, ANewAttemptIsStoredOnlyWhenSaved) {
  FillNewAttempt();
  // The ISID comes from the card's address with the top two bits of its first byte cleared: 0x52 &
  // 0x3F is 0x12, and the other five bytes stay.
  EXPECT_EQ(Shown(data_->IsId), u"125400123456");
  EXPECT_EQ(Shown(data_->AttemptName), u"Attempt 1");
  // Nothing of it is stored before "Save Changes".
  EXPECT_EQ(Must(ReadAttempt(1)).active, 0);
  EXPECT_EQ(state_.Attempts().size(), 0u);

  ASSERT_OK(editor_.Save(*data_));
  EXPECT_TRUE(hooks_.shown.empty());
  const IscsiAttemptRecord saved = Must(ReadAttempt(1));
  EXPECT_EQ(saved.active, 1);
  EXPECT_EQ(saved.enabled, kAttemptEnabled);
  EXPECT_EQ(saved.authentication_type, kAuthenticationNone);
  EXPECT_EQ(FieldText(saved.mac_text), "52:54:00:12:34:56");
  EXPECT_EQ(FieldText(saved.target_name), "iqn.2020-01.test:disk");
  EXPECT_EQ(saved.target_address[3], 10);
  EXPECT_EQ(saved.boot_lun[1], 1);
  // No port was typed, so the default of the new attempt is what gets saved.
  EXPECT_EQ(saved.target_port, kDefaultTargetPort);
  EXPECT_EQ(StoredOrder(), std::vector<uint8_t>{1});
  // The attempt is enabled without multipath, so it counts as a single path.
  EXPECT_EQ(state_.single_path_count, 1);
  EXPECT_EQ(hooks_.refreshes, 1);

  // An edit that is left without saving stays out of memory and the variable.
  ASSERT_OK(editor_.OpenAttempt(1, *data_));
  // The change is accepted by the editor and lives only in its working copy, which Forget then
  // drops.
  Type(data_->TargetName, "iqn.2020-01.test:other");
  ASSERT_OK(editor_.Change(kTargetNameQuestion, *data_));
  editor_.Forget();
  EXPECT_EQ(FieldText(Must(ReadAttempt(1)).target_name), "iqn.2020-01.test:disk");
  EXPECT_EQ(FieldText(state_.FindAttemptByIndex(1)->target_name), "iqn.2020-01.test:disk");
  // After Forget no attempt is being edited, so a save is refused even though the store still
  // holds the typed text.
  EXPECT_STATUS(editor_.Save(*data_), EFI_INVALID_PARAMETER);
}

TEST_F(IscsiFormEditing, QuestionsAndSavesAreRefusedWithThePagesMessages) {
  FillNewAttempt();
  // Returns the last message shown, or 0 if there was none, and clears the list so that a message
  // from one refusal cannot satisfy the next check.
  const auto refused = [&](EFI_STATUS status) {
    EXPECT_EQ(status, EFI_INVALID_PARAMETER);
    const uint16_t shown = hooks_.shown.empty() ? 0 : hooks_.shown.back();
    hooks_.shown.clear();
    return shown;
  };
  // Each byte is valid by itself, but the mask's one bits are not contiguous.
  Type(data_->SubnetMask, "255.0.255.0");
  EXPECT_EQ(refused(StatusOf(editor_.Change(kSubnetMaskQuestion, *data_))), kInvalidMask.id);
  // A group of a LUN has at most four hexadecimal digits, and this one has five.
  Type(data_->BootLun, "12345");
  EXPECT_EQ(refused(StatusOf(editor_.Change(kBootLunQuestion, *data_))), kInvalidLun.id);

  Type(data_->SubnetMask, "0.0.0.0");
  ASSERT_OK(editor_.Change(kSubnetMaskQuestion, *data_));
  EXPECT_EQ(refused(StatusOf(editor_.Save(*data_))), kGatewayWithoutMask.id);
  // The good mask is put back so that the next refusals come from CHAP and the timeout alone.
  Type(data_->SubnetMask, "255.255.255.0");
  ASSERT_OK(editor_.Change(kSubnetMaskQuestion, *data_));

  // CHAP chosen but no name: the save names it.
  data_->AuthenticationType = kAuthenticationChap;
  ASSERT_OK(editor_.Change(kAuthenticationQuestion, *data_));
  EXPECT_EQ(data_->ChapType, kChapOneWay);
  EXPECT_EQ(refused(StatusOf(editor_.Save(*data_))), kInvalidChap.id);
  // The CHAP name is still missing, but the message expected now is the one about the timeout.
  data_->ConnectTimeout = 50;
  EXPECT_EQ(refused(StatusOf(editor_.Save(*data_))), kTimeoutTooShort.id);
  EXPECT_EQ(Must(ReadAttempt(1)).active, 0);
  EXPECT_EQ(state_.Attempts().size(), 0u);

  // A card without IPv6 keeps IPv4.
  data_->IpMode = kIpModeIpv6;
  // Change succeeds although the choice is not kept: it writes IPv4 back into the store, shows the
  // message and empties the local address that was typed before.
  ASSERT_OK(editor_.Change(kIpModeQuestion, *data_));
  EXPECT_EQ(data_->IpMode, kIpModeIpv4);
  EXPECT_EQ(hooks_.shown, std::vector<uint16_t>{kNoIpv6.id});
  EXPECT_EQ(Shown(data_->LocalIp), u"");
}

TEST_F(IscsiFormEditing, NoSecretIsInTheStoreThatIsExtracted) {
  FillNewAttempt();
  data_->AuthenticationType = kAuthenticationChap;
  ASSERT_OK(editor_.Change(kAuthenticationQuestion, *data_));
  data_->ChapType = kChapMutual;
  // Nothing is cleared before the copy, since these fields are still empty in a new attempt.
  for (const auto& [question, field, text] : {
           std::tuple{kChapNameQuestion, data_->ChapName, "initiator-user"},
           std::tuple{kChapSecretQuestion, data_->ChapSecret, "initiator-pass"},
           std::tuple{kReverseChapNameQuestion, data_->ReverseChapName, "target-user"},
           std::tuple{kReverseChapSecretQuestion, data_->ReverseChapSecret, "target-password"},
       }) {
    std::copy(text, text + std::strlen(text), field);
    ASSERT_OK(editor_.Change(question, *data_)) << text;
  }
  ASSERT_OK(editor_.Save(*data_));
  EXPECT_EQ(FieldText(Must(ReadAttempt(1)).reverse_chap_secret), "target-password");

  // Opened again, and routed back as it was shown, the secrets stay.
  ASSERT_OK(editor_.OpenAttempt(1, *data_));
  // Fills the store as it is shown to the user, which is the content that must hold the names but
  // neither secret.
  editor_.FillStore(*data_);
  EXPECT_EQ(Shown(data_->ChapName), u"initiator-user");
  // The reverse name is read from the keyword texts, where attempt 1 has index 0.
  EXPECT_EQ(Shown(data_->KeywordTexts[0].ReverseChapName), u"target-user");
  EXPECT_EQ(Shown(data_->InitiatorName), u"");
  const Bytes store = BytesOf(*data_);
  // The secrets are searched as UTF-16 bytes, without a terminator, across the whole store, so a
  // copy left in any field would be found.
  for (const std::u16string secret : {u"initiator-pass", u"target-password"}) {
    const Bytes wide = BytesAt(secret.data(), secret.size() * sizeof(char16_t));
    EXPECT_EQ(std::search(store.begin(), store.end(), wide.begin(), wide.end()), store.end());
  }
  // The store now shows no secret, so this answer has to count as unchanged; taking it literally
  // would wipe the saved secret.
  ASSERT_OK(editor_.Change(kChapSecretQuestion, *data_));
  ASSERT_OK(editor_.Save(*data_));
  EXPECT_EQ(FieldText(Must(ReadAttempt(1)).chap_secret), "initiator-pass");
}

TEST_F(IscsiFormEditing, ANinthAttemptFindsNoSlot) {
  // The attempts are written straight to their variables and state_ stays empty, so the search for
  // a free slot has to look at what is stored.
  for (uint8_t index = 1; index <= kMaxAttempts; ++index) {
    IscsiAttemptRecord attempt = DefaultAttempt(index);
    attempt.active = 1;
    ASSERT_OK(WriteAttempt(attempt));
  }
  EXPECT_STATUS(editor_.NewAttempt(nic_, *data_), EFI_UNSUPPORTED);
  EXPECT_EQ(hooks_.shown, std::vector<uint16_t>{kNoMoreAttempts.id});
  // A refused attempt leaves nothing open for editing.
  EXPECT_EQ(editor_.Editing(), nullptr);
}

TEST_F(IscsiFormEditing, TheIsidTakesSixDigitsIntoItsLastBytes) {
  ASSERT_OK(editor_.NewAttempt(nic_, *data_));
  Type(data_->IsId, "F07901");
  ASSERT_OK(editor_.Change(kIsidQuestion, *data_));
  // The six digits replace 123456, the part from the card's last three bytes; 125400 in front
  // stays.
  EXPECT_EQ(Shown(data_->IsId), u"125400F07901");
  // Four digits are refused, not padded to six.
  Type(data_->IsId, "F079");
  EXPECT_STATUS(editor_.Change(kIsidQuestion, *data_), EFI_INVALID_PARAMETER);
  EXPECT_EQ(hooks_.shown, std::vector<uint16_t>{kIsidLength.id});
}

}  // namespace
}  // namespace lumvo::tests
