// What the build makes of a *.texts file: its string packages as `texts`, and a typed constant for each text.
#pragma once

#include "base/hii/package_list.h"
#include "base/print/text_builder.h"

namespace lumvo::inline base {

class TextTable {
 public:
  explicit constexpr TextTable(Bytes packages) : packages_(packages) {}

  // The build's own tables: their packages lie in a whole package list, with its header and end package, whose
  // name alone Register fills in.
  static constexpr TextTable InWholeList(MutableBytes list) {
    return TextTable(list.subspan(sizeof(EFI_HII_PACKAGE_LIST_HEADER),
                                  list.size() - sizeof(EFI_HII_PACKAGE_LIST_HEADER) - sizeof(EFI_HII_PACKAGE_HEADER)),
                     list);
  }

  // The same texts, for a list of its own: a form of each card, say. The list they lie in may be shared, since the
  // database takes a copy at once.
  static constexpr TextTable SameTextsAs(const TextTable& other) {
    return TextTable(other.packages_, other.whole_list_);
  }

  // A string package for each language.
  Bytes Packages() const { return packages_; }

  // Registers the texts, behind any forms, as one package list; the constants then fetch from it.
  Result<void> Register(const EFI_GUID& list_guid, EFI_HANDLE device = nullptr, Bytes forms = {});
  void Unregister() { list_.RemoveHiiPackageList(); }

  EFI_HII_HANDLE Handle() const { return list_.Handle(); }

 private:
  constexpr TextTable(Bytes packages, MutableBytes whole_list) : packages_(packages), whole_list_(whole_list) {}

  Bytes packages_;
  MutableBytes whole_list_;
  HiiPackageList list_;
};

// Any text of any table. It converts to its id, for forms.
struct TextId {
  Result<String> Fetch(AsciiText language = {}) const { return FetchHiiString(table->Handle(), id, language); }
  constexpr operator EFI_STRING_ID() const { return id; }

  const TextTable* table = nullptr;
  EFI_STRING_ID id = 0;
};

// The arguments that a text takes as a format, a letter of ArgumentKind each.
template <size_t kSize>
struct MessageSignature {
  consteval MessageSignature(const char (&text)[kSize]) { std::copy_n(text, kSize, letters); }

  constexpr void operator()(auto visit) const {
    for (const char letter : AsciiText(letters)) visit(ArgumentKind{letter});
  }

  char letters[kSize];
};

// A text with its signature: "%s has %d" is a Message<"sd">.
template <MessageSignature kSignature>
struct Message : TextId {};

template <class... Arguments>
struct CheckedMessage : TextId {
  template <MessageSignature kSignature>
    requires(ArgumentsFit<Arguments...>(kSignature))
  constexpr CheckedMessage(Message<kSignature> message) : TextId(message) {}
};

// The parameter type of a function that takes a message and then `const Arguments&...`.
template <class... Arguments>
using MessageFor = CheckedMessage<std::type_identity_t<Arguments>...>;

Result<String> FormatMessageV(TextId message, FormatArguments arguments);

template <class... Arguments>
Result<String> FormatText(MessageFor<Arguments...> message, const Arguments&... arguments) {
  return FormatMessageV(message, {arguments...});
}

}  // namespace lumvo::inline base
