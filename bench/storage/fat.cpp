// The FAT driver's time must grow no faster than the work.
#include "bench/report.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::bench {
namespace {

using namespace tests;

constexpr double kLinear = 12;

// Each measurement gets a fresh volume.
double Measure(const std::function<double(FakeDisk&)>& measure) {
  return MedianOf([&] {
    Machine machine({.console = false});
    return measure(machine.AddDisk(EmptyFatVolume(128 * kMiB, "-F 32 -s 2")));
  });
}

void CreateFiles(const FakeDisk& disk, int count) {
  const File root = Must(File::OpenVolume(disk.handle));
  for (int number = 0; number < count; ++number) {
    Must(root.Open(Ucs2("one of many files " + std::to_string(number)).c_str(), kCreateMode));
  }
}

double TimeCreating(int count) {
  return Measure([=](FakeDisk& disk) { return SecondsOf([&] { CreateFiles(disk, count); }); });
}

// From a cold start, and holding every file open as a listing in the shell does.
double TimeListing(int count) {
  return Measure([=](FakeDisk& disk) {
    CreateFiles(disk, count);
    return MedianOf([&] {
      Must(Result<void>(BootServices().DisconnectController(disk.handle, nullptr, nullptr)));
      Must(Result<void>(BootServices().ConnectController(disk.handle, nullptr, nullptr, true)));
      return SecondsOf([&] {
        const File root = Must(File::OpenVolume(disk.handle));
        std::vector<File> files;
        while (const auto entry = Must(root.ReadEntry())) files.push_back(Must(root.Open(entry->Name())));
      });
    });
  });
}

double TimeWriting(size_t size) {
  const Blob piece(128 * kKiB, 'x');
  return Measure([&](FakeDisk& disk) {
    const File file = Must(Must(File::OpenVolume(disk.handle)).Open(u"large", kCreateMode));
    Must(file.Write(piece));  // The first write counts the free clusters, whatever the file's size.
    return SecondsOf([&] {
      for (size_t written = 0; written < size; written += piece.size()) Must(file.Write(piece));
      Must(file.Flush());
    });
  });
}

}  // namespace
}  // namespace lumvo::bench

int main() {
  using namespace lumvo;
  using namespace lumvo::bench;
  Report("reading and opening 5,000 files against 500", TimeListing(5000) / TimeListing(500), kLinear);
  Report("creating 5,000 files against 500", TimeCreating(5000) / TimeCreating(500), kLinear);
  Report("writing 100 MiB against 10 MiB", TimeWriting(100 * kMiB) / TimeWriting(10 * kMiB), kLinear);
}
