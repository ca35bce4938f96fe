// Remembers the highlighted question by its id, or by its op-code and place, and finds it again in a new menu.
#include "setup/presenter/saved_highlight.h"

namespace lumvo::setup::presenter {
namespace {

EFI_QUESTION_ID QuestionIdOf(Opcode opcode) {
  constexpr size_t kShortestQuestion = sizeof(EFI_IFR_OP_HEADER) + sizeof(EFI_IFR_QUESTION_HEADER);
  return opcode.bytes().size() < kShortestQuestion ? 0 : opcode.question().QuestionId;
}

std::optional<int> LocateHighlightRow(const Menu& menu, const DisplayedStatement* statement) {
  const auto* found = menu.FindIf([&](const MenuOptionRecord& option) { return option.statement == statement; });
  if (found == nullptr) return std::nullopt;
  return static_cast<int>(found - menu.begin());
}

}  // namespace

SavedHighlight::Identity SavedHighlight::Identity::Of(const Menu& menu, int option) {
  const Opcode opcode = menu[option].opcode();
  Identity identity;
  identity.question_ = QuestionIdOf(opcode);
  identity.opcode_size_ = opcode.bytes().size();
  MemoryMove(identity.opcode_, opcode.bytes());
  identity.duplicates_before_ = identity.CountSameOpcodeOptionsBefore(menu, option);
  return identity;
}

int SavedHighlight::Identity::CountSameOpcodeOptionsBefore(const Menu& menu, int option) const {
  int count = 0;
  for (int earlier = 0; earlier < option; ++earlier) {
    if (Resembles(menu[earlier].opcode())) ++count;
  }
  return count;
}

bool SavedHighlight::Identity::Resembles(Opcode opcode) const {
  return question_ != 0 ? question_ == QuestionIdOf(opcode)
                        : BytesEqual(opcode.bytes(), BytesAt(opcode_, opcode_size_));
}

std::optional<int> SavedHighlight::Identity::FindIn(const Menu& menu) const {
  int to_pass = duplicates_before_;
  for (int option = 0; std::cmp_less(option, menu.size()); ++option) {
    if (Resembles(menu[option].opcode()) && to_pass-- == 0) return option;
  }
  return std::nullopt;
}

void SavedHighlight::RememberHighlight(const DisplayedForm& form, const Menu& menu, MenuPosition position) {
  list_ = form.HiiHandle;
  form_ = form.FormId;
  highlight_ = Identity::Of(menu, position.highlight);
  top_ = Identity::Of(menu, position.page.option);
  skip_ = position.page.skip;
}

MenuPosition SavedHighlight::ChoosePosition(const DisplayedForm& form, const Menu& menu,
                                            const MenuNavigator& navigator) {
  const bool same_form = list_ == form.HiiHandle && form_ == form.FormId;
  const std::optional<int> saved = same_form ? highlight_.FindIn(menu) : std::nullopt;
  const bool keep = std::exchange(keep_, false) && same_form;
  const std::optional<int> wanted = keep ? saved : LocateHighlightRow(menu, form.Highlighted);
  if (!wanted) return navigator.AtTop();

  const std::optional<int> top = wanted == saved ? top_.FindIn(menu) : std::nullopt;
  return top ? navigator.At(*wanted, PageStart{*top, skip_}) : navigator.At(*wanted);
}

}  // namespace lumvo::setup::presenter
