// The shell protocol, as a program calls it.
#include <set>

#include "base/device_path/handles.h"
#include "base/hii/package_list.h"
#include "base/services/variable.h"
#include "shell/lib/stored_text.h"
#include "tests/hosted/shell/core/paged_program.texts.h"
#include "tests/hosted/shell/core/programs.h"

namespace lumvo::tests {
namespace {

std::string Shown(const CHAR16* text) { return text == nullptr ? "null" : Utf8(text); }

std::string NamesIn(const EFI_SHELL_FILE_INFO* list) {
  std::string names;
  for (const LIST_ENTRY* link = list->Link.ForwardLink; link != &list->Link; link = link->ForwardLink) {
    const auto& entry = *reinterpret_cast<const EFI_SHELL_FILE_INFO*>(link);
    names += Shown(entry.FullName) + (entry.Handle != nullptr ? "+ " : EFI_ERROR(entry.Status) ? "! " : " ");
  }
  return names;
}

TEST(ShellProtocol, ExecutesNestedOrInPlace) {
  const Blob probe = Program([](EFI_SHELL_PROTOCOL& shell, Parameters& parameters) {
    Ignore(WriteLine(parameters.StdOut, std::string(shell.IsRootShell() ? "root " : "nested ") +
                                            Shown(shell.GetEnv(u"given")) + " " + Shown(shell.GetEnv(u"kept"))));
    return EFI_NO_MEDIA;
  });
  const Blob execute = Program([](EFI_SHELL_PROTOCOL& shell, Parameters& parameters) -> EFI_STATUS {
    const CHAR16* const environment[] = {u"given=a=b", nullptr};
    const EFI_HANDLE parent = ImageHandle();
    EFI_STATUS status = EFI_TIMEOUT;
    TRY(shell.Execute(&parent, parameters.Argv[1], environment, &status));
    return status;
  });
  for (const auto& [options, where] : {std::pair{u"", "nested"}, {u"-nonest", "root"}}) {
    RunningShell shell({{"probe.efi", probe}, {"execute.efi", execute}}, options);
    shell.Run("set kept 1");
    EXPECT_TRUE(shell.Run("execute fs0:\\probe").ends_with(where + std::string(" a=b null\n")));
    EXPECT_EQ(shell.LastError(), SHELL_NO_MEDIA);
    shell.Check({{"execute nosuch", {}, SHELL_NOT_FOUND}, {"probe", "root null 1\n"}, {"cd", "FS0:\n"}});
    uint32_t attributes = 0;
    shell.Protocol().GetEnvEx(u"kept", &attributes);
    EXPECT_EQ(attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
    shell.Run("set -v nonesting no");
    EXPECT_TRUE(shell.Run("execute fs0:\\probe").ends_with("nested a=b null\n"));
  }
}

TEST(ShellProtocol, KeepsTheEnvironment) {
  RunningShell machine;
  EFI_SHELL_PROTOCOL& shell = machine.Protocol();
  for (const CHAR16* name : {u"cwd", u"lasterror", u"nonesting", u""})
    EXPECT_STATUS(shell.SetEnv(name, u"x", true), EFI_INVALID_PARAMETER);
  EXPECT_OK(shell.SetEnv(u"CWD", u"old", true));

  const std::u16string too_long(900'000, u'x');
  for (const bool is_volatile : {true, false}) {
    EXPECT_TRUE(EFI_ERROR(shell.SetEnv(u"CWD", too_long.c_str(), is_volatile)));
    EXPECT_EQ(Shown(shell.GetEnv(u"CWD")), "old");
    EXPECT_EQ(machine.Variable("CWD"), "old");
  }
  EXPECT_OK(shell.SetEnv(u"CWD", nullptr, true));

  const Bytes unterminated = BytesOf(Text(u"abc")).first(5);
  ASSERT_OK(WriteVariable(u"foreign", shell::kShellEnvironmentGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, unterminated));
  EXPECT_EQ(Shown(shell.GetEnv(u"foreign")), "ab");
  std::set<std::string> names;
  for (Text name = shell.GetEnv(nullptr); !name.empty(); name = name.data() + name.size() + 1) names.insert(Utf8(name));
  EXPECT_TRUE(names.contains("foreign") && names.contains("path") && !names.contains("CWD"));
}

TEST(ShellProtocol, KeepsAliases) {
  RunningShell machine;
  EFI_SHELL_PROTOCOL& shell = machine.Protocol();
  EXPECT_OK(shell.SetAlias(u"one", u"MINE", false, true));
  EXPECT_STATUS(shell.SetAlias(u"two", u"mine", false, true), EFI_ACCESS_DENIED);
  EXPECT_OK(shell.SetAlias(u"two", u"mine", true, false));
  EXPECT_STATUS(shell.SetAlias(u"two", u"dir", true, true), EFI_ACCESS_DENIED);
  BOOLEAN is_volatile = true;
  EXPECT_EQ(Shown(shell.GetAlias(u"Mine", &is_volatile)), "two");
  EXPECT_FALSE(is_volatile);
  EXPECT_TRUE(Shown(shell.GetAlias(nullptr, nullptr)).contains("mine;"));
  EXPECT_OK(shell.SetAlias(u"mine", nullptr, true, false));
  EXPECT_EQ(shell.GetAlias(u"mine", nullptr), nullptr);
}

TEST(ShellProtocol, OpensFilesByName) {
  RunningShell machine;
  EFI_SHELL_PROTOCOL& shell = machine.Protocol();
  const std::tuple<const CHAR16*, uint64_t, EFI_STATUS> cases[] = {
      {u">i", kReadWriteMode, EFI_INVALID_PARAMETER}, {u">o", kReadWriteMode, EFI_INVALID_PARAMETER},
      {u">e", EFI_FILE_MODE_WRITE, EFI_SUCCESS},      {u"null", kCreateMode, EFI_SUCCESS},
      {u">vnew", kCreateMode, EFI_SUCCESS},           {u">vkept", kReadWriteMode, EFI_INVALID_PARAMETER},
      {u"fs0:a", EFI_FILE_MODE_READ, EFI_NOT_FOUND},  {u"fs0:.", EFI_FILE_MODE_READ, EFI_SUCCESS},
      {u"fs5:\\", EFI_FILE_MODE_READ, EFI_NOT_FOUND}, {u"a\\b\\c", kCreateMode, EFI_SUCCESS},
  };
  ASSERT_OK(shell.SetEnv(u"kept", u"1", false));
  SHELL_FILE_HANDLE file = nullptr;
  for (const auto& [name, mode, status] : cases) {
    EXPECT_STATUS(shell.OpenFileByName(name, &file, mode), status) << Shown(name);
    EXPECT_STATUS(shell.CloseFile(file), EFI_ERROR(status) ? EFI_INVALID_PARAMETER : EFI_SUCCESS);
  }

  ASSERT_OK(shell.OpenFileByName(u"\\a\\b\\c", &file, kReadWriteMode));
  size_t size = 4;
  uint64_t file_size = 0;
  EXPECT_OK(shell.WriteFile(file, &size, "text"));
  const auto info = Box<EFI_FILE_INFO>::Adopt(shell.GetFileInfo(file));
  info->FileSize = 3;
  EXPECT_OK(shell.SetFileInfo(file, info.Get()));
  EXPECT_OK(shell.GetFileSize(file, &file_size));
  EXPECT_EQ(file_size, 3U);
  EXPECT_OK(shell.CloseFile(file));
  EXPECT_EQ(machine.ReadFile("a/b/c"), "tex");
  EXPECT_OK(shell.DeleteFileByName(u"a\\b\\c"));
  EXPECT_OK(shell.DeleteFileByName(u"a\\b\\c"));
  EXPECT_EQ(machine.ReadFile("a/b/c"), std::nullopt);

  ASSERT_OK(shell.OpenFileByName(u">o", &file, EFI_FILE_MODE_WRITE));
  size = 3 * sizeof(CHAR16);
  EXPECT_OK(shell.WriteFile(file, &size, u"\uFEFFokay"));
  machine.Settle();
  EXPECT_TRUE(machine.Display().Transcript().ends_with("> ok"));
}

TEST(ShellProtocol, ListsFiles) {
  RunningShell machine({{"d1/B.txt", ""}, {"d1/a.txt", ""}, {"d2/a.txt", ""}, {"d2/sub/c", ""}, {"dx", ""}});
  EFI_SHELL_PROTOCOL& shell = machine.Protocol();
  EFI_SHELL_FILE_INFO* list = nullptr;
  const std::pair<const CHAR16*, std::string> cases[] = {
      {u"fs0:/D*/A.*", "FS0:\\d1\\a.txt FS0:\\d2\\a.txt "},
      {u"fs0:d2\\*\\*", "FS0:\\d2\\sub\\ FS0:\\d2\\ FS0:\\d2\\sub\\c "},
      {u"fs0:\\d2\\sub\\..", "FS0:\\d2 "},
      {u"fs0:", "FS0:\\ "},
  };
  for (const auto& [pattern, names] : cases) {
    ASSERT_OK(shell.FindFiles(pattern, &list));
    EXPECT_EQ(NamesIn(list), names);
    EXPECT_OK(shell.FreeFileList(&list));
  }
  EXPECT_STATUS(shell.FindFiles(u"d1", &list), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(shell.FindFiles(u"fs0:\\dx\\*", &list), EFI_NOT_FOUND);

  SHELL_FILE_HANDLE directory = nullptr;
  ASSERT_OK(shell.OpenFileByName(u"d2\\sub", &directory, EFI_FILE_MODE_READ));
  ASSERT_OK(shell.FindFilesInDir(File(directory).Get(), &list));
  EXPECT_OK(shell.OpenFileList(u".\\d1\\*.txt", EFI_FILE_MODE_READ, &list));
  EXPECT_OK(shell.OpenFileList(u"\\D1\\a*", EFI_FILE_MODE_READ, &list));
  EXPECT_OK(shell.RemoveDupInFileList(&list));
  EXPECT_EQ(NamesIn(list), "FS0:\\d1\\a.txt+ FS0:\\d1\\B.txt+ FS0:\\d2\\ FS0:\\d2\\sub\\ FS0:\\d2\\sub\\c ");
  EXPECT_OK(shell.FreeFileList(&list));
}

TEST(ShellProtocol, MapsNamesAndDirectories) {
  RunningShell machine({{"sub/", ""}});
  EFI_SHELL_PROTOCOL& shell = machine.Protocol();
  const EFI_DEVICE_PATH_PROTOCOL* device = shell.GetDevicePathFromMap(u"fs0");
  EXPECT_STATUS(shell.SetMap(device, u"disk"), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(shell.SetMap(&kEndOfPathNode, u"disk:"), EFI_INVALID_PARAMETER);
  EXPECT_OK(shell.SetMap(device, u"disk:"));
  EXPECT_TRUE(Shown(shell.GetMapFromDevicePath(&device)).ends_with(";BLK0:;disk:"));
  EXPECT_TRUE(IsEntirePathEndNode(*device));
  const DevicePath file = Must(DevicePath::Adopt(shell.GetDevicePathFromFilePath(u"disk:\\sub\\x")));
  EXPECT_EQ(Utf8(String::Adopt(shell.GetFilePathFromDevicePath(file.Raw()))), "FS0:\\sub\\x");

  EXPECT_OK(shell.SetCurDir(u"disk:", u"\\sub\\"));
  EXPECT_EQ(Shown(shell.GetCurDir(u"DISK:")) + Shown(shell.GetCurDir(nullptr)), "disk:\\subFS0:");
  EXPECT_STATUS(shell.SetCurDir(u"disk:", u"fs0:\\sub"), EFI_INVALID_PARAMETER);
  EXPECT_OK(shell.SetMap(shell.GetDevicePathFromMap(u"fs0:"), u"FS0:"));
  EXPECT_OK(shell.SetCurDir(nullptr, u"sub"));
  EXPECT_EQ(machine.Variable("cwd"), "FS0:\\sub");
  EXPECT_OK(shell.SetMap(nullptr, u"fs0:"));
  EXPECT_STATUS(shell.SetCurDir(nullptr, u"sub"), EFI_NOT_FOUND);
}

TEST(ShellProtocol, NamesGuids) {
  RunningShell machine;
  EFI_SHELL_PROTOCOL& shell = machine.Protocol();
  constexpr EFI_GUID kMine = "01234567-89AB-CDEF-0123-456789ABCDEF"_guid;
  const CHAR16* name = nullptr;
  EFI_GUID guid{};
  EXPECT_STATUS(shell.GetGuidName(&kMine, &name), EFI_NOT_FOUND);
  EXPECT_OK(shell.RegisterGuidName(&kMine, u"Mine"));
  EXPECT_STATUS(shell.RegisterGuidName(&EFI_SHELL_PROTOCOL::kGuid, u"Other"), EFI_ACCESS_DENIED);
  ASSERT_OK(shell.GetGuidName(&kMine, &name));
  EXPECT_OK(shell.GetGuidFromName(name, &guid));
  EXPECT_EQ(guid, kMine);
}

TEST(ShellProtocol, FindsHelpInsideAnImage) {
  RunningShell shell;
  const Buffer packages = Must(BuildHiiPackageList({1, 2, 3, {}}, {paged_program::texts.Packages()}));
  shell.WriteFile("paged.efi", ImageOf([](auto...) { return EFI_SUCCESS; }, ImageKind::kApplication, packages));
  const size_t handles = Must(ListAllHandles()).size();
  CHAR16* help = nullptr;
  ASSERT_OK(shell.Protocol().GetHelpText(u"paged.EFI", u"NAME", &help));
  EXPECT_EQ(Utf8(String::Adopt(help)), "Has its page inside.\r\n");
  EXPECT_EQ(Must(ListAllHandles()).size(), handles);
}

}  // namespace
}  // namespace lumvo::tests
