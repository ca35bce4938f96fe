// The frame of everything that has setup forms: its registration and its configuration access. A form driver's life
// is one pair, Register and Unregister (or the destructor), and a driver adds to it only through OnRegister,
// OnFirstRead and OnUnregister.
//
//   class Page : public FormDriver {
//    public:
//     constexpr Page() : FormDriver(texts, {.list_guid = kFormsGuid, .path_guid = kPathGuid}) {}
//    private:
//     void BuildForms(IfrOpcodeStream& forms) override { forms.AppendFormSet(...); }
//     Result<void> OnQuestion(QuestionEvent event) override { ... }
//   };
//   TRY(page.Register());
#pragma once

#include "base/containers/function_view.h"
#include "base/device_path/device_path.h"
#include "base/hii/config_routing.h"
#include "base/hii/opcode_stream.h"
#include "base/hii/text_table.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "uefi/lumvo/deferred_forms.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::inline base {

struct FormRegistration {
  EFI_GUID list_guid;
  EFI_GUID path_guid;  // Of the vendor node that is the driver's device path.
  // The forms too wait for the first reader: the list holds only the texts until then. For forms registered at every
  // boot, which only a user in setup or a configuration reader ever opens.
  bool forms_wait_for_reader = false;
};

struct QuestionEvent {
  EFI_BROWSER_ACTION action;
  EFI_QUESTION_ID question;
  uint8_t type;
  EFI_IFR_TYPE_VALUE& value;
  EFI_BROWSER_ACTION_REQUEST& request;
};

// Has no settings of its own; those in variable stores are read and written without it.
class FormDriver : public Implements<FormDriver, EFI_HII_CONFIG_ACCESS_PROTOCOL, DeferredFormsProtocol> {
 public:
  static constexpr uint64_t kSignature = "FORM"_signature;

  // Installs the device path and the configuration access on the handle (a new one if it is null), registers the
  // forms with the texts, and adds what OnRegister does: all or nothing. The device path is the vendor node of the
  // registration, behind the parent's path when the forms belong to a device.
  Result<void> Register(EFI_HANDLE handle = nullptr, DevicePathView parent = {});

  // Takes away what OnUnregister does, then the forms and the protocols; the destructor does this too. If a user of
  // the protocols refuses to let go, they and the forms stay.
  Result<void> Unregister();

  EFI_HANDLE driver_handle() const { return protocols_.Handle(); }
  EFI_HII_HANDLE hii_handle() const { return protocols_ ? texts_.Handle() : nullptr; }
  // Whether OnFirstRead has added its part: until then, what it builds need not be kept up to date.
  bool HasBeenRead() const { return read_; }

  // Has the browser show one of the driver's form sets until the user leaves it. The form 0 is the first.
  Result<EFI_BROWSER_ACTION_REQUEST> SendForm(const EFI_GUID& form_set, EFI_FORM_ID form = 0);

 protected:
  constexpr FormDriver(TextTable& texts, const FormRegistration& registration)
      : Implements({.ExtractConfig = Method<&FormDriver::Extract>,
                    .RouteConfig = Method<&FormDriver::Route>,
                    .Callback = Method<&FormDriver::Callback>},
                   {.Complete = Method<&FormDriver::CompleteForms>}),
        texts_(texts),
        registration_(registration) {}
  ~FormDriver();

  virtual void BuildForms(IfrOpcodeStream& forms) = 0;

  // What the driver adds once its forms are registered; a failure unregisters them again.
  virtual Result<void> OnRegister() { return {}; }
  // What the list holds that only its readers need, which a boot that never shows the forms need not build: added
  // before anyone first reads the list, the driver's own callbacks and configuration access included. A failure is
  // that reader's, and the next one asks again.
  virtual Result<void> OnFirstRead() { return {}; }
  // What it takes away before its forms go. Not called by the destructor, when the driver's own members are gone.
  virtual void OnUnregister() {}

  // EFI_UNSUPPORTED for what is of no interest. Any other failure of EFI_BROWSER_ACTION_CHANGING refuses the change.
  virtual Result<void> OnQuestion(QuestionEvent event) = 0;

  virtual Result<void> ExtractConfig(const CHAR16* request, const CHAR16*& progress, CHAR16*& results);
  virtual Result<void> RouteConfig(TerminatedText configuration, const CHAR16*& progress);

  // What every reader is given first: the forms that waited, then OnFirstRead, once. For a driver that fills its
  // labels itself before it shows them.
  Result<void> CompleteForms();

  // ExtractConfig of a buffer store of the driver's handle: all of its bytes for no request or one without
  // elements, else the elements asked for; EFI_NOT_FOUND for a request of another store. The bytes are read only
  // once the request is known to be for the store.
  Result<void> ExtractStoreConfig(const EFI_GUID& guid, Text name, const CHAR16* request,
                                  FunctionView<Result<Buffer>()> read_store, const CHAR16*& progress,
                                  CHAR16*& results) const;

 private:
  Result<void> AddWaitingForms();
  Result<void> Extract(const CHAR16* request, const CHAR16*& progress, CHAR16*& results);
  Result<void> Route(TerminatedText configuration, const CHAR16*& progress);
  Result<void> Callback(EFI_BROWSER_ACTION action, EFI_QUESTION_ID question, uint8_t type, EFI_IFR_TYPE_VALUE* value,
                        EFI_BROWSER_ACTION_REQUEST* request);

  // The path of a driver without a parent: its vendor node and the end, kept here rather than built.
  struct [[gnu::packed]] VendorPath {
    VENDOR_DEVICE_PATH vendor;
    EFI_DEVICE_PATH_PROTOCOL end;
  };

  TextTable& texts_;
  FormRegistration registration_;
  DevicePath path_;  // Behind a parent's path.
  VendorPath own_path_{};
  InstalledProtocols protocols_;
  bool read_ = false;           // OnFirstRead has added its part.
  bool forms_in_list_ = false;  // The list holds the forms package.
};

struct BufferStore {
  EFI_VARSTORE_ID id;
  EFI_GUID guid;
  TerminatedText name;
};

// The part of BufferFormDriver that does not depend on the record.
class BufferStoreAccess : public FormDriver {
 protected:
  constexpr BufferStoreAccess(TextTable& texts, const FormRegistration& registration, const BufferStore& store,
                              size_t size)
      : FormDriver(texts, registration), store_(store), size_(size) {}
  ~BufferStoreAccess() = default;

  // In the form set, before its forms.
  void DeclareStore(IfrOpcodeStream& forms) const {
    forms.AppendBufferStore(store_.id, store_.guid, store_.name, size_);
  }
  QuestionField Field(size_t offset) const { return {store_.id, offset}; }

  // While saving: tells the caller which field a failure is about.
  void BlameField(size_t offset) { blamed_ = offset; }

  Result<void> ExchangeWithBrowser(BrowserExchange direction, MutableBytes settings) const {
    return ExchangeBrowserData(direction, store_.guid, store_.name, settings);
  }

 private:
  virtual Result<Buffer> LoadBytes() = 0;
  virtual Result<void> SaveBytes(Bytes settings) = 0;

  Result<void> ExtractConfig(const CHAR16* request, const CHAR16*& progress, CHAR16*& results) final;
  Result<void> RouteConfig(TerminatedText configuration, const CHAR16*& progress) final;

  BufferStore store_;
  size_t size_;
  std::optional<size_t> blamed_;
};

// Keeps its settings in a record that is the form set's buffer store.
template <PlainData Settings>
class BufferFormDriver : public BufferStoreAccess {
 protected:
  constexpr BufferFormDriver(TextTable& texts, const FormRegistration& registration, const BufferStore& store)
      : BufferStoreAccess(texts, registration, store, sizeof(Settings)) {}
  ~BufferFormDriver() = default;

  // What is in force, never what is being edited.
  virtual Result<Settings> LoadSettings() = 0;
  virtual Result<void> SaveSettings(const Settings& settings) = 0;

  // What is being edited, for use in OnQuestion.
  Result<Settings> ReadEditedSettings() const {
    Settings settings{};
    TRY(ExchangeWithBrowser(BrowserExchange::kRead, MutableBytesOf(settings)));
    return settings;
  }
  Result<void> WriteEditedSettings(Settings settings) const {
    return ExchangeWithBrowser(BrowserExchange::kWrite, MutableBytesOf(settings));
  }

 private:
  Result<Buffer> LoadBytes() final {
    const Settings settings = TRY(LoadSettings());
    return Buffer::CopyOf(BytesOf(settings));
  }
  Result<void> SaveBytes(Bytes settings) final { return SaveSettings(Load<Settings>(settings)); }
};

}  // namespace lumvo::inline base
