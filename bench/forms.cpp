// What a form costs on the serial line, and how opening one grows with its options.
#include "bench/report.h"
#include "tests/images/test_form/test_form.h"
#include "tests/support/forms/form_user.h"

namespace lumvo::bench {
namespace {

using namespace tests;
using namespace tests::test_form;

// A page like the boot manager's, every option with a long help.
void FillPage(TestForm& form, int options) {
  const Result<void> built = form.section.Rebuild(form.hii_handle(), [&] {
    for (int number = 0; number < options; ++number) {
      form.section.AppendActionOpcode(
          {static_cast<EFI_QUESTION_ID>(100 + number), form.section.AddString(FormatText(u"Boot option %d", number)),
           form.section.AddString(FormatText(u"Device Path : PciRoot(0x0)/Pci(0x%x,0x0)/HD(1,GPT,%g,0x800,0x10000)",
                                             number, kFormsGuid))});
    }
  });
  if (!built) std::abort();
}

double MostBytesOfAMove(Machine& machine, TestForm& form, EFI_FORM_ID page) {
  machine.Launch([&] { Ignore(form.SendForm(kFormsGuid, page)); });
  size_t most = 0;
  for (int move = 0; move < 9; ++move) {
    const size_t before = machine.Serial().output.size();
    machine.Type(keys::kDown);
    most = std::max(most, machine.Serial().output.size() - before);
  }
  machine.Type(keys::kEscape);
  return static_cast<double>(most);
}

double SecondsToOpen(Machine& machine, TestForm& form, int options) {
  return MedianOf([&] {
    const double seconds = SecondsOf([&] {
      FillPage(form, options);
      machine.Launch([&] { Ignore(form.SendForm(kFormsGuid, kMoreForm)); });
    });
    machine.Type(keys::kEscape);
    return seconds;
  });
}

}  // namespace
}  // namespace lumvo::bench

int main() {
  using namespace lumvo::bench;
  Machine machine({.volume = {"FormPresenter"}});
  TestForm form;
  if (!form.Register()) return 1;
  const double ten = SecondsToOpen(machine, form, 10);
  Report("opening a form of 100 options, against one of 10", SecondsToOpen(machine, form, 100) / ten, 12);
  Report("moving the highlight one row, on the serial line",
         std::max(MostBytesOfAMove(machine, form, kMainForm), MostBytesOfAMove(machine, form, kMoreForm)), 1200,
         "bytes");
}
