// Asks the card's network boot child for a file through its load-file protocol, as the boot manager would, and prints
// what came:
//   loadfile.efi [-credentials TEXT] [-start] URL
// the size query's answer, then the file's size and CRC-32, and with -start the image started. With -credentials,
// a callback on the child answers the server's request for them with TEXT and counts what it is told.
#include "base/device_path/device_path.h"
#include "base/device_path/handles.h"
#include "base/memory/crc32.h"
#include "base/print/console.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/http_boot_callback.h"
#include "uefi/protocol/load_file.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo {
namespace {

constexpr size_t kCredentialLimit = 255;

struct Arguments {
  Text credentials;
  bool start = false;
  Text url;
};

Result<Arguments> ReadArguments() {
  const auto image = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()));
  if (image->LoadOptions == nullptr) return EFI_INVALID_PARAMETER;
  Text line = BoundedText(static_cast<const CHAR16*>(image->LoadOptions), image->LoadOptionsSize / sizeof(CHAR16));
  Vector<Text> words;
  while (!line.empty()) {
    const Text word = TakeField(line, u' ');
    if (!word.empty() && word.front() != 0) TRY(words.Append(word));
  }
  Arguments arguments;
  for (size_t index = 1; index < words.size(); ++index) {
    if (words[index] == u"-start") {
      arguments.start = true;
    } else if (words[index] == u"-credentials" && index + 1 < words.size()) {
      arguments.credentials = words[++index];
    } else {
      arguments.url = words[index];
    }
  }
  if (arguments.url.empty() || arguments.credentials.size() > kCredentialLimit) return EFI_INVALID_PARAMETER;
  return arguments;
}

// Gives the credentials when asked, and counts the requests and answers that pass.
class Callback : public Implements<Callback, EFI_HTTP_BOOT_CALLBACK_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "LFcb"_signature;
  explicit Callback(Text credentials) : Implements({Method<&Callback::Tell>}), credentials_(credentials) {}

  EFI_STATUS Tell(EFI_HTTP_BOOT_CALLBACK_DATA_TYPE type, BOOLEAN /*received*/, uint32_t length, void* data) {
    switch (type) {
      case HttpBootHttpRequest: ++requests_; break;
      case HttpBootHttpResponse: ++responses_; break;
      case HttpBootHttpAuthInfo: {
        if (data == nullptr || length < credentials_.size()) return EFI_BUFFER_TOO_SMALL;
        auto* text = static_cast<char*>(data);
        for (size_t index = 0; index < credentials_.size(); ++index)
          text[index] = static_cast<char>(credentials_[index]);
        ++asked_;
        break;
      }
      default: break;
    }
    return EFI_SUCCESS;
  }
  void Print() const {
    PrintToConsole(u"callback: %d requests, %d responses, asked %d\r\n", requests_, responses_, asked_);
  }

 private:
  Text credentials_;
  int requests_ = 0;
  int responses_ = 0;
  int asked_ = 0;
};

// The first load-file handle whose path ends in a URI node, which network boot children have.
Result<EFI_HANDLE> FindBootChild() {
  for (EFI_HANDLE handle : TRY(HandlesWith(EFI_LOAD_FILE_PROTOCOL::kGuid))) {
    const auto path = DevicePathOfHandle(handle);
    if (path && !path->empty() && path->Last().Is(MESSAGING_DEVICE_PATH, MSG_URI_DP)) return handle;
  }
  return EFI_NOT_FOUND;
}

// The child's path with the URL in its URI node.
Result<DevicePath> PathWithUrl(EFI_HANDLE child, Text url) {
  const DevicePathView path = TRY(DevicePathOfHandle(child));
  Vector<char> text;
  for (const CHAR16 unit : url) TRY(text.Append(static_cast<char>(unit)));
  TRY(text.Append('\0'));
  DevicePathBuilder builder;
  for (const DevicePathNode node : path) {
    if (!node.Is(MESSAGING_DEVICE_PATH, MSG_URI_DP)) builder.Append(node);
  }
  builder.AppendNode(URI_DEVICE_PATH{}, BytesAt(text.data(), text.size()));
  return builder.Finish();
}

Result<void> Run(const Arguments& arguments) {
  const EFI_HANDLE child = TRY(FindBootChild());
  auto& loader = *TRY(ProtocolOn<EFI_LOAD_FILE_PROTOCOL>(child));
  const DevicePath path = TRY(PathWithUrl(child, arguments.url));
  Callback callback(arguments.credentials);
  InstalledProtocols installed;
  if (!arguments.credentials.empty()) installed = TRY(InstalledProtocols::Install(child, {callback.Interface()}));

  size_t size = 0;
  const EFI_STATUS query = loader.LoadFile(&loader, path.Raw(), true, &size, nullptr);
  PrintToConsole(u"size query: %r, %ld bytes\r\n", query, size);
  if (query != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(query) ? query : EFI_PROTOCOL_ERROR;
  Buffer file = TRY(Buffer::OfSize(size));
  TRY(loader.LoadFile(&loader, path.Raw(), true, &size, file.data()));
  // The size goes out before the sum is taken, so that a watch on the line times the download alone.
  PrintToConsole(u"file %ld bytes", size);
  PrintToConsole(u" crc32 %08x\r\n", Crc32(Bytes(file).first(size)));
  if (!arguments.credentials.empty()) {
    callback.Print();
    TRY(installed.Uninstall());
  }
  if (!arguments.start) return {};
  EFI_HANDLE image = nullptr;
  TRY(BootServices().LoadImage(false, ImageHandle(), path.Raw(), file.data(), size, &image));
  return BootServices().StartImage(image, nullptr, nullptr);
}

}  // namespace

EFI_STATUS Main() {
  const auto arguments = ReadArguments();
  const Result<void> outcome = arguments ? Run(*arguments) : Result<void>(arguments.error());
  PrintToConsole(u"probe: %r\r\n", outcome.Status());
  return outcome.Status();
}

}  // namespace lumvo
