// Reads the highlighted entry from the colours of the screen, and presses keys until the wanted one is highlighted.
#include "tests/support/forms/form_user.h"

#include <stdexcept>

namespace lumvo::tests {
namespace {

constexpr int kBlack = 0;
constexpr int kCyan = 6;
constexpr int kWhite = 7;
constexpr size_t kColumns = 80;
constexpr size_t kRows = 25;
constexpr size_t kHelpColumn = 57;
constexpr int kMostSteps = 300;

std::string Squeezed(const Screen& screen, size_t row, const std::function<bool(size_t column)>& takes) {
  std::string text;
  for (size_t column = 0; column < kColumns; ++column) {
    const std::string& character = screen.At(row, column).character;
    if (takes(column) && character != "►" && (character != " " || (!text.empty() && text.back() != ' ')))
      text += character;
  }
  if (text.ends_with(' ')) text.pop_back();
  return text;
}

std::string SelectedEntry(const Screen& screen) {
  std::string text;
  for (size_t row = 0; row < kRows; ++row) {
    text += Squeezed(screen, row, [&](size_t column) { return screen.At(row, column).background == kCyan; });
  }
  return text;
}

}  // namespace

void FormUser::Press(std::string_view typed, int times) {
  for (; times > 0; --times) machine_.Type(typed);
}

std::string FormUser::Highlighted() const {
  const auto& screen = machine_.Display();
  for (size_t row = 0; row < kRows; ++row) {
    if (screen.At(row, 0).background != kWhite) continue;
    for (size_t column = 0; column < kHelpColumn; ++column) {
      if (screen.At(row, column).background != kBlack) continue;
      return Squeezed(screen, row, [](size_t taken) { return taken < kHelpColumn; });
    }
  }
  return {};
}

void FormUser::PressUntil(const std::string& key, std::string_view wanted,
                          const std::function<std::string()>& current) {
  for (int steps = 0; !current().contains(wanted); ++steps) {
    if (steps == kMostSteps) throw std::runtime_error("cannot reach \"" + std::string(wanted) + "\" on\n" + Screen());
    Press(key);
  }
}

void FormUser::MoveTo(std::string_view option) {
  PressUntil(keys::kDown, option, [&] { return Highlighted(); });
}

std::string FormUser::Read(std::string_view option) {
  MoveTo(option);
  return Highlighted();
}

void FormUser::Choose(std::string_view option) {
  MoveTo(option);
  Press(keys::kEnter);
}

void FormUser::Enter(std::string_view option, std::string_view typed) {
  Choose(option);
  const bool is_string = machine_.Display().CursorVisible();
  Press(std::string(is_string ? UINT8_MAX : 0, keys::kBackspace.front()) + std::string(typed) + keys::kEnter);
}

void FormUser::Pick(std::string_view option, std::string_view entry) {
  Choose(option);
  const auto selected = [&] { return SelectedEntry(machine_.Display()); };
  std::string to_the_top;
  for (int step = 0; step < kMostSteps; ++step) to_the_top += keys::kUp;
  Press(to_the_top);
  PressUntil(keys::kDown, entry, selected);
  Press(keys::kEnter);
}

}  // namespace lumvo::tests
