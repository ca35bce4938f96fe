// dh: shows handles with their protocols, and translates between the names and the GUIDs of protocols.
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "shell/commands/driver/arguments.h"
#include "shell/commands/driver/commands.h"
#include "shell/commands/driver/driver_model_view.h"
#include "shell/lib/break.h"
#include "shell/lib/collation.h"
#include "shell/lib/inspector/guid_names.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr CommandFlagEntry kFlags[] = {
    {u"-p", CommandFlagKind::kValue}, {u"-d"}, {u"-v"}, {u"-verbose"}, {u"-sfo"}, kLanguageFlag};

enum class Detail : uint8_t { kNames, kShortDumps, kVerbose };

Result<String> HandleProtocolsText(EFI_HANDLE handle, AsciiText language, Text separator, Detail detail) {
  const bool verbose = detail == Detail::kVerbose;
  TextBuilder text;
  for (const EFI_GUID* protocol : TRY(ProtocolsOn(handle))) {
    const Result<String> name = NameOfGuid(*protocol, language);
    name ? text.AppendFormat(u"%%H%s%%N", *name) : text.AppendFormat(u"%%H%g%%N", *protocol);
    if (const Result<void*> interface = ProtocolOn(handle, *protocol); verbose && interface)
      text.AppendFormat(u"(%%H%p%%N)", *interface);
    if (const auto dump = detail == Detail::kNames ? EFI_NOT_FOUND : DumpProtocolInfo(handle, *protocol, verbose)) {
      verbose ? text.Append(separator).Append(*dump) : text.AppendFormat(u"(%s)", *dump);
    }
    text.Append(separator);
  }
  return text.Finish();
}

Result<void> PrintHandleDetails(const Invocation& call, EFI_HANDLE handle, AsciiText language, bool one_of_several) {
  const size_t number = HandleToIndex(handle);
  if (call.HasFlag(u"-sfo")) {
    const String names = TRY(HandleProtocolsText(handle, language, u";", Detail::kNames));
    Print(kHandleRecord, one_of_several ? Text(u"HandlesInfo") : Text(u"HandleInfo"), u"DriverName", u"ControllerName",
          number, u"DevPath", names);
    return {};
  }
  const Detail detail = call.HasFlag(u"-v") || call.HasFlag(u"-verbose") ? Detail::kVerbose : Detail::kShortDumps;
  if (detail == Detail::kVerbose && !one_of_several) {
    Print(kVerboseHandle, number, handle, TRY(HandleProtocolsText(handle, language, u"\r\n", detail)));
  } else {
    Print(one_of_several ? kListedHandle : kSingleHandle, number,
          TRY(HandleProtocolsText(handle, language, u" ", detail)));
  }
  if (call.HasFlag(u"-d")) PrintDriverModelView(handle, language);
  return {};
}

void PrintHeading(const EFI_GUID* protocol, AsciiText language) {
  if (protocol == nullptr) return Print(kHandlesHeading);
  const Result<String> name = NameOfGuid(*protocol, language);
  name ? Print(kHandlesByNameHeading, *name) : Print(kHandlesByGuidHeading, *protocol);
}

// Null stands for all handles.
Result<void> PrintHandlesWithProtocol(const Invocation& call, const EFI_GUID* protocol, AsciiText language) {
  if (!call.HasFlag(u"-sfo")) PrintHeading(protocol, language);
  for (const EFI_HANDLE handle : TRY(ListHandlesByProtocol(protocol))) {
    TRY(PrintHandleDetails(call, handle, language, true));
    TRY(CheckBreak());
  }
  return {};
}

Result<EFI_GUID> ParseProtocolGuidArgument(Text text) {
  return text.size() == kGuidTextLength ? ParseGuidText(text) : EFI_UNSUPPORTED;
}

Result<EFI_GUID> FindProtocol(Text text, AsciiText language) {
  if (const Result<EFI_GUID> guid = ParseProtocolGuidArgument(text)) return guid;
  const Result<EFI_GUID> guid = GuidOfName(text, language);
  return guid ? guid : Fail(EFI_NOT_FOUND, kUnknownProtocolName, text);
}

void PrintDecodedGuid(const EFI_GUID& guid, AsciiText language) {
  const Result<String> name = NameOfGuid(guid, language);
  name ? Print(kDecodedGuid, *name, guid) : Print(kUnknownProtocolGuid, guid);
}

Result<void> Decode(std::optional<Text> protocol, AsciiText language) {
  if (!protocol) {
    for (const EFI_GUID& guid : TRY(ListKnownGuids())) {
      TRY(CheckBreak());
      PrintDecodedGuid(guid, language);
    }
  } else if (const Result<EFI_GUID> guid = FindProtocol(*protocol, language)) {
    ParseProtocolGuidArgument(*protocol) ? PrintDecodedGuid(*guid, language) : Print(kDecodedGuid, *protocol, *guid);
  }
  return {};
}

Result<void> DhCommandHandler(const Invocation& call) {
  AsciiString language = TRY(ReadLanguage(call));
  if (language.empty()) TRY(language.Assign("en-us"));
  const bool decode = EqualsNoCase(call.GetPositionalValue(1).value_or(u""), u"decode");
  if (!decode && !call.Arguments().empty()) {
    return call.HasFlag(u"-p") ? call.TooManyArguments()
                               : PrintHandleDetails(call, TRY(ReadHandle(call)), language, false);
  }
  const std::optional<TerminatedText> protocol = call.GetFlagValue(u"-p");
  if (!protocol && call.HasFlag(u"-p")) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, u"-p");
  if (decode) return Decode(protocol, language);
  if (!protocol) return PrintHandlesWithProtocol(call, nullptr, language);
  const EFI_GUID guid = TRY(FindProtocol(*protocol, language));
  return PrintHandlesWithProtocol(call, &guid, language);
}

}  // namespace

constinit const Command kDhCommand{u"dh", DhCommandHandler, kDhManual, kFlags, AtMost(1)};

}  // namespace lumvo::shell::commands::driver
