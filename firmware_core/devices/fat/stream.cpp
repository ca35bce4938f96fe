// Follows, lengthens and shortens chains of clusters, and moves bytes to and from them.
#include "firmware_core/devices/fat/stream.h"

#include "base/containers/scope_exit.h"

namespace lumvo::firmware_core::devices::fat {

Result<Stream> Stream::OfChain(Storage& storage, Cluster first) {
  Stream stream(storage, /*fixed=*/false);
  if (first == kNoCluster) return stream;
  // The landmark moves up each time the length has doubled, so a loop comes back to it before long.
  Cluster landmark = kNoCluster;
  for (Cluster cluster = first; cluster != AllocationTable::kEndOfChain; cluster = TRY(storage.table.Get(cluster))) {
    if (!storage.geometry.Contains(cluster) || cluster == landmark) return EFI_VOLUME_CORRUPTED;
    TRY(stream.NoteCluster(cluster));
    if (std::has_single_bit(stream.ClusterCount())) landmark = cluster;
  }
  return stream;
}

Result<Stream> Stream::OfRoot(Storage& storage) {
  if (storage.geometry.type == FatType::kFat32) return OfChain(storage, storage.geometry.root_cluster);
  return Stream(storage, /*fixed=*/true);
}

uint64_t Stream::Capacity() const {
  return fixed_ ? storage_->geometry.root_size : uint64_t{ClusterCount()} * storage_->geometry.cluster_size;
}

Result<void> Stream::Read(uint64_t position, MutableBytes bytes) {
  return ForEachPiece(position, bytes.size(), [&](uint64_t offset, size_t done, size_t size) {
    return storage_->medium.Read(offset, bytes.subspan(done, size));
  });
}

Result<void> Stream::Write(uint64_t position, Bytes bytes) {
  return ForEachPiece(position, bytes.size(), [&](uint64_t offset, size_t done, size_t size) {
    return storage_->medium.Write(offset, bytes.subspan(done, size));
  });
}

Result<void> Stream::WriteZeros(uint64_t position, uint64_t size) {
  return ForEachPiece(position, size, [&](uint64_t offset, size_t /*done*/, size_t piece_size) {
    return storage_->medium.WriteZeros(offset, piece_size);
  });
}

Result<void> Stream::Reserve(uint64_t size) {
  const uint64_t old_capacity = Capacity();
  if (size <= old_capacity) return {};
  const uint64_t missing = DivideRoundingUp(size - old_capacity, storage_->geometry.cluster_size);
  if (fixed_ || missing > TRY(storage_->table.CountFree())) return EFI_VOLUME_FULL;

  ScopeExit give_back([&] { Ignore(Trim(old_capacity)); });
  for (uint64_t added = 0; added < missing; ++added) TRY(AddCluster());
  give_back.Cancel();
  return {};
}

Result<void> Stream::Trim(uint64_t size) {
  const uint64_t kept = DivideRoundingUp(size, storage_->geometry.cluster_size);
  if (ClusterCount() <= kept) return {};
  while (ClusterCount() > kept) {
    TRY(storage_->table.Set(LastCluster(), AllocationTable::kFree));
    ForgetLastCluster();
  }
  if (kept != 0) TRY(storage_->table.Set(LastCluster(), AllocationTable::kEndOfChain));
  return {};
}

Result<void> Stream::NoteCluster(Cluster cluster) {
  if (runs_.empty() || cluster != LastCluster() + 1) return runs_.Append({ClusterCount(), cluster, 1});
  ++runs_.back().count;
  return {};
}

void Stream::ForgetLastCluster() {
  if (--runs_.back().count == 0) runs_.PopBack();
}

Result<void> Stream::AddCluster() {
  AllocationTable& table = storage_->table;
  const Cluster last = LastCluster();
  const Cluster added = TRY(table.FindFree(last + 1));
  TRY(NoteCluster(added));
  TRY(table.Set(added, AllocationTable::kEndOfChain));
  if (last != kNoCluster) TRY(table.Set(last, added));
  return {};
}

Result<void> Stream::ForEachPiece(uint64_t position, size_t size, PieceAction action) {
  const Geometry& geometry = storage_->geometry;
  if (size == 0) return {};
  if (position + size > Capacity()) return EFI_VOLUME_CORRUPTED;
  if (fixed_) return action(geometry.root_offset + position, 0, size);

  const Run* run = std::partition_point(runs_.begin(), runs_.end(), [&](const Run& candidate) {
    return candidate.index + candidate.count <= position / geometry.cluster_size;
  });
  for (size_t done = 0; done < size; ++run) {
    const uint64_t skipped = position + done - uint64_t{run->index} * geometry.cluster_size;
    const size_t piece = std::min<uint64_t>(size - done, uint64_t{run->count} * geometry.cluster_size - skipped);
    TRY(action(geometry.OffsetOf(run->first) + skipped, done, piece));
    done += piece;
  }
  return {};
}

}  // namespace lumvo::firmware_core::devices::fat
