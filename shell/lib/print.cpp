// Formats text, and turns its colour escapes into console attributes.
#include "shell/lib/print.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr size_t kPrintLimit = 7999;
constexpr Text kColourLetters = u"NEHBV";

// Sets the colours of one print, and ends in the one that it began in.
class Colours {
 public:
  Colours() = default;
  Colours(const Colours&) = delete;
  ~Colours() { Set(normal_); }

  void Choose(CHAR16 letter) {
    switch (letter) {
      case u'E': return SetForeground(EFI_YELLOW);
      case u'H': return SetForeground(EFI_WHITE);
      case u'B': return SetForeground(EFI_LIGHTBLUE);
      case u'V': return SetForeground(EFI_LIGHTGREEN);
      default: return Set(normal_);
    }
  }

 private:
  static size_t Current() { return static_cast<size_t>(ConOut().Mode->Attribute); }
  static void Set(size_t attribute) {
    if (attribute != Current()) Ignore(ConOut().SetAttribute(&ConOut(), attribute));
  }
  void SetForeground(size_t colour) const { Set((normal_ & EFI_BACKGROUND_LIGHTGRAY) | colour); }

  size_t normal_ = Current();
};

// Calls visit(position) for the '%' of each colour escape in a format.
void ForEachEscape(TerminatedText format, auto visit) {
  for (size_t position = format.find(u'%'); position != Text::npos; position = format.find(u'%', position + 2)) {
    if (kColourLetters.contains(CharAt(format, position + 1))) visit(position);
  }
}

// The engine would drop the '%' of an escape, so it gets two.
Result<String> FormatKeepingEscapes(TerminatedText format, FormatArguments arguments) {
  TextBuilder doubled;
  size_t copied = 0;
  ForEachEscape(format, [&](size_t position) {
    doubled.Append(format.substr(copied, position + 1 - copied));
    copied = position;
  });
  const String protected_format = TRY(doubled.Append(format.substr(copied)).Finish());

  String text;
  TRY(text.Resize(std::min(FormattedLengthV(protected_format, arguments), kPrintLimit)));
  if (!text.empty()) FormatWideV({text.data(), text.size() + 1}, protected_format, arguments);
  return text;
}

void WriteColoured(Text text) {
  Colours colours;
  for (size_t percent = text.find(u'%'); percent != Text::npos; percent = text.find(u'%')) {
    const bool escaped = percent > 0 && text[percent - 1] == u'^';
    const bool is_colour = !escaped && kColourLetters.contains(CharAt(text, percent + 1));
    Ignore(WriteToStdOut(text.substr(0, percent)));
    if (const CursorPosition cursor = QueryCursor(); escaped && cursor.column > 0) {
      MoveCursorTo({cursor.column - 1, cursor.row});
    }
    if (is_colour) {
      colours.Choose(text[percent + 1]);
    } else {
      Ignore(WriteToStdOut(u"%"));
    }
    text.remove_prefix(percent + (is_colour ? 2 : 1));
  }
  Ignore(WriteToStdOut(text));
}

// The engine leaves an escape's letter in the text, just behind what the format makes up to there.
void WriteVerbatim(Text text, TerminatedText format, FormatArguments arguments) {
  Colours colours;
  size_t written = 0;
  ForEachEscape(format, [&](size_t position) {
    const size_t letter = FormattedLengthV(format.substr(0, position), arguments);
    if (letter < written || letter >= text.size()) return;
    Ignore(WriteToStdOut(text.substr(written, letter - written)));
    colours.Choose(text[letter]);
    written = letter + 1;
  });
  Ignore(WriteToStdOut(text.substr(written)));
}

}  // namespace

void PrintWithColourCodes(TerminatedText format, FormatArguments arguments, ArgumentText argument_text) {
  if (argument_text == ArgumentText::kColoured) {
    if (const Result<String> text = FormatKeepingEscapes(format, arguments)) WriteColoured(*text);
  } else if (const Result<String> text = TextBuilder().AppendFormatV(format, arguments).Finish()) {
    WriteVerbatim(*text, format, arguments);
  }
}

void PrintWithColourCodes(TextId message, FormatArguments arguments, ArgumentText argument_text) {
  if (const Result<String> format = message.Fetch()) PrintWithColourCodes(*format, arguments, argument_text);
}

}  // namespace lumvo::shell::inline lib
