// Reads a text table.
#include "tools/text_table/table.h"

#include <algorithm>
#include <charconv>
#include <ranges>
#include <stdexcept>
#include <utility>

#include "base/print/conversion.h"
#include "tools/common/files.h"

namespace lumvo::tools::text_table {
namespace {

std::u16string ReadUtf8File(const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = ReadFile(file);
  return std::filesystem::path(std::u8string(bytes.begin(), bytes.end())).u16string();
}

std::string SignatureOf(const std::u16string& format) {
  std::string signature;
  ForEachArgumentKind(format.c_str(), [&signature](ArgumentKind kind) { signature += static_cast<char>(kind); });
  return signature;
}

class Parser {
 public:
  explicit Parser(const std::filesystem::path& file) : file_(file), source_(ReadUtf8File(file)) {}

  Table Parse() {
    while (Peek() != 0) ParseStatement();
    Require(!table_.cpp_namespace.empty() && !table_.languages.empty(), "a namespace and a language are needed");
    return table_;
  }

 private:
  void Require(bool condition, const std::string& complaint) const {
    if (condition) return;
    const auto line = 1 + std::ranges::count(source_.substr(0, position_), u'\n');
    throw std::runtime_error(file_.string() + ":" + std::to_string(line) + ": " + complaint);
  }

  char16_t Current() const { return position_ < source_.size() ? source_[position_] : 0; }
  bool AtSpace() const { return std::u16string_view(u" \t\r\n").contains(Current()); }

  // The first character of the next word or text.
  char16_t Peek() {
    for (bool comment = false; Current() != 0; ++position_) {
      comment = Current() == u'#' || (comment && Current() != u'\n');
      if (!comment && !AtSpace()) break;
    }
    return Current();
  }

  std::string ReadWord() {
    std::string word;
    for (Peek(); Current() != 0 && !AtSpace(); ++position_) word += static_cast<char>(Current());
    return word;
  }

  bool AcceptWord(const std::string& word) {
    const size_t start = position_;
    if (ReadWord() == word) return true;
    position_ = start;
    return false;
  }

  uint16_t ToNumber(std::string_view digits, int radix) const {
    uint16_t number = 0;
    const auto [end, error] = std::from_chars(digits.begin(), digits.end(), number, radix);
    Require(error == std::errc() && end == digits.end(), "'" + std::string(digits) + "' is not a 16-bit number");
    return number;
  }

  char16_t ReadEscape() {
    constexpr std::u16string_view kLetters = u"rntb\"\\";
    constexpr std::u16string_view kMeanings = u"\r\n\t\b\"\\";
    constexpr size_t kCodeDigits = 4;
    const char16_t letter = Current();
    Require(letter == u'u' || kLetters.contains(letter), "unknown escape");
    ++position_;
    if (letter != u'u') return kMeanings[kLetters.find(letter)];
    const std::u16string digits = source_.substr(std::exchange(position_, position_ + kCodeDigits), kCodeDigits);
    return ToNumber(std::string(digits.begin(), digits.end()), 16);
  }

  std::u16string ReadText() {
    Require(Peek() == u'"', "a quoted text is expected");
    std::u16string text;
    while (Peek() == u'"') {
      for (++position_; Current() != u'"';) {
        Require(Current() != 0 && Current() != u'\n', "the closing quote is missing");
        const char16_t c = source_[position_++];
        text += c == u'\\' ? ReadEscape() : c;
      }
      ++position_;
    }
    return text;
  }

  std::u16string ReadIncludedFile() {
    table_.included_files.push_back(file_.parent_path() / ReadText());
    std::u16string text;
    for (const char16_t c : ReadUtf8File(table_.included_files.back()))
      text += c == u'\n' ? u"\r\n" : std::u16string{c};
    return text;
  }

  void ParseStatement() {
    if (AcceptWord("namespace")) {
      table_.cpp_namespace = ReadWord();
    } else if (AcceptWord("table")) {
      table_.variable = ReadWord();
    } else if (AcceptWord("language")) {
      table_.languages.push_back({ReadWord(), ReadText()});
    } else {
      ParseEntry();
    }
  }

  void ParseEntry() {
    const std::string number = ReadWord();
    const uint16_t id = number.starts_with("0x") ? ToNumber(number.substr(2), 16) : ToNumber(number, 10);
    Require(id != 0 && !table_.entries.contains(id), "id " + number + " is not free");
    Entry& entry = table_.entries[id];
    entry.name = ReadWord();
    Require(!table_.languages.empty() && AcceptWord(table_.languages.front().tag), "the first language is expected");
    entry.signature = ParseTranslation(entry, table_.languages.front());
    for (const Language& language : table_.languages | std::views::drop(1)) {
      if (!AcceptWord(language.tag)) continue;
      Require(ParseTranslation(entry, language) == entry.signature, "the languages take different arguments");
    }
  }

  // Gives the text's signature.
  std::string ParseTranslation(Entry& entry, const Language& language) {
    const bool included = AcceptWord("file");
    const std::u16string& text = entry.text_by_language[language.tag] = included ? ReadIncludedFile() : ReadText();
    return included ? "" : SignatureOf(text);
  }

  std::filesystem::path file_;
  std::u16string source_;
  size_t position_ = 0;
  Table table_;
};

}  // namespace

Table ReadTable(const std::filesystem::path& file) { return Parser(file).Parse(); }

}  // namespace lumvo::tools::text_table
