// Component-name tables: languages compared whole in both kinds of list, one entry for each, and the refusals.
#include "base/net/component_names.h"

#include "tests/support/check.h"
#include "tests/support/platform/heap_pool.h"

namespace lumvo::tests {
namespace {

TEST(ComponentNames, LanguagesMatchWholeInEitherKindOfList) {
  ComponentNameTable table;
  ASSERT_OK(table.AddComponentNameText("en", "en;fr", u"IPv4 (Not started)", LanguageCodes::kRfc4646));
  ASSERT_OK(table.AddComponentNameText("eng", "engfra", u"IPv4 (Not started)", LanguageCodes::kIso639));
  EXPECT_STATUS(table.AddComponentNameText("en", "en;fr", u"again", LanguageCodes::kRfc4646), EFI_ALREADY_STARTED);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(Utf8(Must(table.LookupComponentNameText("en", "en;fr", LanguageCodes::kRfc4646))), "IPv4 (Not started)");
  EXPECT_OK(table.LookupComponentNameText("eng", "engfra", LanguageCodes::kIso639));
  const struct {
    const char* language;
    const char* supported;
    LanguageCodes codes;
    EFI_STATUS status;
  } refusals[] = {
      {"en-US", "en;fr", LanguageCodes::kRfc4646, EFI_UNSUPPORTED},  // A longer tag is another language.
      {"e", "en;fr", LanguageCodes::kRfc4646, EFI_UNSUPPORTED},      // And a shorter one.
      {"fr", "en;fr", LanguageCodes::kRfc4646, EFI_UNSUPPORTED},     // Supported, but not in the table.
      {"ngf", "engfra", LanguageCodes::kIso639, EFI_UNSUPPORTED},    // Codes are read three at a time.
      {"", "en", LanguageCodes::kRfc4646, EFI_INVALID_PARAMETER},
      {"en", "", LanguageCodes::kRfc4646, EFI_UNSUPPORTED},
  };
  for (const auto& refusal : refusals) {
    EXPECT_STATUS(table.LookupComponentNameText(refusal.language, refusal.supported, refusal.codes), refusal.status)
        << refusal.language;
  }
  EXPECT_STATUS(table.AddComponentNameText("de", "en;fr", u"x", LanguageCodes::kRfc4646), EFI_UNSUPPORTED);
  EXPECT_STATUS(table.AddComponentNameText("fr", "en;fr", u"", LanguageCodes::kRfc4646), EFI_INVALID_PARAMETER);
  table.FreeComponentNameTable();
  EXPECT_STATUS(table.LookupComponentNameText("en", "en;fr", LanguageCodes::kRfc4646), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace lumvo::tests
