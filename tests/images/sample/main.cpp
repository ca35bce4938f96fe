// The smallest image that uses the base library as the real ones do: texts in two languages, and the console.
#include "base/image/image.h"
#include "base/print/console.h"
#include "tests/images/sample/sample.texts.h"

EFI_STATUS lumvo::Main() {
  using namespace tests::sample;
  TRY(texts.Register("3F0D7A52-6C1B-4E89-9A37-52B8E04C17D6"_guid));
  const Result<String> greeting = FormatText(kGreeting, SystemTable().FirmwareVendor, 1);
  const Result<String> untranslated = kUntranslated.Fetch();
  texts.Unregister();
  TRY(greeting.Status());
  TRY(untranslated.Status());
  PrintToConsole(u"%s%s\n", *greeting, *untranslated);
  PrintToConsole(u"%400a\n", "cut");
  return EFI_SUCCESS;
}
