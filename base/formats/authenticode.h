// The Authenticode view of a PE image: which of its bytes the image's digest covers, in which order, and the
// certificates appended to it. The image loader's signature checks and the key pages' hash enrolment both digest
// through this one walk, so that they can never disagree about an image. Nothing here allocates or hashes.
#pragma once

#include <span>

#include "base/containers/function_view.h"
#include "base/memory/byte_reader.h"
#include "uefi/industry/pe_image.h"
#include "uefi/signature_lists.h"

namespace lumvo::inline base {

// The checked headers of a PE32 or PE32+ image whose every section lies inside its file.
struct AuthenticodeImage {
  size_t SectionCount() const { return section_table.size() / sizeof(EFI_IMAGE_SECTION_HEADER); }
  EFI_IMAGE_SECTION_HEADER Section(size_t index) const {
    return Load<EFI_IMAGE_SECTION_HEADER>(section_table, index * sizeof(EFI_IMAGE_SECTION_HEADER));
  }

  Bytes file;
  Bytes section_table;
  uint16_t machine;
  uint32_t checksum_offset;        // In the file, of the optional header's 4-byte CheckSum.
  uint32_t security_entry_offset;  // In the file, of the certificate-table entry; 0 with under 5 data directories.
  uint32_t size_of_headers;
  Bytes certificates;  // The certificate table; empty when the image has none.
};

// EFI_UNSUPPORTED for a TE image, a machine other than IA32, x64, EBC or AArch64, headers that do not hold together,
// a certificate table or a section's raw data that leaves the file.
Result<AuthenticodeImage> ReadAuthenticodeImage(Bytes file);

// Hands the digested ranges to the feed in their order: the headers without the CheckSum and the certificate-table
// entry, the sections' raw data by file offset, and whatever follows them before the certificate table. The scratch
// must have room for SectionCount() entries (EFI_BUFFER_TOO_SMALL otherwise). The feed's failure ends the walk.
Result<void> FeedAuthenticodeRanges(const AuthenticodeImage& image, std::span<uint64_t> scratch,
                                    FunctionView<Result<void>(Bytes)> feed);

// One entry of a certificate table: its header and the certificate behind it.
struct WinCertificate {
  WIN_CERTIFICATE header;
  Bytes data;
};

// The entry at the start of the reader, whose length must hold its header and lie inside what is left;
// EFI_UNSUPPORTED otherwise. Consumes it and the padding to the next 8-byte boundary, where the next one begins.
Result<WinCertificate> ReadWinCertificate(ByteReader& table);

}  // namespace lumvo::inline base
