// Gives a program its arguments, streams and environment.
#include "shell/core/image_starter.h"

#include "shell/core/argument_vector.h"
#include "shell/core/console/core.texts.h"
#include "shell/core/line_runner.h"
#include "shell/core/state.h"
#include "shell/core/syntax/arguments.h"
#include "shell/core/syntax/scanner.h"
#include "shell/lib/collation.h"
#include "shell/lib/environment.h"
#include "shell/lib/images.h"
#include "shell/lib/print.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::core {
namespace {

class ReplacedEnvironment {
 public:
  ReplacedEnvironment() = default;
  ReplacedEnvironment(const ReplacedEnvironment&) = delete;
  ~ReplacedEnvironment() {
    if (saved_) Ignore(ReplaceEnvironment(*saved_));
  }

  Result<void> Apply(EnvironmentStrings strings) {
    if (strings == nullptr) return {};
    saved_ = TRY(LoadEnvironmentList());
    return ApplyEnvironmentStrings(strings);
  }

 private:
  std::optional<EnvironmentList> saved_;
};

// The first is the image's own path, where it has one, whatever was typed.
Result<Vector<String>> ArgumentsOfImage(DevicePathView path, Text command_line) {
  Vector<String> arguments = TRY(BuildArgumentVector(command_line));
  Result<String> file = GetFilePathFromDevicePathService(path);
  if (file.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  if (file && arguments.empty()) TRY(arguments.Resize(1));
  if (file) arguments.front() = std::move(*file);
  return arguments;
}

bool RunsInPlace() {
  if (!state.no_nest) return false;
  const Result<StoredText> no_nesting = ReadStoredText(u"nonesting", kShellEnvironmentGuid);
  return no_nesting && EqualsNoCase(no_nesting->text, u"True");
}

}  // namespace

Result<ProgramEnd> StartShellImage(EFI_HANDLE parent, DevicePathView path, Text command_line,
                                   EnvironmentStrings environment) {
  const String options = TRY(WithPlainHashes(command_line));
  LoadedImage image = TRY(LoadedImage::Load(parent, path));
  EFI_LOADED_IMAGE_PROTOCOL* loaded = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image.Handle()));
  if (loaded->ImageCodeType != EfiLoaderCode) {
    return ProgramEnd{Fail(EFI_UNSUPPORTED, kNotAnApplication)};
  }
  loaded->LoadOptions = options.CString();
  loaded->LoadOptionsSize = static_cast<uint32_t>(WideStrByteSize(options));

  ReplacedEnvironment replaced;
  TRY(replaced.Apply(environment));
  EFI_SHELL_PARAMETERS_PROTOCOL parameters = OwnParameters();
  ArgumentVector vector(parameters);
  TRY(vector.Set(TRY(ArgumentsOfImage(path, options))));
  const InstalledProtocols installed = TRY(InstalledProtocols::Install(image.Handle(), {&parameters}));
  return ProgramEnd{image.Start()};
}

Result<void> ExecuteService(const EFI_HANDLE* parent, Text command_line, EnvironmentStrings environment,
                            EFI_STATUS* status_code) {
  EFI_STATUS unwanted = EFI_SUCCESS;
  EFI_STATUS& status = status_code != nullptr ? *status_code : unwanted;
  status = EFI_SUCCESS;
  if (RunsInPlace()) {
    ReplacedEnvironment replaced;
    TRY(replaced.Apply(environment));
    const LineOutcome outcome = RunCommandLine(command_line);
    status = outcome.command;
    return outcome.line;
  }
  if (parent == nullptr) return EFI_INVALID_PARAMETER;
  const DevicePath shell = TRY(DevicePathOfImage(*TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))));
  status =
      TRY(StartShellImage(*parent, shell, TRY(String::Join({u"Shell.efi -exit ", command_line})), environment)).status;
  return {};
}

}  // namespace lumvo::shell::core
