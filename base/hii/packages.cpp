// Checks the headers of package lists and packages, and puts their bytes together again.
#include "base/hii/packages.h"

#include "base/memory/byte_reader.h"

namespace lumvo::inline base {

Result<Package> Package::First(Bytes bytes) {
  const auto header = TRY(ReadAt<EFI_HII_PACKAGE_HEADER>(bytes, 0));
  if (header.Length < sizeof(header)) return EFI_INVALID_PARAMETER;
  return Package(TRY(Slice(bytes, 0, header.Length)));
}

Result<PackageList> PackageList::First(Bytes bytes) {
  const auto header = TRY(ReadAt<EFI_HII_PACKAGE_LIST_HEADER>(bytes, 0));
  if (header.PackageLength < sizeof(header)) return EFI_INVALID_PARAMETER;
  const Bytes list = TRY(Slice(bytes, 0, header.PackageLength));

  const Bytes packages = list.subspan(sizeof(header));
  size_t size = 0;
  while (size < packages.size()) {
    const Package package = TRY(Package::First(packages.subspan(size)));
    if (package.type() == EFI_HII_PACKAGE_END) break;
    size += package.bytes().size();
  }
  return PackageList(list, TRY(RecordRun<Package>::Parse(packages.first(size))));
}

Result<PackageList> PackageList::At(const EFI_HII_PACKAGE_LIST_HEADER* header) {
  if (header == nullptr) return EFI_INVALID_PARAMETER;
  return First(BytesAt(header, header->PackageLength));
}

Result<Buffer> BuildPackage(uint8_t type, std::initializer_list<Bytes> body) {
  size_t size = sizeof(EFI_HII_PACKAGE_HEADER);
  for (const Bytes piece : body) size += piece.size();
  const EFI_HII_PACKAGE_HEADER header{.Length = static_cast<uint32_t>(size), .Type = type};
  if (header.Length != size) return EFI_BAD_BUFFER_SIZE;

  BufferBuilder builder;
  builder.Write(header);
  for (const Bytes piece : body) builder.WriteBytes(piece);
  return builder.Finish();
}

PackageListBuilder::PackageListBuilder(const EFI_GUID& guid) {
  builder_.Write(EFI_HII_PACKAGE_LIST_HEADER{.PackageListGuid = guid});
}

Result<Buffer> PackageListBuilder::Finish() {
  builder_.Write(EFI_HII_PACKAGE_HEADER{.Length = sizeof(EFI_HII_PACKAGE_HEADER), .Type = EFI_HII_PACKAGE_END});
  builder_.Patch(offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), static_cast<uint32_t>(builder_.Position()));
  return builder_.Finish();
}

}  // namespace lumvo::inline base
