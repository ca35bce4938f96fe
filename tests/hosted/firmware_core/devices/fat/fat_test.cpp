// What the FAT driver answers, case by case.
#include "tests/support/check.h"
#include "tests/support/hosted/host_tools.h"

namespace lumvo::tests {
namespace {

// Runs the FAT driver in a simulated machine on disk images that the host's own tools fill and
// check. Mount makes the image, attaches it as a fake disk and opens its root, so it has to come
// before any other helper. The tests then work through File handles and compare the answers with
// fixed values or with what the host reads from the disk's bytes. Some set switches on the fake
// disk, or change its bytes directly, to see which status the driver gives.
class Fat : public testing::Test {
 protected:
  // A FAT16 volume with clusters of one sector, filled by the host's commands.
  void Mount(const std::string& commands = "true", const std::string& format = "-F 16 -s 1", size_t size = 4 * kMiB) {
    HostTools host(EmptyFatVolume(size, format));
    host.Run(commands);
    disk_ = &machine_.AddDisk(host.Image());
    root_ = Must(File::OpenVolume(disk_->handle));
  }

  File Create(TerminatedText path, const std::string& contents = "") {
    File file = Must(root_.Open(path, kCreateMode));
    EXPECT_OK(file.Write(BytesOf(contents)));
    return file;
  }

  // The loop ends when ReadEntry gives an empty optional. A bar follows each name, so a test can
  // compare whole listings in order, as with "folder|other|FILE|".
  std::string List(TerminatedText path) {
    const File directory = Must(root_.Open(path));
    std::string names;
    while (const auto entry = Must(directory.ReadEntry())) names += Utf8(entry->Name()) + "|";
    return names;
  }

  uint64_t FreeSpace() { return Load<EFI_FILE_SYSTEM_INFO>(Must(root_.Info(EFI_FILE_SYSTEM_INFO::kGuid))).FreeSpace; }

  // Fetches the present details, lets the caller edit them and sends them all back, so fields left
  // alone keep their values. An empty name keeps the present one. The status is returned, not
  // expected to be good, because many callers want a refusal.
  static EFI_STATUS Change(const File& file, const std::function<void(EFI_FILE_INFO&)>& change, Text name = {}) {
    FileInfo info = Must(file.Info());
    change(*info);
    return file.SetInfo(Must(FileInfo::Create(*info, name.empty() ? info.Name() : name))).Status();
  }
  // For calls to Change that only rename.
  static void Nothing(EFI_FILE_INFO& /*info*/) {}

  Machine machine_{{.console = false}};
  FakeDisk* disk_ = nullptr;
  File root_;
};

TEST_F(Fat, ReadsWhatTheHostWrote) {
  // The long file goes into the gap that a deleted one left, and on behind the next.
  Mount(
      "seq 300 >a; seq 5000 >long; touch -d '2021-03-04 05:06:08' long; mcopy -i disk a ::gap; mcopy -i disk a ::lower.txt;"
      "mdel -i disk ::gap; mmd -i disk ::Sub; mcopy -m -i disk long '::Sub/Größe und mehr.text';"
      "mattrib -i disk +h +r '::Sub/*.text'; mlabel -i disk '::MY DISK'");
  EXPECT_EQ(List(u"\\sub"), ".|..|Größe und mehr.text|");
  EXPECT_TRUE(List(u"").contains("lower.txt|"));
  // FAT keeps the volume label as an entry of the root directory, which must not show up as a
  // file.
  EXPECT_FALSE(List(u"").contains("MY DISK"));
  EXPECT_EQ(Must(String::FromBytes(Must(root_.Info(EFI_FILE_SYSTEM_VOLUME_LABEL::kGuid)))), u"MY DISK");

  // Case is folded beyond ASCII too: Ö has to find ö.
  const File file = Must(root_.Open(u"SUB\\GRÖßE UND MEHR.TEXT"));
  std::string expected;
  // The lines make 18 + 270 + 3600 + 20005 = 23893 bytes, which is 47 clusters of 512 bytes, so
  // reading them means following a chain.
  for (int line = 1; line <= 5000; ++line) expected += std::to_string(line) + "\n";
  EXPECT_TRUE(AsAscii(Must(file.ReadAll())) == expected);
  const FileInfo info = Must(file.Info());
  const EFI_TIME& time = info->ModificationTime;
  // FAT stores modification times in steps of two seconds, so only an even second like 8 comes
  // back unchanged.
  EXPECT_EQ(std::tuple(time.Year, time.Month, time.Day, time.Hour, time.Minute, time.Second),
            std::tuple(2021, 3, 4, 5, 6, 8));
  EXPECT_EQ(info->Attribute, EFI_FILE_HIDDEN | EFI_FILE_READ_ONLY | EFI_FILE_ARCHIVE);
}

TEST_F(Fat, FollowsPaths) {
  Mount("mmd -i disk ::one ::one/two; touch f; mcopy -i disk f '::one/A long name.txt'");
  const File one = Must(root_.Open(u"one"));
  // Paths start at "one" unless a backslash leads; a null name stands for EFI_NOT_FOUND. The
  // root's own name is empty. Repeated backslashes count as one, and outer spaces and trailing
  // dots are dropped. Steps are really walked, not cancelled as text: "missing\..\two" fails
  // although "two" exists. Climbing above the root fails as well.
  const std::pair<const CHAR16*, const char*> cases[] = {
      {u"", "one"},
      {u".", "one"},
      {u"\\", ""},
      {u"..", ""},
      {u"two\\", "two"},
      {u"\\one\\\\two\\..\\.\\two", "two"},
      {u" a LONG name.txt. ", "A long name.txt"},
      {u"ALONGN~1.TXT", "A long name.txt"},
      {u"..\\..", nullptr},
      {u"missing\\..\\two", nullptr},
      {u"A long name.txt\\below", nullptr},
      {u"t*", nullptr},
      {u"...", nullptr},
  };
  for (const auto& [path, name] : cases) {
    const Result<File> file = one.Open(path);
    EXPECT_EQ(file.Status(), name == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS) << Utf8(path);
    if (file && name != nullptr) EXPECT_EQ(Utf8(Must(file->Info()).Name()), name);
  }
  // Creating makes just the last part of a path; the directories before it must exist.
  EXPECT_STATUS(one.Open(u"no\\file", kCreateMode), EFI_NOT_FOUND);
  EXPECT_STATUS(one.Open(u"what?", kCreateMode), EFI_INVALID_PARAMETER);
  // A long name holds at most 255 characters: 256 are refused here and 255 accepted below.
  EXPECT_STATUS(one.Open(std::u16string(256, u'x').c_str(), kCreateMode), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Must(Create(std::u16string(255, u'x').c_str()).Info()).Name().size(), 255U);
}

TEST_F(Fat, HandlesShareAFileUntilItIsDeleted) {
  Mount();
  const uint64_t free_space = FreeSpace();
  const size_t buffers = machine_.PoolInUse();
  File writer = Create(u"shared", "first");
  File reader = Must(root_.Open(u"SHARED"));
  EXPECT_EQ(AsAscii(Must(reader.ReadAll())), "first");
  // The directory must report the new size while the writer is still open and has not flushed.
  EXPECT_EQ(Must(Must(root_.Open(u"")).ReadEntry()).value()->FileSize, 5U);
  EXPECT_STATUS(reader.Write(BytesOf(u'x')), EFI_ACCESS_DENIED);
  // A handle opened without write access cannot delete; the file stays, as the writer's success
  // below shows.
  EXPECT_EQ(Must(root_.Open(u"shared")).Delete(), EFI_WARN_DELETE_FAILURE);

  EXPECT_EQ(writer.Delete(), EFI_SUCCESS);
  EXPECT_EQ(FreeSpace(), free_space);
  Create(u"shared", "second");
  // The new file has the same name and may occupy the same clusters, so the old handle must fail
  // and not read "second".
  EXPECT_STATUS(reader.ReadAll(), EFI_DEVICE_ERROR);
  EXPECT_OK(reader.Close());
  EXPECT_EQ(machine_.ReadFile("shared"), "second");
  EXPECT_LE(machine_.PoolInUse(), buffers + 2);  // The root's entries and its list of open files may have grown.
}

TEST_F(Fat, ChangesDetailsAndRefusesWithoutHarm) {
  Mount("mmd -i disk ::folder");
  Create(u"other");
  const File file = Create(u"file", "contents");
  const File reader = Must(root_.Open(u"file"));
  // The inner lambda outlives this call, so it has to capture the size by value.
  const auto size = [](uint64_t bytes) { return [=](EFI_FILE_INFO& info) { info.FileSize = bytes; }; };
  // The name is taken, whatever its case. The new size in the same request must not be applied
  // either, which the check of the contents below would reveal.
  EXPECT_EQ(Change(file, size(2), u"OTHER"), EFI_ACCESS_DENIED);
  EXPECT_EQ(Change(file, size(2000), u"missing\\file"), EFI_NOT_FOUND);
  EXPECT_EQ(Change(file, size(5 * kMiB), u"renamed"), EFI_VOLUME_FULL);
  // One byte more than 4 GiB would become 1 if it were cut to the 32 bits that FAT has for a size.
  EXPECT_EQ(Change(file, size(4 * kGiB + 1)), EFI_VOLUME_FULL);
  EXPECT_EQ(Change(file, [](auto& info) { info.Attribute |= EFI_FILE_DIRECTORY; }), EFI_ACCESS_DENIED);
  EXPECT_EQ(Change(file, [](auto& info) { info.CreateTime.Month = 13; }), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Change(reader, size(2)), EFI_ACCESS_DENIED);
  EXPECT_EQ(Change(reader, Nothing, u"renamed"), EFI_ACCESS_DENIED);
  EXPECT_EQ(machine_.ReadFile("file"), "contents");

  // A change of case alone finds the file itself under the new name, which must not count as a
  // name already taken.
  EXPECT_OK(Change(file, Nothing, u"FILE"));
  EXPECT_EQ(List(u"\\"), "folder|other|FILE|");
  EXPECT_OK(Change(
      file, [](auto& info) { info.ModificationTime = {.Year = 1999, .Month = 12, .Day = 31}; }, u"folder\\kept"));
  // Attributes may be changed through a handle that may change neither size nor name.
  EXPECT_OK(Change(reader, [](auto& info) { info.Attribute = EFI_FILE_READ_ONLY; }));
  EXPECT_STATUS(root_.Open(u"folder\\kept", kReadWriteMode), EFI_ACCESS_DENIED);
  const std::string listing = HostTools(disk_->bytes).Run("mdir -i disk ::folder; mattrib -i disk ::folder/kept");
  EXPECT_TRUE(listing.contains("8 1999-12-31") && listing.contains(" R ")) << listing;
}

TEST_F(Fat, SetsTheLabelEverywhereItIsKept) {
  // FAT32 needs at least 65525 clusters. At 512 bytes each that is about 32 MiB, so the usual 4
  // MiB volume would be too small.
  Mount("true", "-F 32 -s 1", 34 * kMiB);
  const File reader = Must(root_.Open(u"\\"));
  const auto set_label = [&](TerminatedText label) {
    return reader.SetInfo(EFI_FILE_SYSTEM_VOLUME_LABEL::kGuid, label.BytesWithTerminator());
  };
  // Twelve characters are one more than a FAT label holds.
  EXPECT_STATUS(set_label(u"TWELVE CHARS"), EFI_INVALID_PARAMETER);
  for (const std::string label : {"FIRST", "SECOND ONE", ""}) {
    EXPECT_OK(set_label(Ucs2(label).c_str()));
    EXPECT_EQ(HostTools(disk_->bytes).Run("fatlabel disk"), label.empty() ? "" : label + "\n");
    ExpectSoundVolume(disk_->bytes);
  }
}

TEST_F(Fat, AFullVolumeLosesNothing) {
  Mount("true", "-F 12 -s 1 -r 16", 200 * kKiB);
  // Free space is a multiple of 512, so stopping 600 bytes short leaves 88 bytes in the last
  // cluster and one free cluster: 88 + 512 = 600.
  const File file = Create(u"big", std::string(FreeSpace() - 600, 'b'));
  // The failed write must not use up any room or move the position, or the 600 bytes that follow
  // would no longer fit.
  EXPECT_STATUS(file.Write(std::vector<uint8_t>(601)), EFI_VOLUME_FULL);
  EXPECT_OK(file.Write(std::vector<uint8_t>(600)));
  EXPECT_EQ(FreeSpace(), 0U);
  // A directory needs a cluster of its own, and none is left, though the root still has free
  // entries.
  EXPECT_STATUS(root_.Open(u"folder", kCreateMode, EFI_FILE_DIRECTORY), EFI_VOLUME_FULL);
  // Empty files take an entry but no cluster. With "big", these fifteen fill the sixteen entries
  // of the root.
  for (int count = 1; count < 16; ++count) Create(Ucs2(std::to_string(count)).c_str());
  EXPECT_STATUS(root_.Open(u"16", kCreateMode), EFI_VOLUME_FULL);
  EXPECT_EQ(Must(root_.Open(u"7", kReadWriteMode)).Delete(), EFI_SUCCESS);
  Create(u"16");
  EXPECT_OK(file.Flush());
  ExpectSoundVolume(disk_->bytes);
}

TEST_F(Fat, ContiguousClustersAreOneRequest) {
  Mount("head -c 1048576 /dev/zero >f; mcopy -i disk f ::f");
  const File file = Must(root_.Open(u"f"));
  std::vector<uint8_t> buffer(512 * kKiB);
  // This takes the first half, so that what the driver must look up at first use stays out of the
  // count. The second half is 1024 clusters in a row.
  Must(file.Read(buffer));
  disk_->reads = 0;
  EXPECT_EQ(Must(file.Read(buffer)), buffer.size());
  EXPECT_EQ(disk_->reads, 1U);
}

TEST_F(Fat, DamagedChainsAreReportedAndLeftAlone) {
  // With one reserved sector the table starts at byte 512. The file's 3893 bytes take clusters 2
  // to 9, so entry 4 lies inside its chain.
  constexpr size_t kTable = 512, kMiddleOfFile = 4;
  Mount("seq 1000 >f; mcopy -i disk f ::f", "-F 16 -s 1 -R 1");
  // In turn: a free cluster, a reserved number, a loop to the start, a loop onto itself, a number
  // beyond the roughly 8192 clusters of the volume, and the mark of a bad cluster.
  for (const uint16_t next : {0, 1, 2, 4, 0x7000, 0xFFF7}) {
    Store(disk_->bytes, kTable + kMiddleOfFile * sizeof(next), next);
    // The table was changed behind the driver's back; connecting anew keeps it from answering out
    // of what it read before.
    ASSERT_OK(BootServices().DisconnectController(disk_->handle, nullptr, nullptr));
    ASSERT_OK(BootServices().ConnectController(disk_->handle, nullptr, nullptr, true));
    File file = Must(Must(File::OpenVolume(disk_->handle)).Open(u"f", kReadWriteMode));
    EXPECT_STATUS(file.ReadAll(), EFI_VOLUME_CORRUPTED) << next;
    EXPECT_STATUS(file.Write(BytesOf(next)), EFI_VOLUME_CORRUPTED);
    EXPECT_EQ(file.Delete(), EFI_WARN_DELETE_FAILURE);
  }
  EXPECT_EQ(disk_->writes, 0U);
}

TEST_F(Fat, AnswersForItsMedium) {
  Mount();
  const File file = Create(u"file", "written before the driver stopped");
  disk_->failing = true;
  EXPECT_STATUS(file.Flush(), EFI_DEVICE_ERROR);
  disk_->failing = false;
  disk_->media.ReadOnly = true;
  EXPECT_STATUS(root_.Open(u"new", kCreateMode), EFI_WRITE_PROTECTED);
  disk_->media.ReadOnly = false;
  // Another MediaId means another disk in the drive, so old handles must not read from it. The
  // number is put back below.
  ++disk_->media.MediaId;
  EXPECT_STATUS(file.ReadAll(), EFI_MEDIA_CHANGED);
  --disk_->media.MediaId;

  ASSERT_OK(BootServices().DisconnectController(disk_->handle, nullptr, nullptr));
  // The handle outlives the driver's hold on the disk and must still give an answer.
  EXPECT_STATUS(file.ReadAll(), EFI_NO_MEDIA);
  EXPECT_EQ(HostTools(disk_->bytes).Run("mtype -i disk ::file"), "written before the driver stopped");
}

TEST_F(Fat, SurvivesEachFailedAllocation) {
  Mount();
  int attempt = 0;
  const auto work = [&]() -> Result<void> {
    // A failed attempt may have left the driver disconnected, so the result does not matter here.
    Ignore(BootServices().DisconnectController(disk_->handle, nullptr, nullptr));
    TRY(BootServices().ConnectController(disk_->handle, nullptr, nullptr, true));
    const File root = TRY(File::OpenVolume(disk_->handle));
    // Earlier attempts may have left their folders behind, so the counter gives a new name.
    const File folder = TRY(root.Open(Ucs2("D" + std::to_string(++attempt)).c_str(), kCreateMode, EFI_FILE_DIRECTORY));
    const File file = TRY(folder.Open(u"a long name", kCreateMode));
    TRY(file.Write(std::vector<uint8_t>(3000)));
    // A name of 200 letters needs 16 long entries and a short one. These 17 entries of 32 bytes
    // are 544 bytes, more than a cluster, so the folder must grow while the file does too.
    const FileInfo info = TRY(FileInfo::Create({.FileSize = 9000}, std::u16string(200, u'n')));
    return file.SetInfo(info);
  };
  machine_.FailEachAllocation([&] { Ignore(work()); });
  // After all the failures a run with enough memory must succeed, and the volume must still be
  // consistent.
  EXPECT_OK(work());
  ExpectSoundVolume(disk_->bytes);
}

}  // namespace
}  // namespace lumvo::tests
