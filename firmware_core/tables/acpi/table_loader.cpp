// Runs the commands of QEMU's table loader.
#include "firmware_core/tables/acpi/table_loader.h"

#include <array>

#include "base/formats/firmware_volume.h"
#include "base/memory/byte_reader.h"

namespace lumvo::firmware_core::tables::acpi {
namespace {

// Interprets the host's script, one command of 128 bytes after another. Allocation brings a file
// into memory, and the other commands find it by name to patch it, sum it or report an address in
// it, so a file must be allocated before it is used. Checksums cover the bytes as they are at that
// moment, so the script's order has to be kept. The first error ends the load.
constexpr AsciiText kScriptFile = "etc/table-loader";
constexpr size_t kCommandSize = 128;
constexpr size_t kNameSize = 56;

// The values count on from 1, so kWritePointer is 4.
enum class Command : uint32_t { kAllocate = 1, kAddPointer, kAddChecksum, kWritePointer };

Result<AsciiText> ReadName(ByteReader& reader) {
  return ByteReader(TRY(reader.Take(kNameSize)), EFI_PROTOCOL_ERROR).ReadTerminatedAscii();
}

// The bytes of a pointer of the given width, which it must fit.
Result<Bytes> PointerBytes(const uint64_t& pointer, uint8_t width) {
  // A single bit leaves the widths 1, 2, 4 and 8, and rules out 0. The address 0x7FFE0000 needs 31
  // bits, so it fits a width of 4 but not one of 2.
  if (!std::has_single_bit(width) || width > sizeof(pointer) || std::bit_width(pointer) > width * 8) {
    return EFI_PROTOCOL_ERROR;
  }
  // The low bytes come first in memory. The result is a view of the caller's variable, which must
  // live until the bytes are copied.
  return BytesOf(pointer).first(width);
}

Result<uint64_t> AddressIn(Bytes file, uint64_t offset) {
  // Slicing one byte makes sure that the offset lies inside the file; one equal to its size fails.
  return AddressOf(TRY(Slice(file, offset, 1, EFI_PROTOCOL_ERROR)).data());
}

}  // namespace

Result<LoadedFiles> LoadedFiles::Load(HostFiles& host) {
  LoadedFiles loaded;
  loaded.script_ = TRY(Buffer::ForOverwrite(TRY(host.SizeOf(kScriptFile))));
  TRY(host.Read(kScriptFile, loaded.script_));
  for (ByteReader script(loaded.script_, EFI_PROTOCOL_ERROR); !script.AtEnd();) {
    TRY(loaded.Run(TRY(script.Take(kCommandSize)), host));
  }
  return loaded;
}

Result<MutableBytes> LoadedFiles::Find(AsciiText name) const {
  const File* file = files_.FindIf([&](const File& candidate) { return candidate.name == name; });
  if (file == nullptr) return EFI_PROTOCOL_ERROR;
  return file->pages.View();
}

Result<MutableBytes> LoadedFiles::From(EFI_PHYSICAL_ADDRESS address) const {
  for (const File& file : files_) {
    // An address below the file wraps around to a huge offset, so one comparison checks both ends.
    // For 0x200 bytes at 0x1000, 0x11FF gives 0x1FF and is inside, while 0xFFF is not.
    const uint64_t offset = address - file.pages.Address();
    if (offset < file.pages.View().size()) return file.pages.View().subspan(offset);
  }
  return EFI_PROTOCOL_ERROR;
}

// The script is padded with command 0, and later hosts may add commands that we can do without.
Result<void> LoadedFiles::Run(Bytes command, HostFiles& host) {
  const Bytes arguments = command.subspan(sizeof(Command));
  switch (base::Load<Command>(command)) {
    case Command::kAllocate: return Allocate(arguments, host);
    case Command::kAddPointer: return AddPointer(arguments);
    case Command::kAddChecksum: return AddChecksum(arguments);
    case Command::kWritePointer: return WritePointer(arguments, host);
  }
  return {};
}

Result<void> LoadedFiles::Allocate(Bytes arguments, HostFiles& host) {
  ByteReader reader(arguments);
  const AsciiText name = TRY(ReadName(reader));
  const auto alignment = TRY(reader.Read<uint32_t>());
  // Pages meet any alignment up to their own size. A name that is already loaded is refused, since
  // Find could return only one of the two.
  if (alignment > EFI_PAGE_SIZE || Find(name)) return EFI_PROTOCOL_ERROR;
  Pages pages = TRY(Pages::Allocate(TRY(host.SizeOf(name)), EfiACPIMemoryNVS, UINT32_MAX));
  TRY(host.Read(name, pages.View()));
  return files_.Append({name, std::move(pages)});
}

// The field holds an offset into the target, and gets the address of that place.
Result<void> LoadedFiles::AddPointer(Bytes arguments) const {
  ByteReader reader(arguments);
  const MutableBytes file = TRY(Find(TRY(ReadName(reader))));
  const Bytes target = TRY(Find(TRY(ReadName(reader))));
  const auto offset = TRY(reader.Read<uint32_t>());
  const auto width = TRY(reader.Read<uint8_t>());
  const MutableBytes field = TRY(Slice(file, offset, width, EFI_PROTOCOL_ERROR));
  uint64_t pointer = 0;
  // The slice limits the width to 8 bytes, and those not copied stay 0.
  MemoryMove(TRY(Slice(MutableBytesOf(pointer), 0, width, EFI_PROTOCOL_ERROR)), field);
  pointer = TRY(AddressIn(target, pointer));
  // Widths such as 3 pass the slices above and are refused here. An offset of 0x40 into a target
  // at 0x7FFE0000 is stored as 0x7FFE0040.
  MemoryMove(field, TRY(PointerBytes(pointer, width)));
  return {};
}

Result<void> LoadedFiles::AddChecksum(Bytes arguments) const {
  ByteReader reader(arguments);
  const MutableBytes file = TRY(Find(TRY(ReadName(reader))));
  const auto [offset, start, size] = TRY(reader.Read<std::array<uint32_t, 3>>());
  uint8_t& checksum = TRY(Slice(file, offset, 1, EFI_PROTOCOL_ERROR)).front();
  // When the range holds the checksum byte, its old value is in the sum and cancels out. If the
  // other bytes sum to 0xF4, it becomes 0x0C and the range sums to 0.
  checksum -= ByteSum(TRY(Slice(file, start, size, EFI_PROTOCOL_ERROR)));
  return {};
}

// Tells the host where a place in one of the files came to lie.
Result<void> LoadedFiles::WritePointer(Bytes arguments, HostFiles& host) const {
  ByteReader reader(arguments);
  // This names a file on the host's side, so it is not looked up among the loaded ones.
  const AsciiText name = TRY(ReadName(reader));
  const Bytes target = TRY(Find(TRY(ReadName(reader))));
  const auto [offset, target_offset] = TRY(reader.Read<std::array<uint32_t, 2>>());
  const uint64_t pointer = TRY(AddressIn(target, target_offset));
  return host.Write(name, offset, TRY(PointerBytes(pointer, TRY(reader.Read<uint8_t>()))));
}

}  // namespace lumvo::firmware_core::tables::acpi
