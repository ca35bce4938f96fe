// Package lists: a checked view of one, and a way to put one together. Damage is EFI_INVALID_PARAMETER.
#pragma once

#include "base/containers/buffer.h"
#include "base/hii/record_run.h"
#include "uefi/hii/packages.h"

namespace lumvo::inline base {

class Package {
 public:
  // The package at the start of the bytes.
  static Result<Package> First(Bytes bytes);

  uint8_t type() const { return Load<EFI_HII_PACKAGE_HEADER>(bytes_).Type; }
  Bytes bytes() const { return bytes_; }
  Bytes body() const { return bytes_.subspan(sizeof(EFI_HII_PACKAGE_HEADER)); }

 private:
  explicit Package(Bytes bytes) : bytes_(bytes) {}

  Bytes bytes_;
};

// A loop over it yields the packages in front of the end package.
class PackageList {
 public:
  // The list at the start of the bytes.
  static Result<PackageList> First(Bytes bytes);

  // A list that a caller hands over without a size.
  static Result<PackageList> At(const EFI_HII_PACKAGE_LIST_HEADER* header);

  EFI_GUID guid() const { return Load<EFI_GUID>(bytes_); }
  Bytes bytes() const { return bytes_; }
  const EFI_HII_PACKAGE_LIST_HEADER* header() const {
    return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(bytes_.data());
  }

  auto begin() const { return packages_.begin(); }
  auto end() const { return packages_.end(); }

 private:
  PackageList(Bytes bytes, RecordRun<Package> packages) : bytes_(bytes), packages_(packages) {}

  Bytes bytes_;
  RecordRun<Package> packages_;
};

// Several lists, as the database exports them.
using PackageLists = RecordRun<PackageList>;

// A package with the pieces as its body; EFI_BAD_BUFFER_SIZE if its header cannot count that many bytes.
Result<Buffer> BuildPackage(uint8_t type, std::initializer_list<Bytes> body);

class PackageListBuilder {
 public:
  explicit PackageListBuilder(const EFI_GUID& guid);

  // One or more whole packages.
  void Add(Bytes packages) { builder_.WriteBytes(packages); }

  // Closes the list with the end package.
  Result<Buffer> Finish();

 private:
  BufferBuilder builder_;
};

}  // namespace lumvo::inline base
