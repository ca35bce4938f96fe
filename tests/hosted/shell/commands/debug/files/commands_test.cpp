// The debug commands for files, typed at the shell's prompt.
#include <random>

#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

// The generator has a fixed seed and the standard fixes its sequence, so every run gets the same
// bytes. Each output keeps only its low eight bits, and so zero bytes and line breaks can occur.
std::string RandomText(size_t size) {
  std::mt19937 generator(5);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Text that repeats itself except for a running number. Whole lines are added until the size is
// reached or passed, and the surplus is cut, so the last line may stop in the middle.
std::string Lines(size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) text += "entry " + std::to_string(line) + " of the log\r\n";
  return text.substr(0, size);
}

std::string Repeated(const std::string& text, size_t count) {
  std::string repeated;
  for (size_t index = 0; index < count; ++index) repeated += text;
  return repeated;
}

TEST(FileCompression, RoundTripsThroughTheShell) {
  const std::string inputs[] = {
      "", "Q", std::string(5000, 'r'), Lines(120'000), RandomText(110'000), std::string(150'000, '\0')};
  Files files;
  for (size_t index = 0; index < std::size(inputs); ++index) files.emplace("in" + std::to_string(index), inputs[index]);
  // Longer than the longest input, 150,000 bytes, so the first round, which leaves the single byte
  // of in1, must also cut the old content away. The file is used again in each round: it grows to
  // 5,000 and 120,000 bytes, shrinks to 110,000 and grows once more.
  files.emplace("long", std::string(200000, (char)76));
  RunningShell shell(files);
  // Starts at 1 because the empty input does not make the round trip: efidecompress refuses its
  // compressed form, as checked below.
  for (size_t index = 1; index < std::size(inputs); ++index) {
    const std::string number = std::to_string(index);
    shell.Check({{"eficompress in" + number + " c" + number, ""}, {"efidecompress c" + number + " long", ""}});
    EXPECT_EQ(shell.ReadFile("long"), inputs[index]) << index;
  }
  // A longer old file loses its tail to the compressed bytes as well.
  shell.Check({{"eficompress in2 long", ""}, {"eficompress in2 c2", ""}});
  // The file held 150,000 zeros from the last round. The same input gives the same compressed
  // bytes, so any old tail would show as a difference from c2.
  EXPECT_EQ(shell.ReadFile("long"), shell.ReadFile("c2"));
  // The compressed empty file is 16 bytes, and nothing comes of it.
  shell.Check({
      {"eficompress in0 c0", ""},
      {"efidecompress c0 out", "The file does not appear to be a compressed file.  Cannot continue. \"c0\"\n",
       SHELL_NOT_FOUND},
  });
  EXPECT_EQ(shell.ReadFile("c0")->size(), 16u);
  // The refused decompression must not even create its output file.
  EXPECT_EQ(shell.ReadFile("out"), std::nullopt);
}

TEST(FileCompression, RefusesWhatItCannotUse) {
  RunningShell shell({{"plain.txt", "not compressed at all"}, {"dir/", ""}, {"short", "\x01\x02"}});
  const std::string not_compressed = "The file does not appear to be a compressed file.  Cannot continue. ";
  shell.Check({
      {"eficompress plain.txt", "eficompress: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"efidecompress a b c", "efidecompress: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"eficompress -x a b", "eficompress: Unknown flag - '-x'\n", SHELL_INVALID_PARAMETER},
      {"eficompress none.txt out", "eficompress: File not found - 'none.txt'\n", SHELL_NOT_FOUND},
      {"eficompress plain.txt dir", "eficompress: Directories are not permitted - 'dir'\n", SHELL_INVALID_PARAMETER},
      {"efidecompress short out", not_compressed + "\"short\"\nUnable to decompress: Invalid Parameter.\n",
       SHELL_DEVICE_ERROR},
      {"efidecompress plain.txt out", not_compressed + "\"plain.txt\"\nUnable to decompress: Invalid Parameter.\n",
       SHELL_DEVICE_ERROR},
  });
  // Three of the refused commands name this output: one fails on a missing input, two on the
  // content of theirs.
  EXPECT_EQ(shell.ReadFile("out"), std::nullopt);
  EXPECT_EQ(shell.ReadFile("dir/x"), std::nullopt);
}

TEST(FileComparison, ShowsEachDifference) {
  // The first pair differs at indexes 0, 8 and 15, which comp reports counted from one: 1, 9 and
  // 10 in hexadecimal. The last pair has 2,400 bytes and differs in every eighth.
  RunningShell shell({{"a", "0123456789abcdef"},
                      {"same", "0123456789abcdef"},
                      {"b", "X1234567Y9abcdeZ"},
                      {"short", "0123456789ab"},
                      {"many", Repeated("aaaaaaaa", 300)},
                      {"other", Repeated("aaaaaaab", 300)}});
  // Without -s a difference shows four bytes from where it starts, fewer at the end of a file. A
  // file that ends early differs from there on: "short" has 12 bytes, so its end is reported at
  // 0D.
  shell.Check({
      {"comp a same", "[no differences encountered]\n"},
      {"comp a b",
       "Difference # 1:\n"
       "File1: a\n  00000001: 30 31 32 33    *0123*\n"
       "File2: b\n  00000001: 58 31 32 33    *X123*\n"
       "Difference # 2:\n"
       "File1: a\n  00000009: 38 39 61 62    *89ab*\n"
       "File2: b\n  00000009: 59 39 61 62    *Y9ab*\n"
       "Difference # 3:\n"
       "File1: a\n  00000010: 66 <EOF>    *f*\n"
       "File2: b\n  00000010: 5A <EOF>    *Z*\n"
       "[difference(s) encountered] \n",
       SHELL_NOT_EQUAL},
      {"comp a b -n 1 -s 2",
       "Difference # 1:\n"
       "File1: a\n  00000001: 30 31    *01*\n"
       "File2: b\n  00000001: 58 31    *X1*\n"
       "[difference(s) encountered] \n",
       SHELL_NOT_EQUAL},
      {"comp short a",
       "Difference # 1:\n"
       "File1: short\n  0000000D: <EOF>    **\n"
       "File2: a\n  0000000D: 63 64 65 66    *cdef*\n"
       "[difference(s) encountered] \n",
       SHELL_NOT_EQUAL},
      {"comp a same -s 0x100", "[no differences encountered]\n"},
      {"comp a b -n", "comp: Missing argument for flag - '-n'\n", SHELL_INVALID_PARAMETER},
      {"comp a b -n 0", "comp: Bad value - '0' for flag - '-n'\n", SHELL_INVALID_PARAMETER},
      {"comp a b -s ab", "comp: Bad value - 'ab' for flag - '-s'\n", SHELL_INVALID_PARAMETER},
      {"comp a none", "comp: File not found - 'none'\n", SHELL_NOT_FOUND},
  });
  // A block as long as the larger file, and no more.
  EXPECT_TRUE(
      shell.Run("comp a b -s 0x100")
          .starts_with(
              "Difference # 1:\nFile1: a\n  00000001: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66    *0123456789abcdef*\n"));
  // Every difference, numbered on past 255, or the first 10.
  const std::string all = shell.Run("comp many other -n all -s 1");
  // Difference 300 is the last byte of the last group: 300 * 8 = 2400, or 960 in hexadecimal.
  EXPECT_NE(all.find("Difference # 300:\nFile1: many\n  00000960: 61    *a*\nFile2: other\n  00000960: 62    *b*\n"),
            std::string::npos);
  EXPECT_EQ(all.find("Difference # 301:"), std::string::npos);
  // The differing bytes lie eight apart and a default block covers four, so no two share a block
  // and there are far more than ten to report.
  const std::string first = shell.Run("comp many other");
  EXPECT_NE(first.find("Difference # 10:"), std::string::npos);
  EXPECT_EQ(first.find("Difference # 11:"), std::string::npos);
}

TEST(FileSizes, GrowAndShrink) {
  RunningShell shell({{"a", "abcdef"}, {"b", "12"}});
  // The commands build on each other: "a" goes from six bytes to three and then to one. A number
  // in hexadecimal needs its 0x, so "ab" is no size.
  shell.Check({
      {"setsize 3 a b", "Size changed on 'a'.\nSize changed on 'b'.\n"},
      {"setsize 0x10 new", "Size changed on 'new'.\n"},
      {"setsize 5", "setsize: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"setsize ab a", "setsize: A valid size must be specified\n", SHELL_INVALID_PARAMETER},
      {"setsize 1 fs7:x", "setsize: File not specified\n", SHELL_INVALID_PARAMETER},
      {"setsize 1 a fs7:x b", "Size changed on 'a'.\nsetsize: Cannot open file - 'fs7:x'\n", SHELL_INVALID_PARAMETER},
      {"setsize 0x7FFFFFFF a", "setsize: The volume is full\n", SHELL_VOLUME_FULL},
  });
  // The request that filled the volume left the file at its one byte.
  EXPECT_EQ(shell.ReadFile("a"), "a");
  // Still three bytes from the first command: the later one stopped at fs7:x before it reached
  // "b". The added byte reads as zero, and the explicit length keeps it in the expected string.
  EXPECT_EQ(shell.ReadFile("b"), std::string("12\0", 3));
  EXPECT_EQ(shell.ReadFile("new"), std::string(16, '\0'));
}

}  // namespace
}  // namespace lumvo::tests
