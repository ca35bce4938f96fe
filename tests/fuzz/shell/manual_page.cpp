// A list of sections on the first line, and then a manual page.
#include "shell/lib/manual_page.h"

#include "tests/fuzz/fuzz.h"

using namespace lumvo;

FUZZ(input) {
  const std::u16string text = tests::WideText(input);
  Text page = text;
  const Text sections = TakeField(page, u'\n');
  const Result<String> some = shell::ReadManualPage(page, u"t", sections);
  const Result<String> all = shell::ReadManualPage(page, u"t", std::nullopt);
  tests::Require(!some || (all && some->size() <= all->size() && some->View().ends_with(u"\r\n")));
}
