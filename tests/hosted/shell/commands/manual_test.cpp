// Every command has a manual page in the usual sections, and the examples on it work.
#include "shell/commands/debug/files/compressor.h"
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The command names that help lists, each with its one-line description.
std::vector<std::pair<std::string, std::string>> ListedCommands(RunningShell& shell) {
  std::vector<std::pair<std::string, std::string>> commands;
  for (const std::string& line : Lines(shell.Run("help"))) {
    const size_t dash = line.find(" - ");
    if (dash != std::string::npos) commands.emplace_back(line.substr(0, line.find(' ')), line.substr(dash + 3));
  }
  return commands;
}

// The number of the handle of the disk that was added last.
std::string LastDiskHandle(RunningShell& shell) {
  std::string handle;
  for (const std::string& line : Lines(shell.Run("dh -p BlockIo"))) {
    if (const size_t colon = line.find(':'); colon != std::string::npos && line.contains("BlockIO")) {
      handle = line.substr(0, colon);
    }
  }
  return handle;
}

// Each example: the lines indented below one description, those of a script block included.
std::vector<std::string> Examples(RunningShell& shell, const std::string& command) {
  std::vector<std::string> examples;
  bool in_example = false;
  for (const std::string& line : Lines(shell.Run("help " + command + " -section EXAMPLES"))) {
    if (line.starts_with("    ")) {
      if (!in_example) examples.emplace_back();
      examples.back() += line.substr(4) + "\n";
    }
    in_example = line.starts_with("    ");
  }
  return examples;
}

constexpr const char* kCommands[] = {
    "alias",   "attrib",   "bcfg",       "cd",      "cls",        "comp",        "connect",       "cp",
    "date",    "dblk",     "devices",    "devtree", "dh",         "disconnect",  "dmem",          "dmpstore",
    "drivers", "drvcfg",   "drvdiag",    "echo",    "edit",       "eficompress", "efidecompress", "else",
    "endfor",  "endif",    "exit",       "for",     "getmtc",     "goto",        "help",          "hexedit",
    "if",      "ifconfig", "ifconfig6",  "load",    "loadpcirom", "ls",          "map",           "memmap",
    "mkdir",   "mm",       "mode",       "mv",      "openinfo",   "parse",       "pause",         "pci",
    "ping",    "ping6",    "reconnect",  "reset",   "rm",         "sermode",     "set",           "setsize",
    "setvar",  "shift",    "smbiosview", "stall",   "time",       "timezone",    "touch",         "type",
    "unload",  "ver",      "vol"};

TEST(ShellManual, HasAPageForEveryCommand) {
  RunningShell shell;
  const auto listed = ListedCommands(shell);
  ASSERT_EQ(listed.size(), std::size(kCommands));
  for (size_t index = 0; index < listed.size(); ++index) {
    const auto& [name, description] = listed[index];
    EXPECT_EQ(name, kCommands[index]);
    EXPECT_EQ(shell.Run("help " + name + " -section NAME"), description + "\n") << name;
    for (const char* section : {"SYNOPSIS", "DESCRIPTION", "EXAMPLES", "RETURNVALUES"}) {
      const std::string text = shell.Run("help " + name + " -section " + section);
      EXPECT_GT(text.size(), 2UZ) << name << " " << section;
    }
    EXPECT_FALSE(Examples(shell, name).empty()) << name;
  }
}

Contents Compressed(std::string_view text) {
  Blob compressed(64);
  uint64_t size = compressed.size();
  if (EFI_ERROR(
          shell::commands::debug::files::CompressBuffer(BytesAt(text.data(), text.size()), compressed.data(), size)))
    return "";
  compressed.resize(size);
  return compressed;
}

// What the examples need that is not already there; some only make sense in a script, where they run.
const Files kExampleFiles = {{"notes.txt", "notes"}, {"efi/boot/bootx64.efi", ""},
                             {"vmlinuz.efi", ""},    {"startup.nsh", "echo hi"},
                             {"tools/", ""},         {"forms.none", ""},
                             {"boot.efi", "MZ one"}, {"boot.bak", "MZ one"},
                             {"driver.efi", "MZ"},   {"driver.cmp", Compressed("MZ")}};
const std::set<std::string> kScriptCommands = {"else", "endfor", "endif", "exit", "for",
                                               "goto", "if",     "shift", "stall"};
// These end the machine, wait for a key, name a driver or handle of a machine other than this one, or need the devices,
// tables, memory and network of a real one.
const std::set<std::string> kNotRunHere = {"reset",   "pause",      "load",     "unload", "drvcfg",     "drvdiag",
                                           "edit",    "hexedit",    "dmem",     "mm",     "loadpcirom", "pci",
                                           "sermode", "smbiosview", "ifconfig", "ping",   "ifconfig6",  "ping6"};

TEST(ShellManual, ExamplesWork) {
  for (const char* command : kCommands) {
    if (kNotRunHere.contains(command)) continue;
    RunningShell shell(kExampleFiles);
    shell.AddDiskWith({});
    shell.Run("map -r");
    // Options, so that one at position 3 is there for its hot key, and a disk that waits to be connected.
    for (const char* description : {"x", "y", "z"}) {
      if (std::string(command) == "bcfg") shell.Run("bcfg boot add 0 fs0:\\vmlinuz.efi " + std::string(description));
    }
    if (std::string(command) == "connect") shell.Run("disconnect " + LastDiskHandle(shell));
    for (const std::string& example : Examples(shell, command)) {
      // Ending the shell is no example to run here.
      if (example == "exit\n") continue;
      const bool in_script = kScriptCommands.contains(command);
      const std::string output =
          in_script ? shell.RunScript(example, "a b") : shell.Run(example.substr(0, example.size() - 1));
      EXPECT_TRUE(shell.IsAtPrompt()) << command << ": " << example;
      EXPECT_FALSE(output.contains("Error") || output.contains("rror Status") || output.contains("nvalid") ||
                   output.contains("not found") || output.contains("Too ") || output.contains("Unknown"))
          << command << ": " << example << output;
      if (!in_script && std::string(command) != "echo" && std::string(command) != "set" &&
          std::string(command) != "bcfg") {
        EXPECT_EQ(shell.LastError(), SHELL_SUCCESS) << command << ": " << example << output;
      }
    }
  }
}

}  // namespace
}  // namespace lumvo::tests
