// The bytes of a file or directory: a chain of clusters, or the fixed root directory.
#pragma once

#include "base/containers/function_view.h"
#include "firmware_core/devices/fat/allocation_table.h"

namespace lumvo::firmware_core::devices::fat {

// What all the streams of a volume share.
struct Storage {
  Storage(EFI_BLOCK_IO_PROTOCOL& blocks, EFI_DISK_IO_PROTOCOL& disk, const Geometry& layout)
      : geometry(layout), medium(blocks, disk), table(medium, geometry) {}

  const Geometry geometry;
  Medium medium;
  AllocationTable table;
};

// The chain is walked and checked once, and then held as runs of neighbouring clusters. A transfer makes one request
// for each run that it touches.
class Stream {
 public:
  // EFI_VOLUME_CORRUPTED for a chain that loops or leaves the volume.
  static Result<Stream> OfChain(Storage& storage, Cluster first);
  static Result<Stream> OfRoot(Storage& storage);

  uint64_t Capacity() const;
  Cluster FirstCluster() const { return runs_.empty() ? kNoCluster : runs_.front().first; }

  // The range must lie within the capacity.
  Result<void> Read(uint64_t position, MutableBytes bytes);
  Result<void> Write(uint64_t position, Bytes bytes);
  Result<void> WriteZeros(uint64_t position, uint64_t size);

  // Adds clusters until the size fits, or none.
  Result<void> Reserve(uint64_t size);

  // Frees the clusters that the size does not need.
  Result<void> Trim(uint64_t size);

 private:
  struct Run {
    uint32_t index;  // How many clusters of the stream come before it.
    Cluster first;
    uint32_t count;
  };

  // Takes a piece's offset on the medium, its offset in the transfer, and its size.
  using PieceAction = FunctionView<Result<void>(uint64_t, size_t, size_t)>;

  Stream(Storage& storage, bool fixed) : storage_(&storage), fixed_(fixed) {}

  uint32_t ClusterCount() const { return runs_.empty() ? 0 : runs_.back().index + runs_.back().count; }
  Cluster LastCluster() const { return runs_.empty() ? kNoCluster : runs_.back().first + runs_.back().count - 1; }
  Result<void> NoteCluster(Cluster cluster);
  void ForgetLastCluster();
  Result<void> AddCluster();
  Result<void> ForEachPiece(uint64_t position, size_t size, PieceAction action);

  Storage* storage_;
  bool fixed_;
  Vector<Run> runs_;
};

}  // namespace lumvo::firmware_core::devices::fat
