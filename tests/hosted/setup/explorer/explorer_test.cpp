// The file explorer: walking volumes and directories, choosing, and creating.
#include "setup/explorer/explorer.h"

#include "base/device_path/handles.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"

namespace lumvo::tests {
namespace {

using namespace keys;
using namespace setup::explorer;

constexpr EFI_GUID kIdentity = "0C8F4D2A-6E31-4B7D-9A55-3F0E1D2C4B6A"_guid;

TEST(ExplorerPaths, AreJoinedAndLoseTheirDotItems) {
  const struct {
    Text directory;
    Text name;
    std::string joined;
  } cases[] = {
      {u"\\", u"a", "\\a"},
      {u"\\a", u"b", "\\a\\b"},
      {u"\\a\\.", u"b", "\\a\\b"},
      {u"\\a\\b\\..", u"c", "\\a\\c"},
      {u"\\a", u"..", "\\a\\.."},
      {u"\\a", u".", "\\a\\."},
      {u"\\a\\b", u"..", "\\a\\b\\.."},
      {u"\\a\\..\\..", u"c", "\\..\\c"},
  };
  for (const auto& test : cases) EXPECT_EQ(Utf8(Must(AppendPathComponent(test.directory, test.name))), test.joined);

  EXPECT_TRUE(PassesFilter(u"BOOTX64.EFI", u".efi"));
  EXPECT_FALSE(PassesFilter(u"readme.txt", u".efi"));
  EXPECT_TRUE(PassesFilter(u"Makefile", u".efi"));
  EXPECT_TRUE(PassesFilter(u".profile", u".efi"));
  EXPECT_TRUE(PassesFilter(u"a.img", u".img;.iso"));
  EXPECT_TRUE(PassesFilter(u"readme.txt", u""));
}

class Explorer : public testing::Test {
 protected:
  void SetUp() override { ASSERT_OK(explorer_.Register()); }

  void Pick(Text filter = {}, std::optional<FileExplorer::ChooseHandler> choose = std::nullopt) {
    machine_.Launch([=, this] {
      const auto chosen = Must(explorer_.PickFileThroughExplorer(filter, choose));
      picked_ = chosen ? Utf8(Must(DevicePathToTextString(*chosen, false, false))) : "nothing";
    });
  }

  std::string Picked() {
    machine_.Settle();
    return picked_;
  }

  Machine machine_{
      {.volume = {"FormPresenter"},
       .files = {{"EFI/BOOT/BOOTX64.EFI", "boot"}, {"readme.txt", "r"}, {"Makefile", "m"}, {"sub/inner.efi", "i"}}}};
  FormUser user_{machine_};
  FileExplorer explorer_{kIdentity};
  std::string picked_;
};

TEST_F(Explorer, WalksDirectoriesAndGivesTheChosenFile) {
  Pick(u".efi");
  EXPECT_TRUE(user_.Sees("NO VOLUME LABEL, [")) << user_.Screen();
  EXPECT_FALSE(user_.Sees("NEW FILE")) << user_.Screen();
  user_.Choose("NO VOLUME LABEL");
  EXPECT_TRUE(user_.Sees("<EFI>")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("Makefile")) << user_.Screen();
  EXPECT_FALSE(user_.Sees("readme.txt")) << user_.Screen();
  // Directories come first, behind a blank line of text, which the highlight passes through.
  EXPECT_LT(user_.Screen().find("<sub>"), user_.Screen().find("Makefile"));
  user_.MoveTo("***NEW FOLDER***");
  user_.Press(kDown);
  EXPECT_EQ(user_.Highlighted(), "");
  user_.Press(kDown);
  EXPECT_EQ(user_.Highlighted(), "<EFI>");

  user_.Choose("<sub>");
  EXPECT_TRUE(user_.Sees("<.>")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("<..>")) << user_.Screen();
  user_.Choose("<..>");
  user_.Choose("<EFI>");
  user_.Choose("<BOOT>");
  user_.Choose("BOOTX64.EFI");
  EXPECT_TRUE(Picked().ends_with("/\\EFI\\BOOT\\BOOTX64.EFI")) << picked_;
}

TEST_F(Explorer, LeavingGivesNothingEvenAfterWalking) {
  Pick();
  user_.Choose("NO VOLUME LABEL");
  user_.Choose("<sub>");
  user_.Press(kEscape);
  EXPECT_EQ(Picked(), "nothing");
}

TEST_F(Explorer, AHandlerMayKeepTheExplorerOpen) {
  int offered = 0;
  const auto refuse_the_first = [&](DevicePathView) { return ++offered > 1; };
  Pick({}, refuse_the_first);
  user_.Choose("NO VOLUME LABEL");
  user_.Choose("readme.txt");
  EXPECT_TRUE(user_.Sees("Makefile")) << user_.Screen();
  user_.Press(kEscape);
  EXPECT_TRUE(Picked().ends_with("/\\readme.txt")) << picked_;
  EXPECT_EQ(offered, 1);
}

TEST_F(Explorer, CreatesFilesAndFoldersWithNamesOfTwentyCharacters) {
  Pick();
  user_.Choose("NO VOLUME LABEL");
  user_.Choose("<sub>");
  user_.Choose("***NEW FILE***");
  user_.Enter("File Name", "twenty-characters.ab");
  user_.Choose("Create File and Exit");
  EXPECT_TRUE(Picked().ends_with("/\\sub\\twenty-characters.ab")) << picked_;
  EXPECT_EQ(machine_.ReadFile("sub/twenty-characters.ab"), "");

  Pick();
  user_.Choose("NO VOLUME LABEL");
  user_.Choose("***NEW FOLDER***");
  user_.Enter("Folder Name", "made");
  user_.Choose("Create Folder and Exit");
  EXPECT_TRUE(Picked().ends_with("/\\made")) << picked_;
  machine_.WriteFile("made/inside", "x");
  EXPECT_EQ(machine_.ReadFile("made/inside"), "x");

  // Without a name nothing is made, and the explorer closes all the same.
  Pick();
  user_.Choose("NO VOLUME LABEL");
  user_.Choose("***NEW FILE***");
  user_.Choose("Create File and Exit");
  EXPECT_EQ(Picked(), "nothing");
}

TEST(ExplorerWithoutVolumes, ShowsAnEmptyPageAndGivesNothing) {
  Machine machine({.volume = {"FormPresenter"}});
  FormUser user(machine);
  FileExplorer explorer(kIdentity);
  ASSERT_OK(explorer.Register());
  std::optional<bool> chose;
  machine.Launch([&] { chose = Must(explorer.PickFileThroughExplorer()).has_value(); });
  EXPECT_TRUE(user.Sees("File Explorer")) << user.Screen();
  user.Press(kEscape);
  machine.Settle();
  EXPECT_EQ(chose, false);
}

}  // namespace
}  // namespace lumvo::tests
