// The platform settings page: the preference that it stores, the modes that it offers, and what the next boot makes
// of them.
#include <sstream>

#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/hii/registered_forms.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "drivers/graphics_preference/platform_config.h"
#include "pcd/client.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/hii_config_routing.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::tests {
namespace {

using namespace drivers::graphics_preference;

// A graphics output that only tells its modes.
class FakeOutput {
 public:
  // The protocol points at mode_ and installed_ points back at this object, so it must stay at its
  // address; the fixture builds it in place for that reason.
  explicit FakeOutput(std::vector<PlatformConfigRecord> modes) : modes_(std::move(modes)) {
    mode_.MaxMode = static_cast<uint32_t>(modes_.size());
    installed_.protocol.Mode = &mode_;
    installed_.protocol.QueryMode = QueryMode;
    installed_.owner = this;
  }

  void Install() { protocols_ = Must(InstalledProtocols::Install(nullptr, {&installed_.protocol})); }

  // The default matches no mode, so every mode answers until a test picks one to fail.
  uint32_t failing_mode = UINT32_MAX;

 private:
  // The protocol must stay the first member: QueryMode gets only a pointer to it and casts that
  // back to the whole struct to find the owner.
  struct Installed {
    EFI_GRAPHICS_OUTPUT_PROTOCOL protocol{};
    FakeOutput* owner = nullptr;
  };

  // The information comes from pool memory and belongs to the caller, as UEFI defines for this
  // call.
  static EFI_STATUS QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t number, size_t* size,
                              EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** information) {
    const FakeOutput& output = *reinterpret_cast<Installed*>(self)->owner;
    if (number >= output.modes_.size() || number == output.failing_mode) return EFI_DEVICE_ERROR;
    *size = sizeof(**information);
    *information = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(PoolAlloc(*size));
    **information = {.HorizontalResolution = output.modes_[number].horizontal_resolution,
                     .VerticalResolution = output.modes_[number].vertical_resolution};
    return EFI_SUCCESS;
  }

  std::vector<PlatformConfigRecord> modes_;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode_{};
  Installed installed_;
  // Declared last and so destroyed first, while the protocol and the modes behind it still exist.
  InstalledProtocols protocols_;
};

// 800x600 appears as mode 1 and as mode 3, two choices with the same size.
const std::vector<PlatformConfigRecord> kModes = {{640, 480}, {800, 600}, {1024, 768}, {800, 600}};

class GraphicsPreference : public testing::Test {
 protected:
  // The output is installed before the image starts, so its modes are there from the beginning. A
  // test that needs another order does these steps itself.
  void Start(std::vector<PlatformConfigRecord> modes = kModes) {
    output_.emplace(std::move(modes));
    output_->Install();
    machine_.Launch("GraphicsPreferenceSetup");
  }

  EFI_HII_HANDLE List() const {
    for (const EFI_HII_HANDLE list : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
      const auto forms = Must(RegisteredForms::Of(list));
      if (forms.Find(PlatformConfigFormsGuid) != nullptr) return list;
    }
    ADD_FAILURE() << "the page is not registered";
    return nullptr;
  }

  void Open() {
    // The lambda is still running while the test works with the form, so it may hold the fixture
    // but no locals of this method.
    machine_.Launch([this] {
      const EFI_HII_HANDLE list = List();
      auto* browser = Must(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
      EXPECT_OK(browser->SendForm(browser, &list, 1, &PlatformConfigFormsGuid, 0, nullptr, nullptr));
    });
  }

  void Store(Blob value) {
    ASSERT_OK(WriteVariable(kPlatformConfigName, PlatformConfigFormsGuid, kPersistentVariable, value));
  }

  std::optional<Blob> Stored() {
    const auto stored = ReadVariableToPool(kPlatformConfigName, PlatformConfigFormsGuid);
    return stored ? std::optional(ToVector(*stored)) : std::nullopt;
  }

  // The row of the stored preference, which cannot be highlighted.
  std::string Current() const {
    std::istringstream screen(user_.Screen());
    for (std::string row; std::getline(screen, row);) {
      if (row.contains("Preferred Resolution at")) return row;
    }
    return {};
  }

  // A configuration string for the form's store, as the browser sends it.
  EFI_STATUS Route(std::u16string_view elements) {
    const EFI_HANDLE driver = Must(DriverOfPackageList(List()));
    // The header names the store by GUID, name and device path; the elements then say which bytes
    // of it to set. Routing directly reaches the driver's own checks, past what the page would
    // offer.
    const String header = Must(BuildConfigHeader(PlatformConfigFormsGuid, kMainFormStateName, ConfigPathOf(driver)));
    const std::u16string configuration = std::u16string(header.View()) + std::u16string(elements);
    auto* routing = Must(LocateProtocol<EFI_HII_CONFIG_ROUTING_PROTOCOL>());
    const CHAR16* progress = nullptr;
    return routing->RouteConfig(routing, configuration.c_str(), &progress);
  }

  // The image under test is not in the volume; it is launched by name, so that a test can store a
  // preference or install an output first.
  Machine machine_{{.volume = {"ConfigDatabaseService", "FormPresenter"}}};
  FormUser user_{machine_};
  // Destroyed before the machine in which its protocol is installed.
  std::optional<FakeOutput> output_;
};

constexpr std::string_view kNext = "Change Preferred";

TEST_F(GraphicsPreference, AChosenModeIsStoredAndTakesEffectAtTheNextBoot) {
  Start();
  EXPECT_EQ(pcd::ReadPcd(kPcdResolutionFromPreference), 0);
  Open();
  EXPECT_TRUE(Current().contains("Unset")) << user_.Screen();
  user_.Pick(kNext, "1024x768");
  user_.Choose("Commit Changes and Exit");
  // Width and height as 32-bit values, low byte first: 1024 is 0x0400 and 768 is 0x0300.
  EXPECT_EQ(Stored(), (Blob{0x00, 0x04, 0, 0, 0x00, 0x03, 0, 0}));

  // The variable outlives the restart, and the image reads it when it is launched again.
  machine_.Restart();
  Start();
  EXPECT_EQ(pcd::ReadPcd(kPcdConsoleHorizontalResolution), 1024U);
  EXPECT_EQ(pcd::ReadPcd(kPcdConsoleVerticalResolution), 768U);
  EXPECT_EQ(pcd::ReadPcd(kPcdResolutionFromPreference), 1);
  Open();
  EXPECT_TRUE(Current().contains("1024x768")) << user_.Screen();
  EXPECT_EQ(user_.Read(kNext), "Change Preferred <1024x768>");

  // Options carry mode numbers: the second 800x600 is a choice of its own, and is stored as the same size.
  user_.Pick(kNext, "800x600");
  user_.Choose("Discard Changes and Exit");
  // The pick of 800x600 was discarded, so the earlier choice is still stored.
  EXPECT_EQ(Stored(), (Blob{0x00, 0x04, 0, 0, 0x00, 0x03, 0, 0}));
}

TEST_F(GraphicsPreference, TheImageStaysWhileItsFormCannotGo) {
  Start();
  // The form is registered on the image's own handle.
  const EFI_HANDLE image = Must(DriverOfPackageList(List()));
  machine_.Launch([&] {
    void* held = nullptr;
    // Opened by driver and exclusively, the protocol cannot be uninstalled, so the image cannot
    // take its form down and has to refuse the unload.
    ASSERT_OK(BootServices().OpenProtocol(image, &EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid, &held, ImageHandle(), image,
                                          EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE));
    EXPECT_NE(BootServices().UnloadImage(image), EFI_SUCCESS);
    // The refused unload must leave the image loaded, or the second attempt below would have
    // nothing to unload.
    EXPECT_OK(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image));
    // Closing has to name the same agent and controller as the opening; after that the same unload
    // succeeds.
    ASSERT_OK(BootServices().CloseProtocol(image, &EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid, ImageHandle(), image));
    EXPECT_OK(BootServices().UnloadImage(image));
  });
}

TEST_F(GraphicsPreference, StoredValuesOfAnySizeAreReadAsFarAsTheyGo) {
  // Six bytes are too short for two 32-bit values and count as unset. Of twelve bytes the first
  // eight are used: 0x320 by 0x258 is 800x600. The size 257x257 is shown and passed on, but no
  // mode has it, so the question falls back to the first mode. The largest values are cut to 15
  // characters when shown.
  const struct {
    Blob stored;
    std::string shown;
    std::string chosen;
    bool in_database;
  } cases[] = {
      {{0x20, 0x03, 0, 0, 0x58, 0x02}, "Unset", "640x480", false},
      {{0x20, 0x03, 0, 0, 0x58, 0x02, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}, "800x600", "800x600", true},
      {{0x01, 0x01, 0, 0, 0x01, 0x01, 0, 0}, "257x257", "640x480", true},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "4294967295x4294", "640x480", true},
  };
  for (const auto& test : cases) {
    machine_.Restart();
    // The value has to be stored before the start, as the image passes the preference on at its
    // launch.
    Store(test.stored);
    Start();
    EXPECT_EQ(pcd::ReadPcd(kPcdResolutionFromPreference), test.in_database ? 1 : 0) << test.shown;
    Open();
    // The blanks on both sides make sure that the whole text matches, not a part of a longer one.
    EXPECT_TRUE(Current().contains("    " + test.shown + " ")) << user_.Screen();
    EXPECT_EQ(user_.Read(kNext), "Change Preferred <" + test.chosen + ">") << test.shown;
    user_.Choose("Discard Changes and Exit");
    // Opening the page and discarding leaves odd values as they were, surplus bytes included.
    EXPECT_EQ(Stored(), test.stored);
  }
}

// The page's forms wait for their first reader, so an output that a boot connects before then gives only its modes;
// the question is there all the same when the page is opened, and one built after that still gets none of its own.
TEST_F(GraphicsPreference, AnOutputThatArrivesBeforeThePageIsOpenedIsOfferedThere) {
  machine_.Launch("GraphicsPreferenceSetup");
  // The image is already running here, so it has to notice the output when it is installed.
  output_.emplace(kModes);
  output_->Install();
  Open();
  EXPECT_EQ(user_.Read(kNext), "Change Preferred <640x480>");
  user_.Pick(kNext, "1024x768");
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(Stored(), (Blob{0x00, 0x04, 0, 0, 0x00, 0x03, 0, 0}));

  FakeOutput second({{1280, 1024}});
  second.Install();
  Open();
  // The page keeps the modes of the first usable output and does not add those of a later one.
  EXPECT_FALSE(user_.Sees("1280x1024")) << user_.Screen();
  user_.Choose("Discard Changes and Exit");
}

TEST_F(GraphicsPreference, AnOutputThatCannotBeUsedIsPassedOverForTheNext) {
  output_.emplace(kModes);
  // One failing mode rules out the whole output, even though its other three modes would answer.
  output_->failing_mode = 2;
  output_->Install();
  machine_.Launch("GraphicsPreferenceSetup");
  Open();
  EXPECT_FALSE(user_.Sees(kNext)) << user_.Screen();
  user_.Choose("Discard Changes and Exit");
  // Without modes nothing can be committed, and nothing is written.
  EXPECT_EQ(Route(u"&OFFSET=0020&WIDTH=4&VALUE=00000000"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Stored(), std::nullopt);

  FakeOutput second({{1280, 1024}});
  second.Install();
  // The value is a mode number, not a size. The second output has only mode 0, so 1 is out of
  // range.
  EXPECT_EQ(Route(u"&OFFSET=0020&WIDTH=4&VALUE=00000001"), EFI_INVALID_PARAMETER);
  EXPECT_OK(Route(u"&OFFSET=0020&WIDTH=4&VALUE=00000000"));
  // Mode 0 of the second output is 1280x1024, or 0x0500 by 0x0400, so the output that arrived
  // later was taken up after the first had been passed over.
  EXPECT_EQ(Stored(), (Blob{0x00, 0x05, 0, 0, 0x00, 0x04, 0, 0}));
}

}  // namespace
}  // namespace lumvo::tests
