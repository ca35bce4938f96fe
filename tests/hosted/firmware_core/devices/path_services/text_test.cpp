// Device paths as text, and file-name patterns.
#include "firmware_core/devices/path_services/text.h"

#include "firmware_core/devices/collation/collation.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace firmware_core::devices::path_services;

// Checks device paths in both directions between text and bytes, and the matching of names against
// patterns. Text goes through TextToPath and comes back through TextOf, known text must give known
// bytes, and malformed text must give no path. The pattern cases call MatchesPattern directly and
// share nothing with the path cases.
std::string TextOf(DevicePathView path, TextStyle style) { return Utf8(Must(PathToText(path, style))); }

TEST(PathText, FullFormsComeBackAsTheyWereAndDisplayFormsAreShorter) {
  const struct {
    const char* full;
    // A case with one string expects the display form to equal the full one.
    const char* display = full;
  } cases[] = {
      {"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\EFI\\a (1).efi"},
      {"Serial(0x0)/Uart(115200,8,N,1.5)/UartFlowCtrl(Hardware)/VenUtf8(),Keyboard(0x0),,Acpi(PNP0303,0x1)"},
      {"Uart(DEFAULT,DEFAULT,D,D)/Acpi(0x12345678,0x0)/AcpiEx(PNP0A03,0x00000000,0x2,H,C,U)/AcpiAdr(0x1,0x80010100)"},
      {"VenHw(8BE4DF61-93CA-11D2-AA0D-00E098032B8C)/VenMedia(8BE4DF61-93CA-11D2-AA0D-00E098032B8C,00FF)"},
      {"Ata(Secondary,Slave,0x1)/HD(1,MBR,0xBE1AFDFA,0x3F,0xFBFC1)", "Ata(0x1)/HD(1,MBR,0xBE1AFDFA)"},
      {"HD(12,GPT,8BE4DF61-93CA-11D2-AA0D-00E098032B8C,0x800,0x100000)/CDROM(0x1,0x20,0x40)",
       "HD(12,GPT,8BE4DF61-93CA-11D2-AA0D-00E098032B8C)/CDROM(0x1)"},
      {"MAC(525400123456,0x1)/Vlan(7)/IPv4(10.0.2.2,TCP,Static,10.0.2.15,10.0.2.1,255.255.255.0)/Uri(http://a/b,c)",
       "MAC(525400123456,0x1)/Vlan(7)/IPv4(10.0.2.2)/Uri(http://a/b,c)"},
      {"Dns(8.8.8.8,1.1.1.1)/Dns(FE80:0000:0000:0000:0000:0000:0000:0001)"},
      {"iSCSI(iqn.2020-01.a:b,0x1,0x0001000000000000,CRC32C,None,CHAP_UNI,TCP)/NVMe(0x1,00-11-22-33-44-55-66-77)"},
      {"UsbWwid(0x1,0x2,0x3,\"serial\")/VirtualCD(0x1000,0x1FFF,0)/BBS(HD,disk,0x0)",
       "UsbWwid(0x1,0x2,0x3,\"serial\")/VirtualCD(0x1000,0x1FFF,0)/BBS(HD,disk)"},
      {"HardwarePath(1,00)/Msg(200)/Path(9,8,ABCD)"},
  };
  for (const auto& [full, display] : cases) {
    const DevicePath path = Must(TextToPath(Ucs2(full)));
    EXPECT_EQ(TextOf(path, {.allow_shortcuts = true}), full);
    EXPECT_EQ(TextOf(path, {.display_only = true, .allow_shortcuts = true}), display);
  }
}

TEST(PathText, GivesTheStandardsBytes) {
  const DevicePath path = Must(TextToPath(u"PciRoot(1)/Pci(0x1F,2)/HD(1,MBR,0xAB)"));
  // These are the first two nodes, of 12 and 6 bytes. Pci(0x1F,2) ends in 2, 0x1F because the
  // function is stored before the device, the reverse of the text.
  EXPECT_EQ(ToVector(path.View().NodeBytes().first(18)),
            (std::vector<uint8_t>{2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 1, 0, 0, 0, 1, 1, 6, 0, 2, 0x1F}));
  EXPECT_EQ(path.View().Last().As<HARDDRIVE_DEVICE_PATH>()->MBRType, MBR_TYPE_PCAT);
  // The short name is accepted as input, but without allow_shortcuts the node is written in its
  // general form.
  EXPECT_EQ(TextOf(Must(TextToNode(u"VenVt100()")), {}), "VenMsg(DFA66065-B419-11D3-9A2D-0090273FC14D)");
}

TEST(PathText, DamagedTextIsRefused) {
  // Among these are a missing bracket, one argument too many, a value too big for its byte
  // (0x100), addresses of three and five parts, and half a byte of data.
  for (const Text text : {u"", u"Pci(1,2", u"Pci(1,2,3)", u"Pci(0x100,0)", u"Pci(z)", u"Fv(8BE4DF61)", u"IPv4(1.2.3)",
                          u"IPv4(1.2.3.4.5)", u"Uart(1,8,Q)", u"Msg(1,0)", u"Path(127,255)"}) {
    EXPECT_FALSE(TextToPath(text)) << Utf8(text);
  }
}

TEST(Collation, Patterns) {
  const std::u16string many_letters(200, u'a');
  // In "abcbd" the star must take "bc": stopping at the first b would leave "bd" over. A dash at
  // the end of a set stands for itself, and an unclosed bracket matches nothing, not even a
  // bracket. With many_letters, trying every way to share the letters among the stars would take
  // far too long.
  const struct {
    Text text, pattern;
    bool matches;
  } cases[] = {
      {u"Été.TXT", u"éT?.t*", true},
      {u"", u"**", true},
      {u"a", u"", false},
      {u"", u"?", false},
      {u"abcbd", u"a*b?", true},
      {u"M1", u"[k-n][10]", true},
      {u"-", u"[a-]", true},
      {u"z", u"[a-y]", false},
      {u"[", u"[", false},
      {many_letters, u"*a*a*a*a*a*a*a*a*a*a*a*a*b", false},
  };
  for (const auto& [text, pattern, matches] : cases) {
    EXPECT_EQ(firmware_core::devices::collation::MatchesPattern(text, pattern), matches) << Utf8(pattern);
  }
}

}  // namespace
}  // namespace lumvo::tests
