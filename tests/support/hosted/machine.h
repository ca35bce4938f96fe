// The hosted machine: the portable half of the firmware core in this process, over a fake flash, disks, serial line and
// clock. While one lives, the test is an image in it, and may call the services and base as any other would.
//
//   Machine machine({.volume = {"Shell"}, .files = {{"notes.txt", "hello"}}});
//   machine.Launch("Shell", u"-nostartup");
//   machine.Type("type fs0:\\notes.txt\r");
//   EXPECT_TRUE(machine.Expect("hello"));
#pragma once

#include <list>
#include <map>
#include <memory>

#include "base/services/file.h"
#include "tests/support/hosted/fake_chipset.h"
#include "tests/support/hosted/fake_disk.h"
#include "tests/support/hosted/fake_flash.h"
#include "tests/support/hosted/fake_serial.h"
#include "tests/support/hosted/hand_off.h"

namespace lumvo::tests {

// What a terminal sends. Type a lone Esc last: a key right behind it would make a sequence of the two.
namespace keys {
inline const std::string kEnter = "\r", kEscape = "\x1B", kTab = "\t", kBackspace = "\x7F";
inline const std::string kUp = "\x1B[A", kDown = "\x1B[B", kRight = "\x1B[C", kLeft = "\x1B[D";
inline const std::string kHome = "\x1B[H", kEnd = "\x1B[F", kInsert = "\x1B[2~", kDelete = "\x1B[3~";
inline const std::string kPageUp = "\x1B[5~", kPageDown = "\x1B[6~";
std::string Function(int number);
inline std::string Control(char capital) { return {static_cast<char>(capital - '@')}; }
}  // namespace keys

// The contents of a file, from text or from bytes.
struct Contents : std::string {
  Contents(const char* text) : std::string(text) {}
  Contents(std::string text) : std::string(std::move(text)) {}
  Contents(const Blob& bytes) : std::string(bytes.begin(), bytes.end()) {}
};

// By path, with either kind of slash. Directories are made as needed; a path that ends in a slash is only that.
using Files = std::map<std::string, Contents>;

struct MachineOptions {
  std::vector<VolumeFile> volume;  // Its drivers are dispatched at the start.
  Files files;                     // If there are any, they are on a first disk.
  std::vector<NamedHob> hobs;
  size_t memory = 256 * kMiB;
  size_t columns = 80;
  size_t rows = 25;
  bool random_numbers = false;                           // Whether the processor has RDRAND.
  bool console = true;                                   // Whether the serial line is connected at the start.
  bool checked_pool = __has_feature(address_sanitizer);  // The C heap in place of the core's own pool.
};

// One at a time. Whatever holds pool memory must go before it.
class Machine {
 public:
  explicit Machine(MachineOptions options = {});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();

  // A reset: the flash, the disks and the clock stay, and everything else begins anew.
  void Restart();

  // Each gives a disk whose drivers are connected.
  FakeDisk& AddDisk(Blob image, uint32_t block_size = 512);
  FakeDisk& AddDiskWith(const Files& files, size_t size = 4 * kMiB);
  FakeDisk& Disk(size_t index = 0) { return *std::next(disks_.begin(), static_cast<ptrdiff_t>(index)); }

  // For a disk that is one FAT volume. ReadFile gives nothing for a file that is not there, and no bytes for a
  // directory.
  void WriteFile(const std::string& path, const Contents& contents, size_t disk = 0);
  std::optional<std::string> ReadFile(const std::string& path, size_t disk = 0);

  // Loads an image of the volume or, failing that, of the build.
  EFI_HANDLE Load(const std::string& name, std::u16string_view load_options = {});

  // Each starts a program and lets it run until it settles. It may wait for keys; the test goes on meanwhile.
  void Launch(const std::string& name, std::u16string_view load_options = {});
  void Launch(std::function<void()> program);

  // Lets the program run to its end. For an image, gives its status; nothing if it does not end in time, or resets.
  std::optional<EFI_STATUS> Finish(uint64_t limit = Seconds(60));
  bool IsRunning() const;
  std::optional<EFI_RESET_TYPE> ResetRequest() const { return chipset_.reset_request; }

  // Send only puts keys on the line. Type also lets the machine settle, and gives what it printed meanwhile.
  void Send(std::string_view typed);
  std::string Type(std::string_view typed);

  // Runs until the serial line has been quiet for a moment, but for at most ten seconds of the machine's time.
  void Settle();
  void RunFor(uint64_t duration);

  // Runs until the text is printed, after that of the last Expect. If it never is, shows what was.
  [[nodiscard]] bool Expect(std::string_view text, uint64_t limit = Seconds(60));

  const Screen& Display() const;
  FakeSerial& Serial();
  uint64_t Now() const;

  // Counted in buffers and in pages: what was allocated through the services and not yet freed.
  size_t PoolInUse() const;
  size_t PagesInUse() const;

  // Fails the nth allocation of pool or pages from now, counting from 1; 0 calls that off.
  void FailAllocation(size_t nth);
  bool AllocationFailed() const;

  // Repeats the work with its first allocation failing, then its second, and so on until it has had them all.
  void FailEachAllocation(const std::function<void()>& work);

  FakeFlash flash;

 private:
  struct Session;

  void PowerOn();
  void RunUntil(const std::function<bool()>& condition, uint64_t limit);

  MachineOptions options_;
  std::list<FakeDisk> disks_;
  uint64_t time_before_reset_ = 0;
  FakeChipset chipset_;
  std::unique_ptr<Session> session_;
};

}  // namespace lumvo::tests
